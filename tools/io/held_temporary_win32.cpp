// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Held with a byte-range lock far past any end a file of ours reaches
// (Windows locks are mandatory, so it must cover no byte that is written):
// the system drops it when the handle closes, however the process ends. A
// remover marks the file for deletion through the very handle that took the
// lock, so no other file of that name can be removed instead.

#include "held_temporary.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "file_names.h"
#include "system_errors.h"

namespace {

constexpr DWORD HOLD_OFFSET_HIGH = 0x40000000;  // 2^62

std::wstring wide(const std::string& path) {
    const std::u16string u = fileNameFromUtf8(path);
    return std::wstring(u.begin(), u.end());
}

bool lockHold(HANDLE h) {
    OVERLAPPED at{};
    at.OffsetHigh = HOLD_OFFSET_HIGH;
    return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) { return ::GetFileInformationByHandle(h, info) != 0; }

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Whether `path` still names the file open on `h`.
bool stillNamed(HANDLE h, const std::string& path) {
    const HANDLE named = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = identity(h, &a) && identity(named, &b) && sameFile(a, b);
    ::CloseHandle(named);
    return same;
}

}  // namespace

Claim createHeldTemporary(const std::string& path, int* fd) {
    // Shared for removal, so that the console handler's DeleteFileW and the
    // commit's MoveFileExW work while it is held.
    const HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Claim::Taken;
        errno = errnoFromSystemError(error);
        return Claim::Failed;
    }
    // Between the creation and the lock another run may have found the file
    // unheld and marked it for deletion: held, it must still be the file of
    // that name.
    const bool held = lockHold(h) || ::GetLastError() != ERROR_LOCK_VIOLATION;
    if (!held || !stillNamed(h, path)) {
        ::CloseHandle(h);
        return Claim::Lost;
    }
    const int made = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (made < 0) {
        const int e = errno;
        ::CloseHandle(h);
        ::DeleteFileW(wide(path).c_str());
        errno = e;
        return Claim::Failed;
    }
    *fd = made;
    return Claim::Made;
}

Leftover removeAbandonedTemporary(const std::string& path) {
    const HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ | DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Leftover::Absent : Leftover::Kept;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool gone = false;
    if (identity(h, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 && lockHold(h)) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        gone = ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }
    ::CloseHandle(h);
    return gone ? Leftover::Removed : Leftover::Kept;
}
