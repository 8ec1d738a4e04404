// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "kernel_file.h"

#include <algorithm>

#include "file_names.h"
#include "file_services.h"
#include "kernel_services.h"

namespace {

// The kernel's reads and writes take 32-bit counts: larger ones go in steps.
constexpr uint64_t STEP = uint64_t{1} << 30;

}  // namespace

KernelFile::~KernelFile() { close(); }

// The count of lost writes is noted after close(), so that a loss in the file held before is not
// charged to the new one.
bool KernelFile::open(const std::string& path, int32_t access, int32_t permission) {
    close();
    const std::u16string name = fileNameFromUtf8(path);
    lostBefore_ = hostFileWritesLostAtClose();
    handle_ = kernelOpen(name.c_str(), access, permission);
    return handle_ != FLT_NO_FILE;
}

bool KernelFile::openForReading(const std::string& path) {
    return open(path, KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
}

bool KernelFile::openForUpdate(const std::string& path) {
    return open(path, KERNEL_OPEN_READ_WRITE, KERNEL_PERMIT_READ | KERNEL_PERMIT_WRITE);
}

// The seek answers with the position reached; any other than the one asked for is a failure.
bool KernelFile::move(uint64_t offset) {
    return handle_ != FLT_NO_FILE &&
           kernelSeek(handle_, static_cast<int64_t>(offset), KERNEL_SEEK_START) ==
               static_cast<int64_t>(offset);
}

bool KernelFile::readAt(uint64_t offset, void* buffer, uint64_t count) {
    if (!move(offset)) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint64_t done = 0; done < count;) {
        // A step of 2^30 fits an int32_t: 2.5 GiB goes as 1, 1 and 0.5 GiB. A count of zero only
        // seeks.
        const auto n = static_cast<int32_t>(std::min(count - done, STEP));
        // A short read is a failure, though the buffer may by then hold the steps before it.
        if (kernelRead(handle_, p + done, n) != n) return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

// True means that the kernel took the bytes; whether they reached the file is known only from
// close().
bool KernelFile::writeAt(uint64_t offset, const void* buffer, uint64_t count) {
    if (!move(offset)) return false;
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (uint64_t done = 0; done < count;) {
        const auto n = static_cast<int32_t>(std::min(count - done, STEP));
        if (kernelWrite(handle_, p + done, n) != n) return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

// Closing again is harmless and gives true. The count compared is the calling thread's, so a file
// must be closed on the thread that opened it.
bool KernelFile::close() {
    if (handle_ == FLT_NO_FILE) return true;
    kernelClose(handle_);
    handle_ = FLT_NO_FILE;
    // The kernel counts, per thread, the closes whose writes did not all land.
    return hostFileWritesLostAtClose() == lostBefore_;
}
