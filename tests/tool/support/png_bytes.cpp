// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_bytes.h"

#include <algorithm>

namespace {

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// Bit-by-bit CRC-32, low bit first, with no table. The register starts as all ones and is
// complemented at the end, so empty input gives 0.
uint32_t crc32Of(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The mask 0u - (crc & 1u) is all ones when the bit about to be shifted out is 1 and zero
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Reducing both sums at each byte keeps them below 65521, so each fits its 16-bit half of the
// result. Empty input gives 1.
uint32_t adler32Of(const std::vector<uint8_t>& bytes) {
    uint32_t a = 1, b = 0;
    for (uint8_t v : bytes) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

}  // namespace

std::vector<uint8_t> pngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

void appendPngChunk(std::vector<uint8_t>& file, const std::string& type,
                    const std::vector<uint8_t>& data) {
    put32(file, static_cast<uint32_t>(data.size()));
    // An index, not a pointer, because the inserts below may reallocate the vector. It lies past
    // the length, which the CRC must not cover.
    const size_t typeAt = file.size();
    file.insert(file.end(), type.begin(), type.end());
    file.insert(file.end(), data.begin(), data.end());
    put32(file, crc32Of(file.data() + typeAt, file.size() - typeAt));
}

void appendPngChunkHeader(std::vector<uint8_t>& file, const std::string& type, uint32_t length) {
    put32(file, length);
    file.insert(file.end(), type.begin(), type.end());
}

std::vector<uint8_t> pngHeaderData(uint32_t width, uint32_t height, int bitDepth, int colourType,
                                   int interlace) {
    std::vector<uint8_t> data;
    put32(data, width);
    put32(data, height);
    // The two fixed zeros are the compression and filter methods, the only ones PNG defines; the
    // data comes to 13 bytes.
    for (int v : {bitDepth, colourType, 0, 0, interlace}) data.push_back(static_cast<uint8_t>(v));
    return data;
}

std::vector<uint8_t> pngStoredStream(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out{0x78, 0x01};
    size_t at = 0;
    // The body runs at least once, so empty input still gets its one final block of length 0.
    do {
        // A stored block's length has 16 bits: 65536 bytes become blocks of 65535 and 1, only the
        // second marked last.
        const size_t n = std::min<size_t>(bytes.size() - at, 65535);
        const bool last = at + n == bytes.size();
        out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        // The length again, complemented, low byte first: n = 5 is written 05 00 FA FF.
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), bytes.begin() + static_cast<long>(at),
                   bytes.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < bytes.size());
    // The checksum is of the uncompressed bytes and, unlike the block lengths, goes high byte
    // first.
    put32(out, adler32Of(bytes));
    return out;
}

std::vector<uint8_t> pngGreyFile(uint32_t width, uint32_t height,
                                 const std::vector<uint8_t>& between, bool beforeHeader) {
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);  // filter type None
        // Samples wrap at 256: x = 255, y = 1 gives 258, stored as 2.
        for (uint32_t x = 0; x < width; ++x) rows.push_back(static_cast<uint8_t>(x + 3 * y));
    }
    std::vector<uint8_t> file = pngSignature();
    if (beforeHeader) file.insert(file.end(), between.begin(), between.end());
    appendPngChunk(file, "IHDR", pngHeaderData(width, height, 8, 0));
    if (!beforeHeader) file.insert(file.end(), between.begin(), between.end());
    appendPngChunk(file, "IDAT", pngStoredStream(rows));
    appendPngChunk(file, "IEND", {});
    return file;
}
