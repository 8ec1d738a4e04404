// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// FlushFileBuffers writes a file's data and its size through to the disk. A
// folder's entries need nothing of ours: NTFS records a rename in its journal,
// and a folder's handle cannot be flushed without privileges; MoveFileExW is
// asked to write through instead.

#include "durable_files.h"

#include <windows.h>
#include <io.h>

#include <cerrno>

#include "system_errors.h"

bool syncFileData(int fd) {
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return false;
    if (::FlushFileBuffers(h) != 0) return true;
    errno = errnoFromSystemError(::GetLastError());
    return false;
}

bool syncFolder(const std::string&) { return true; }
