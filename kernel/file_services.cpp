// The kernel's file services over POSIX descriptors. A handle is the
// descriptor widened to 64 bits; FLT_NO_FILE (-1) reports a failed open.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_names.h"
#include "kernel_services.h"

namespace {

int openFlags(int32_t access) {
    int flags = O_CLOEXEC;
    flags |= (access & KERNEL_OPEN_READ_WRITE) ? O_RDWR : O_RDONLY;
    if (access & KERNEL_OPEN_CREATE) flags |= O_CREAT;
    if (access & KERNEL_OPEN_TRUNCATE) flags |= O_TRUNC;
    return flags;
}

mode_t openMode(int32_t permission) {
    mode_t mode = 0;
    if (permission & KERNEL_PERMIT_READ) mode |= S_IRUSR | S_IRGRP | S_IROTH;
    if (permission & KERNEL_PERMIT_WRITE) mode |= S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    return mode;
}

int descriptor(FltFileHandle file) { return static_cast<int>(file); }

}  // namespace

FltFileHandle kernelOpen(const FltChar* fileName, int32_t accessFlags, int32_t permissionFlags) {
    if (fileName == nullptr) return FLT_NO_FILE;
    const std::string path = fileNameToUtf8(fileName);
    int fd;
    do {
        fd = ::open(path.c_str(), openFlags(accessFlags), openMode(permissionFlags));
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? FLT_NO_FILE : FltFileHandle{fd};
}

void kernelClose(FltFileHandle file) {
    if (file >= 0) ::close(descriptor(file));
}

int32_t kernelRead(FltFileHandle file, void* buffer, int32_t count) {
    if (count < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(descriptor(file), p + done, static_cast<size_t>(count - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

int32_t kernelWrite(FltFileHandle file, const void* buffer, int32_t count) {
    if (count < 0) return -1;
    const auto* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(descriptor(file), p + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<int32_t>(put);
    }
    return done;
}

int64_t kernelSeek(FltFileHandle file, int64_t offset, int32_t origin) {
    const int whence = origin == KERNEL_SEEK_CURRENT ? SEEK_CUR : SEEK_SET;
    return ::lseek(descriptor(file), static_cast<off_t>(offset), whence);
}
