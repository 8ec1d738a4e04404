// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The kernel's files as Windows handles: CreateFileW with the UTF-16 name as
// the filter passes it, reads and writes at 64-bit offsets through
// OVERLAPPED, so files past 4 GiB work as any other. A handle has no text
// mode: every byte moves as it is, as a binary open would have it.

#include <windows.h>

#include <cerrno>

#include "kernel_services.h"
#include "native_file.h"
#include "system_errors.h"

namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr size_t kLargestCall = size_t{1} << 30;

HANDLE handleOf(NativeFile file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }

OVERLAPPED at(int64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return o;
}

// The runtime's flags in Win32 terms: what the handle may do, and what
// happens when the file exists or does not.
DWORD desiredAccess(int32_t access) {
    return (access & KERNEL_OPEN_READ_WRITE) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
}

DWORD creationDisposition(int32_t access) {
    const bool create = (access & KERNEL_OPEN_CREATE) != 0;
    const bool truncate = (access & KERNEL_OPEN_TRUNCATE) != 0;
    if (create) return truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    return truncate ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// A file created without permission to write is read-only, as the runtime
// makes it; the attribute counts only when the open creates the file.
DWORD attributes(int32_t permission) {
    return (permission & KERNEL_PERMIT_WRITE) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

}  // namespace

NativeOpened nativeOpen(const FltChar* name, int32_t accessFlags, int32_t permissionFlags) {
    NativeOpened opened;
    // Others may read, write, rename and remove the file while it is open,
    // as on POSIX systems; the handle is not inherited by child processes.
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(name), desiredAccess(accessFlags),
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   creationDisposition(accessFlags), attributes(permissionFlags),
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A host tells why an open failed from errno, as on POSIX systems.
        errno = errnoFromSystemError(::GetLastError());
        return opened;
    }
    opened.file = static_cast<NativeFile>(reinterpret_cast<intptr_t>(h));
    LARGE_INTEGER size{};
    if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileSizeEx(h, &size)) {
        opened.regular = true;
        opened.size = size.QuadPart;
    }
    return opened;
}

bool nativeClose(NativeFile file) { return ::CloseHandle(handleOf(file)) != 0; }

size_t nativeReadAt(NativeFile file, uint8_t* bytes, size_t count, int64_t offset) {
    size_t done = 0;
    while (done < count) {
        OVERLAPPED o = at(offset + static_cast<int64_t>(done));
        DWORD got = 0;
        const auto ask = static_cast<DWORD>(count - done < kLargestCall ? count - done : kLargestCall);
        // At the end of the file the call fails with ERROR_HANDLE_EOF.
        if (!::ReadFile(handleOf(file), bytes + done, ask, &got, &o) || got == 0) break;
        done += got;
    }
    return done;
}

size_t nativeWriteAt(NativeFile file, const uint8_t* bytes, size_t count, int64_t offset) {
    size_t done = 0;
    while (done < count) {
        OVERLAPPED o = at(offset + static_cast<int64_t>(done));
        DWORD put = 0;
        const auto ask = static_cast<DWORD>(count - done < kLargestCall ? count - done : kLargestCall);
        if (!::WriteFile(handleOf(file), bytes + done, ask, &put, &o) || put == 0) break;
        done += put;
    }
    return done;
}

int32_t nativeRead(NativeFile file, uint8_t* bytes, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        DWORD got = 0;
        if (!::ReadFile(handleOf(file), bytes + done, static_cast<DWORD>(count - done), &got, nullptr) ||
            got == 0) {
            break;
        }
        done += static_cast<int32_t>(got);
    }
    return done;
}

int32_t nativeWrite(NativeFile file, const uint8_t* bytes, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        DWORD put = 0;
        if (!::WriteFile(handleOf(file), bytes + done, static_cast<DWORD>(count - done), &put, nullptr) ||
            put == 0) {
            break;
        }
        done += static_cast<int32_t>(put);
    }
    return done;
}

int64_t nativeSeek(NativeFile file, int64_t offset, int32_t origin) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    const DWORD method = origin == KERNEL_SEEK_CURRENT ? FILE_CURRENT : FILE_BEGIN;
    if (!::SetFilePointerEx(handleOf(file), distance, &position, method)) return -1;
    return position.QuadPart;
}

int64_t nativeSize(NativeFile file) {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(handleOf(file), &size) ? size.QuadPart : -1;
}

bool nativeResize(NativeFile file, int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Zeros written: a hole needs a sparse file, which a file made here is not.
bool nativeClear(NativeFile file, int64_t at, int64_t count) {
    return nativeWriteZeros(file, at, count);
}

// Handle values are multiples of four, numbered from the bottom of the
// process's handle table.
int64_t nativeSlotNumber(NativeFile file) {
    if (file <= 0 || file % 4 != 0) return -1;
    return file / 4;
}
