// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The system's files on POSIX systems: stat, open, pread and write, with
// O_TMPFILE for unnamed temporaries where the file system has them.
#include "system_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// Answers questions about files, opens them and makes temporaries through POSIX calls. Paths and
// descriptors both go through fill, so their facts can be compared with each other;
// followSymbolicLinks instead reads one link at a time with lstat and readlink. openInput and
// openOutputStream share an open that may block and is retried after a signal, while
// openForReading tries once without waiting.
void fill(const struct stat& st, FileFacts* facts) {
    facts->regular = S_ISREG(st.st_mode);
    facts->directory = S_ISDIR(st.st_mode);
    facts->size = facts->regular ? static_cast<uint64_t>(st.st_size) : 0;
    facts->permissions = static_cast<uint32_t>(st.st_mode & 07777);
    facts->identity.device = static_cast<uint64_t>(st.st_dev);
    facts->identity.inode = static_cast<uint64_t>(st.st_ino);
}

std::string directoryOf(const std::string& path) {
    // The slash is kept so that a link's text can be appended directly: "a/b" gives "a/", and a
    // bare "b" gives an empty string.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool factsOfPath(const std::string& path, FileFacts* facts) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    fill(st, facts);
    return true;
}

bool factsOfDescriptor(int fd, FileFacts* facts) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    fill(st, facts);
    return true;
}

bool nameExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool followSymbolicLinks(const std::string& path, std::string* target, std::string* error) {
    std::string current = path;
    // The system's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A name that lstat cannot examine also ends the walk with success, so an output that does
        // not exist yet, or the missing target of a dangling link, is returned as a path.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;
            return true;
        }
        // The link's size is only a hint (the system's own links report
        // none, or less than they hold): read until the text fits.
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256);
        ssize_t n = 0;
        // readlink cuts long text off without an error, so a full buffer may mean lost text. A
        // link of 300 bytes that reports size 0 fills the first 256, then fits in 512.
        while ((n = ::readlink(current.c_str(), buffer.data(), buffer.size())) >= 0 &&
               static_cast<size_t>(n) == buffer.size()) {
            buffer.resize(2 * buffer.size());
        }
        if (n < 0) {
            *target = current;
            return true;
        }
        // readlink adds no terminator, so the length comes from n. At "out/a", the text "../b"
        // leads to "out/../b", whose dots are left for the system to resolve.
        const std::string link(buffer.data(), static_cast<size_t>(n));
        // A relative link counts from the directory that holds it.
        current = !link.empty() && link[0] == '/' ? link : directoryOf(current) + link;
    }
    *error = "too many levels of symbolic links";
    return false;
}

namespace {

int openRetried(const std::string& path, int flags) {
    int fd;
    do {
        // Opening a FIFO can block until its other end is opened, and a signal may interrupt that
        // wait.
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

int openInput(const std::string& path) { return openRetried(path, O_RDONLY); }

int openOutputStream(const std::string& path) { return openRetried(path, O_WRONLY); }

int openStandardInput() { return STANDARD_INPUT; }

void closeInput(int fd) {
    if (fd > STANDARD_OUTPUT) ::close(fd);
}

TemporaryFolder temporaryFolder() {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    if (env != nullptr && *env != 0) return {env, "TMPDIR"};
    return {"/tmp", ""};
}

int createUnnamedTemporary() {
    const std::string dir = temporaryFolder().path;
#ifdef O_TMPFILE
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Any failure here, not just a lack of support, falls through to the named file, whose errno
    // is then the one reported.
    if (fd >= 0) return fd;
#endif
    // Where the file system has no unnamed files: a named one, removed at once.
    std::string pattern = dir + "/.sgitool-XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable copy with a terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    // Removing the name leaves the open file usable until its last descriptor closes.
    if (named >= 0) ::unlink(name.data());
    return named;
}

void closeTemporary(int fd) {
    if (fd >= 0) ::close(fd);
}

std::string descriptorName(int fd) { return "/dev/fd/" + std::to_string(fd); }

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
    // Without a readable /proc the current directory stands in for the executable's.
    if (n <= 0) return "./";
    const std::string exe(self, static_cast<size_t>(n));
    return exe.substr(0, exe.find_last_of('/') + 1);
}

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
