// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The kernel's files as POSIX descriptors: open(2) with the name in UTF-8,
// pread and pwrite at offsets, every call retried on EINTR.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_names.h"
#include "kernel_services.h"
#include "native_file.h"

namespace {

// Carries out file operations on raw descriptors: nativeOpen turns access and permission bits into
// open(2) flags and a mode, and the other functions work on the descriptor it returns, held as a
// NativeFile. Transfers at an offset leave the descriptor's file position alone, while nativeRead,
// nativeWrite and nativeSeek share and move it. Each transfer loops until the count is met and
// otherwise returns the bytes moved so far, so a short count alone does not tell the end of the
// file from an error.
int openFlags(int32_t access) {
    int flags = O_CLOEXEC;
    flags |= (access & KERNEL_OPEN_READ_WRITE) ? O_RDWR : O_RDONLY;
    if (access & KERNEL_OPEN_CREATE) flags |= O_CREAT;
    if (access & KERNEL_OPEN_TRUNCATE) flags |= O_TRUNC;
    return flags;
}

// Write permission brings read permission with it, so KERNEL_PERMIT_WRITE alone gives 0666. The
// process's umask then takes bits away, and the mode counts only when the open creates the file.
mode_t openMode(int32_t permission) {
    mode_t mode = 0;
    if (permission & KERNEL_PERMIT_READ) mode |= S_IRUSR | S_IRGRP | S_IROTH;
    if (permission & KERNEL_PERMIT_WRITE) mode |= S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    return mode;
}

int descriptor(NativeFile file) { return static_cast<int>(file); }

}  // namespace

NativeOpened nativeOpen(const FltChar* name, int32_t accessFlags, int32_t permissionFlags) {
    NativeOpened opened;
    const std::string path = fileNameToUtf8(name);
    int fd;
    do {
        fd = ::open(path.c_str(), openFlags(accessFlags), openMode(permissionFlags));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return opened;
    opened.file = fd;
    struct stat st {};
    // A pipe or device, or a file whose fstat fails, still counts as opened; it only keeps the
    // default values of regular and size.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        opened.regular = true;
        opened.size = st.st_size;
    }
    return opened;
}

// Called once, without a retry: on Linux the descriptor is released even when close reports EINTR,
// and a second close could hit a descriptor just given to another thread.
bool nativeClose(NativeFile file) { return ::close(descriptor(file)) == 0; }

size_t nativeReadAt(NativeFile file, uint8_t* bytes, size_t count, int64_t at) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor(file), bytes + done, count - done,
                                    static_cast<off_t>(at + static_cast<int64_t>(done)));
        // An interrupted call moved nothing, so the same range is asked for again. A short read
        // advances instead: 4096 of 10000 bytes leaves 5904 to ask for at `at` + 4096.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t nativeWriteAt(NativeFile file, const uint8_t* bytes, size_t count, int64_t at) {
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(descriptor(file), bytes + done, count - done,
                                     static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    return done;
}

int32_t nativeRead(NativeFile file, uint8_t* bytes, int32_t count) {
    int32_t done = 0;
    // A zero or negative count never enters the loop, so the cast to size_t below sees only
    // positive values.
    while (done < count) {
        const ssize_t got = ::read(descriptor(file), bytes + done, static_cast<size_t>(count - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

int32_t nativeWrite(NativeFile file, const uint8_t* bytes, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(descriptor(file), bytes + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<int32_t>(put);
    }
    return done;
}

int64_t nativeSeek(NativeFile file, int64_t offset, int32_t origin) {
    // An origin other than KERNEL_SEEK_CURRENT counts from the start of the file.
    const int whence = origin == KERNEL_SEEK_CURRENT ? SEEK_CUR : SEEK_SET;
    return ::lseek(descriptor(file), static_cast<off_t>(offset), whence);
}

int64_t nativeSize(NativeFile file) {
    struct stat st {};
    return ::fstat(descriptor(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool nativeResize(NativeFile file, int64_t size) {
    int result;
    do {
        result = ::ftruncate(descriptor(file), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool nativeClear(NativeFile file, int64_t at, int64_t count) {
#ifdef FALLOC_FL_PUNCH_HOLE
    // The system accepts hole punching only together with KEEP_SIZE, so the file's size stays as
    // it is even when the range runs past the end.
    if (::fallocate(descriptor(file), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                    static_cast<off_t>(count)) == 0) {
        return true;
    }
#endif
    // Where the file system makes no holes, zeros are written.
    return nativeWriteZeros(file, at, count);
}

// Descriptors are small numbers already.
int64_t nativeSlotNumber(NativeFile file) { return file >= 0 && file <= INT32_MAX ? file : -1; }
