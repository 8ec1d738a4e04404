// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Follows the chunk layout of a PNG stream as its bytes are read, so that a
// chunk whose length field claims more than the file holds is found when its
// header is read, before the decoder allocates anything of that length; and
// so that the first chunk is IHDR whatever comes there (the decoder checks
// the order of the chunks it knows, but steps over others before IHDR).
//
// A PNG file is the 8-byte signature and then chunks, each a 4-byte
// big-endian data length, a 4-byte type, the data and a 4-byte CRC. The
// decoder reads the stream front to back without seeking, so the walk sees
// every chunk header in order and knows where the next one starts.
#pragma once

#include <cstddef>
#include <cstdint>

class PngChunkWalk {
public:
    // fileSize: the bytes the stream holds; UINT64_MAX when it is not known
    // (a pipe), which turns the check off.
    explicit PngChunkWalk(uint64_t fileSize) : fileSize_(fileSize) {}

    enum class Fault {
        None,
        PastEnd,       // a chunk claims data and CRC past the end of the file
        FirstNotIhdr,  // the first chunk is of another type
    };

    // Takes the next `size` bytes of the stream, as read. False once a chunk
    // header among them is at fault (fault() says how); the decoder must not
    // go on to act on that chunk.
    bool take(const uint8_t* data, size_t size);
    Fault fault() const { return fault_; }

private:
    static constexpr uint64_t SIGNATURE_BYTES = 8;
    static constexpr uint64_t HEADER_BYTES = 8;  // length and type
    static constexpr uint64_t CRC_BYTES = 4;

    uint64_t fileSize_;
    uint64_t position_ = 0;                    // stream offset of the next byte taken
    uint64_t nextHeader_ = SIGNATURE_BYTES;    // offset of the next chunk's length field
    uint8_t header_[HEADER_BYTES] = {};
    Fault fault_ = Fault::None;
};
