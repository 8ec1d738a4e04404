// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// On Windows a process started without a standard stream has no handle for
// it, and the C runtime leaves its descriptor free for the next open to
// take. The stand-in is the NUL device, opened as on POSIX for the one
// direction that the stream is not used in.

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "standard_descriptors.h"

namespace {

bool closedAtStart[3] = {false, false, false};

bool isOpen(int fd) {
    const intptr_t h = ::_get_osfhandle(fd);
    // -2: the runtime's mark of a stream without a console or a handle.
    return h != -1 && h != -2;
}

}  // namespace

bool occupyClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (isOpen(fd)) continue;
        const int standIn = ::_open("NUL", (fd == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
        if (standIn < 0) return false;
        if (standIn != fd) {
            const bool moved = ::_dup2(standIn, fd) == 0;
            ::_close(standIn);
            if (!moved) return false;
        }
        closedAtStart[fd] = true;
    }
    return true;
}

bool standardDescriptorWasClosed(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }
