// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's files on Windows through the C runtime's wide calls, which take
// UTF-16 names and set errno as the POSIX calls do. Every descriptor is
// opened in binary: the runtime's text mode would turn "\n" into "\r\n" and
// end a read at byte 0x1A.
//
// A file's identity
// is its volume's serial number and its file index; its permission bits are
// those the runtime shows (0444 for a read-only file, 0666 otherwise).
// Symbolic links are not followed here: a target is replaced as it is named.
// A spool is a file in %TEMP% opened to be deleted when its last handle
// closes, and shared for deletion, so that the kernel's open (which shares
// deletion too) reaches it by its name.

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "file_names.h"
#include "system_errors.h"
#include "system_files.h"

namespace {

std::wstring wide(const std::string& path) {
    const std::u16string u = fileNameFromUtf8(path);
    return std::wstring(u.begin(), u.end());
}

std::string narrow(const std::wstring& path) {
    const std::u16string u(path.begin(), path.end());
    return fileNameToUtf8(u.c_str());
}

void setErrno(DWORD error) { errno = errnoFromSystemError(error); }

// The runtime's read and write take a 32-bit count.
unsigned int runtimeCount(size_t count) {
    return static_cast<unsigned int>(count < size_t{INT_MAX} ? count : size_t{INT_MAX});
}

bool factsOfHandle(HANDLE h, FileFacts* facts) {
    const DWORD type = ::GetFileType(h);
    *facts = FileFacts{};
    if (type != FILE_TYPE_DISK) return true;  // a pipe or a console: no file to name
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        setErrno(::GetLastError());
        return false;
    }
    facts->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts->regular = !facts->directory;
    facts->size = facts->regular ? (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow : 0;
    facts->permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    facts->identity.device = info.dwVolumeSerialNumber;
    facts->identity.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

// The names of the spools, by descriptor, for descriptorName.
std::mutex spoolsLock;
std::map<int, std::string> spoolNames;

}  // namespace

bool factsOfPath(const std::string& path, FileFacts* facts) {
    // No access asked for: the attributes and the identity only.
    const HANDLE h = ::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        setErrno(::GetLastError());
        return false;
    }
    const bool ok = factsOfHandle(h, facts);
    ::CloseHandle(h);
    return ok;
}

bool factsOfDescriptor(int fd, FileFacts* facts) {
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    // A handle that the system will not describe (a standard stream handed
    // over without the right to read its attributes) is read as a stream.
    if (!factsOfHandle(h, facts)) *facts = FileFacts{};
    return true;
}

bool nameExists(const std::string& path) {
    return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool followSymbolicLinks(const std::string& path, std::string* target, std::string* /*error*/) {
    *target = path;
    return true;
}

int openInput(const std::string& path) { return openForReading(path); }

int openOutputStream(const std::string&) {
    errno = ENOTSUP;
    return -1;
}

int openStandardInput() {
    ::_setmode(STANDARD_INPUT, _O_BINARY);
    return STANDARD_INPUT;
}

void closeInput(int fd) {
    if (fd > STANDARD_OUTPUT) ::_close(fd);
}

TemporaryFolder temporaryFolder() {
    TemporaryFolder folder;
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, dir);
    if (n > 0 && n <= MAX_PATH) folder.path = narrow(std::wstring(dir, n));
    // Without its last separator, as the variable would name it.
    if (folder.path.size() > 3 && (folder.path.back() == '\\' || folder.path.back() == '/')) folder.path.pop_back();
    // The system's own order: TMP, then TEMP, then the profile's folder.
    for (const wchar_t* variable : {L"TMP", L"TEMP"}) {
        const wchar_t* value = ::_wgetenv(variable);
        if (value != nullptr && *value != 0) {
            folder.variable = narrow(variable);
            break;
        }
    }
    return folder;
}

int createUnnamedTemporary() {
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) {
        setErrno(::GetLastError());
        return -1;
    }
    static constexpr wchar_t LETTERS[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::minstd_rand pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = std::wstring(dir) + L"sgitool-";
        for (int i = 0; i < 8; ++i) name.push_back(LETTERS[pick() % (sizeof LETTERS / sizeof LETTERS[0] - 1)]);
        const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            setErrno(::GetLastError());
            return -1;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
        if (fd < 0) {
            ::CloseHandle(h);
            return -1;
        }
        std::lock_guard<std::mutex> hold(spoolsLock);
        spoolNames[fd] = narrow(name);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void closeTemporary(int fd) {
    if (fd < 0) return;
    {
        std::lock_guard<std::mutex> hold(spoolsLock);
        spoolNames.erase(fd);
    }
    ::_close(fd);
}

std::string descriptorName(int fd) {
    std::lock_guard<std::mutex> hold(spoolsLock);
    const auto it = spoolNames.find(fd);
    return it == spoolNames.end() ? std::string() : it->second;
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
