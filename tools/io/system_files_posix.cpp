#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "system_files.h"

namespace {

void fill(const struct stat& st, PathInfo* info) {
    info->directory = S_ISDIR(st.st_mode);
    info->regular = S_ISREG(st.st_mode);
    info->size = static_cast<uint64_t>(st.st_size);
}

}  // namespace

bool pathInfo(const std::string& path, PathInfo* info) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    fill(st, info);
    return true;
}

int openForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

int closeDescriptor(int fd) { return ::close(fd); }

int64_t readAt(int fd, void* bytes, size_t count, uint64_t offset) {
    return ::pread(fd, bytes, count, static_cast<off_t>(offset));
}

int64_t readSome(int fd, void* bytes, size_t count) { return ::read(fd, bytes, count); }

int64_t writeSome(int fd, const void* bytes, size_t count) { return ::write(fd, bytes, count); }

int lastWriteError() { return errno; }

int makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777); }

bool isReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

const char* pathSeparators() { return "/"; }

std::string executableDirectory() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "./";
    const std::string exe(self, static_cast<size_t>(n));
    return exe.substr(0, exe.find_last_of('/') + 1);
}

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
