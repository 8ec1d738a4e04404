// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_chunk_walk.h"

#include <algorithm>
#include <cstring>

bool PngChunkWalk::take(const uint8_t* data, size_t size) {
    if (fault_ != Fault::None) return false;
    const uint64_t end = position_ + size;
    // A read may hold part of a header, a whole one or several; the header's
    // bytes are gathered until all eight have passed.
    while (nextHeader_ + HEADER_BYTES > position_ && nextHeader_ < end) {
        const uint64_t from = std::max(position_, nextHeader_);
        const uint64_t to = std::min(end, nextHeader_ + HEADER_BYTES);
        for (uint64_t at = from; at < to; ++at) header_[at - nextHeader_] = data[at - position_];
        if (to < nextHeader_ + HEADER_BYTES) break;  // the rest comes with the next read
        const uint64_t length = (uint64_t{header_[0]} << 24) | (uint64_t{header_[1]} << 16) |
                                (uint64_t{header_[2]} << 8) | header_[3];
        const uint64_t chunkEnd = nextHeader_ + HEADER_BYTES + length + CRC_BYTES;
        if (fileSize_ != UINT64_MAX && chunkEnd > fileSize_) {
            fault_ = Fault::PastEnd;
            return false;
        }
        if (nextHeader_ == SIGNATURE_BYTES && std::memcmp(header_ + 4, "IHDR", 4) != 0) {
            fault_ = Fault::FirstNotIhdr;
            return false;
        }
        nextHeader_ = chunkEnd;
    }
    position_ = end;
    return true;
}
