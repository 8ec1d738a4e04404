// Standard streams, spools and output targets on Windows. A file's identity
// is its volume's serial number and its file index; its permission bits are
// those the runtime shows (0444 for a read-only file, 0666 otherwise).
// Symbolic links are not followed here: a target is replaced as it is named.
// A spool is a file in %TEMP% opened to be deleted when its last handle
// closes, and shared for deletion, so that the kernel's open (which shares
// deletion too) reaches it by its name.

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "file_names.h"
#include "stream_files.h"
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

int openStandardInput() {
    ::_setmode(STANDARD_INPUT, _O_BINARY);
    return STANDARD_INPUT;
}

void closeInput(int fd) {
    if (fd > STANDARD_OUTPUT) ::_close(fd);
}

bool writeAll(int fd, const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const int64_t put = writeSome(fd, p, count);
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        p += put;
        count -= static_cast<size_t>(put);
    }
    return true;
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

bool copyWholeFile(int from, int to) {
    std::vector<uint8_t> block(size_t{1} << 20);
    for (uint64_t offset = 0;;) {
        const int64_t n = readAt(from, block.data(), block.size(), offset);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(to, block.data(), static_cast<size_t>(n))) return false;
        offset += static_cast<uint64_t>(n);
    }
}
