// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include <windows.h>

#include <cerrno>

#include "system_errors.h"

// Sorts Windows error codes into errno values with one stateless switch, where codes that mean
// much the same to a caller share a value: a missing file, a missing folder and a malformed name
// all become ENOENT.
int errnoFromSystemError(unsigned long systemError) {
    switch (systemError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        default:
            // Codes without a closer match land here, so the result is never 0, which would read
            // as success.
            return EIO;
    }
}
