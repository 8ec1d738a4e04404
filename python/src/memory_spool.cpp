// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "memory_spool.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_failure.h"
#include "system_files.h"

// Keeps one descriptor and hands out its name, so other code can open the same bytes while this
// object lives. Bytes arrive through append() or from a save that opens name(), and size() asks
// the system afresh each time. map() fixes its length at the first call, so all writing must be
// finished by then. The destructor ends both the mapping and the descriptor, and the pointer from
// map() dies with them.
MemorySpool::MemorySpool() {
#ifdef MFD_CLOEXEC
    fd_ = ::memfd_create("sgiimage", MFD_CLOEXEC);
#endif
    // Still -1 both where memfd_create is not defined and where the call failed.
    if (fd_ < 0) fd_ = createUnnamedTemporary();
    if (fd_ < 0) {
        const int e = errno;
        throw HostFailure(FLT_CREATE_FAILED, std::string("cannot make a file in memory: ") + std::strerror(e), e);
    }
    name_ = descriptorName(fd_);
}

MemorySpool::~MemorySpool() {
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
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

const uint8_t* MemorySpool::map(uint64_t* size) {
    if (mapping_ == nullptr) {
        mapped_ = static_cast<size_t>(this->size());
        // An empty spool maps nothing; a byte stands in for it.
        void* p = ::mmap(nullptr, mapped_ == 0 ? 1 : mapped_, PROT_READ, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) {
            const int e = errno;
            throw HostFailure(FLT_READ_FAILED, std::string("cannot read the file back: ") + std::strerror(e), e);
        }
        // Set only on success, so a failed mmap leaves null and the destructor has nothing to
        // unmap.
        mapping_ = p;
    }
    *size = mapped_;
    return static_cast<const uint8_t*>(mapping_);
}
