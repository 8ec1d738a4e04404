// The tool's files on Windows through the C runtime's wide calls, which take
// UTF-16 names and set errno as the POSIX calls do. Every descriptor is
// opened in binary: the runtime's text mode would turn "\n" into "\r\n" and
// end a read at byte 0x1A.

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "file_names.h"
#include "system_files.h"

namespace {

std::wstring wide(const std::string& path) {
    const std::u16string u = fileNameFromUtf8(path);
    return std::wstring(u.begin(), u.end());
}

void fill(const struct _stat64& st, PathInfo* info) {
    info->directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    info->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    info->size = static_cast<uint64_t>(st.st_size);
}

// The runtime's read and write take a 32-bit count.
unsigned int runtimeCount(size_t count) {
    return static_cast<unsigned int>(count < size_t{INT_MAX} ? count : size_t{INT_MAX});
}

}  // namespace

bool pathInfo(const std::string& path, PathInfo* info) {
    struct _stat64 st {};
    if (::_wstat64(wide(path).c_str(), &st) != 0) return false;
    fill(st, info);
    return true;
}

int openForReading(const std::string& path) {
    return ::_wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int closeDescriptor(int fd) { return ::_close(fd); }

// A read at an offset through the descriptor's handle, which moves no shared
// position that another read relies on.
int64_t readAt(int fd, void* bytes, size_t count, uint64_t offset) {
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(h, bytes, runtimeCount(count), &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        errno = EIO;
        return -1;
    }
    return got;
}

int64_t readSome(int fd, void* bytes, size_t count) { return ::_read(fd, bytes, runtimeCount(count)); }

int64_t writeSome(int fd, const void* bytes, size_t count) {
    return ::_write(fd, bytes, runtimeCount(count));
}

int lastWriteError() {
    // The runtime keeps the system's own code beside errno. Windows says the
    // pipe is closing (ERROR_NO_DATA) or broken; Wine that it is not connected.
    const unsigned long system = _doserrno;
    const bool brokenPipe =
        system == ERROR_NO_DATA || system == ERROR_BROKEN_PIPE || system == ERROR_PIPE_NOT_CONNECTED;
    return brokenPipe ? EPIPE : errno;
}

int makeDirectory(const std::string& path) { return ::_wmkdir(wide(path).c_str()); }

bool isReadable(const std::string& path) { return ::_waccess(wide(path).c_str(), 4) == 0; }

const char* pathSeparators() { return "/\\"; }

std::string executableDirectory() {
    wchar_t self[32768];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
    if (n == 0) return ".\\";
    const std::u16string exe(reinterpret_cast<const char16_t*>(self), n);
    const std::string utf8 = fileNameToUtf8(exe.c_str());
    return utf8.substr(0, utf8.find_last_of("/\\") + 1);
}

bool stderrIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }
