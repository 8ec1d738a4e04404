// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "input_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system_files.h"
#include "tool_error.h"

namespace {

constexpr size_t BUFFER_BYTES = size_t{64} << 10;

}  // namespace

InputStream::InputStream(int fd, bool seekable, std::string name)
    : fd_(fd), seekable_(seekable), name_(std::move(name)), buffer_(new uint8_t[BUFFER_BYTES]) {}

// Untaken bytes lie in buffer_[pos_, end_), and buffer_[0] is always the byte at bufferStart_.
// With pos_ 65000 and end_ 65536, the last 536 bytes move to the front, bufferStart_ grows by
// 65000, and up to 65000 bytes are read in behind them.
bool InputStream::refill() {
    if (pos_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
        bufferStart_ += pos_;
        end_ -= pos_;
        pos_ = 0;
    }
    // No room is left: a read of zero bytes would return 0 and pass for the end of the input.
    if (end_ == BUFFER_BYTES) return true;
    int64_t n = 0;
    do {
        n = seekable_ ? readAt(fd_, buffer_.get() + end_, BUFFER_BYTES - end_, bufferStart_ + end_)
                      : readSome(fd_, buffer_.get() + end_, BUFFER_BYTES - end_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw fileError(name_, std::string("cannot read: ") + std::strerror(errno));
    end_ += static_cast<size_t>(n);
    return n > 0;
}

size_t InputStream::look(uint8_t* bytes, size_t count) {
    if (count > BUFFER_BYTES) count = BUFFER_BYTES;
    // A pipe may hand over less than was asked, so this goes on until `count` bytes are there or
    // the input ends.
    while (end_ - pos_ < count && refill()) {}
    const size_t have = std::min(count, end_ - pos_);
    std::memcpy(bytes, buffer_.get() + pos_, have);
    return have;
}

bool InputStream::read(uint8_t* bytes, size_t count) {
    while (count > 0) {
        // Bytes copied before the end stay taken, so a false return has still moved the position.
        if (pos_ == end_ && !refill()) return false;
        const size_t take = std::min(count, end_ - pos_);
        std::memcpy(bytes, buffer_.get() + pos_, take);
        pos_ += take;
        bytes += take;
        count -= take;
    }
    return true;
}

int InputStream::skipLine(bool crEndsLine) {
    for (;;) {
        while (pos_ < end_) {
            const uint8_t c = buffer_[pos_++];
            if (c == '\n' || (crEndsLine && c == '\r')) return c;
        }
        if (!refill()) return END;
    }
}

void InputStream::seek(uint64_t offset) {
    // Inside the buffer, its end included, only pos_ moves; elsewhere the buffer is emptied and
    // the next refill() reads at the new offset.
    if (offset >= bufferStart_ && offset <= bufferStart_ + end_) {
        pos_ = static_cast<size_t>(offset - bufferStart_);
        return;
    }
    bufferStart_ = offset;
    pos_ = end_ = 0;
}

bool InputStream::copyOut(int to, uint64_t count, uint64_t* copied) {
    *copied = 0;
    while (*copied < count) {
        if (pos_ == end_ && !refill()) return true;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(count - *copied, end_ - pos_));
        // A piece is taken and counted only once written whole, so *copied leaves out the piece
        // that failed.
        if (!writeAll(to, buffer_.get() + pos_, take)) return false;
        pos_ += take;
        *copied += take;
    }
    return true;
}
