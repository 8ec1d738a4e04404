#include "memory_spool.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_failure.h"
#include "stream_files.h"

MemorySpool::MemorySpool() {
#ifdef MFD_CLOEXEC
    fd_ = ::memfd_create("sgiimage", MFD_CLOEXEC);
#endif
    if (fd_ < 0) fd_ = createUnnamedTemporary();
    if (fd_ < 0) {
        const int e = errno;
        throw HostFailure(FLT_CREATE_FAILED, std::string("cannot make a file in memory: ") + std::strerror(e), e);
    }
    name_ = descriptorName(fd_);
}

MemorySpool::~MemorySpool() {
    if (fd_ >= 0) ::close(fd_);
}

void MemorySpool::append(const void* bytes, size_t count) {
    if (!writeAll(fd_, bytes, count)) {
        const int e = errno;
        throw HostFailure(FLT_WRITE_FAILED, std::string("cannot hold the bytes: ") + std::strerror(e), e);
    }
}

uint64_t MemorySpool::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

void MemorySpool::readAll(void* out, uint64_t count) const {
    auto* p = static_cast<uint8_t*>(out);
    uint64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, p + done, static_cast<size_t>(count - done), static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            throw HostFailure(FLT_READ_FAILED, std::string("cannot read the file back: ") + std::strerror(e), e);
        }
        done += static_cast<uint64_t>(n);
    }
}
