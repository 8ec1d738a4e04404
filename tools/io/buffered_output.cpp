// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "buffered_output.h"

#include <cerrno>
#include <cstring>

#include "system_files.h"

BufferedOutput::BufferedOutput(int fd, size_t capacity)
    : fd_(fd), capacity_(capacity), buffer_(new uint8_t[capacity]) {}

bool BufferedOutput::write(const void* data, size_t size) {
    if (error_ != 0) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    if (used_ + size <= capacity_) {
        std::memcpy(buffer_.get() + used_, p, size);
        used_ += size;
        return true;
    }
    if (!flush()) return false;
    if (size >= capacity_) return writeThrough(p, size);
    std::memcpy(buffer_.get(), p, size);
    used_ = size;
    return true;
}

bool BufferedOutput::flush() {
    if (error_ != 0) return false;
    const bool ok = writeThrough(buffer_.get(), used_);
    used_ = 0;
    return ok;
}

bool BufferedOutput::writeThrough(const uint8_t* p, size_t size) {
    if (writeAll(fd_, p, size)) return true;
    // EIO: the system wrote nothing and said nothing; otherwise the system's
    // own words, a pipe whose reader went away EPIPE on every system.
    error_ = errno == EIO ? EIO : lastWriteError();
    return false;
}

std::string BufferedOutput::errorText() const {
    return error_ == 0 ? std::string("no error") : std::string(std::strerror(error_));
}
