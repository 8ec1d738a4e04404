// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Held with flock: the lock belongs to the opening, so other descriptors of
// the same file (the filter's save opens it again by name) leave it alone, and
// it goes when the process ends, by a signal that cannot be caught too. On a
// file system without locks, a temporary is never taken for abandoned.

#include "held_temporary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Claim createHeldTemporary(const std::string& path, int* fd) {
    const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) return errno == EEXIST ? Claim::Taken : Claim::Failed;
    // Between the open and the lock another run may have found the file
    // unheld and removed it: held, it must still be the file of that name.
    struct stat own {}, named {};
    const bool held = ::flock(made, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (!held || ::fstat(made, &own) != 0 || ::lstat(path.c_str(), &named) != 0 || !sameFile(own, named)) {
        ::close(made);
        return Claim::Lost;
    }
    *fd = made;
    return Claim::Made;
}

Leftover removeAbandonedTemporary(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Leftover::Absent : Leftover::Kept;
    struct stat opened {}, named {};
    bool gone = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file of that name, and held by us now: nobody writes it.
        gone = ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named) && ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return gone ? Leftover::Removed : Leftover::Kept;
}
