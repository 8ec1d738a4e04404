// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// SGI headers as raw bytes for the tests: a field-wise description written
// out big-endian at the published offsets, independently of the filter's own
// header code, so that a fault there cannot hide itself in the fixture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace sgitest {

struct HeaderFields {
    uint16_t magic = 474;
    uint8_t storage = 0;
    uint8_t bpc = 1;
    uint16_t dimension = 3;
    uint16_t xsize = 1;
    uint16_t ysize = 1;
    uint16_t zsize = 3;
    uint32_t colormap = 0;
};

inline void putBig16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

inline void putBig32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    putBig16(b, at, v >> 16);
    putBig16(b, at + 2, v & 0xFFFF);
}

// 512 bytes; PIXMIN, PIXMAX, IMAGENAME and the reserved areas are zero.
inline std::vector<uint8_t> headerBytes(const HeaderFields& f) {
    std::vector<uint8_t> b(512, 0);
    putBig16(b, 0, f.magic);
    b[2] = f.storage;
    b[3] = f.bpc;
    putBig16(b, 4, f.dimension);
    putBig16(b, 6, f.xsize);
    putBig16(b, 8, f.ysize);
    putBig16(b, 10, f.zsize);
    putBig32(b, 104, f.colormap);
    return b;
}

// Single bytes to overwrite: (offset, value).
using BytePatch = std::vector<std::pair<size_t, uint8_t>>;

inline std::vector<uint8_t> patched(std::vector<uint8_t> bytes, const BytePatch& patch) {
    for (const auto& [at, value] : patch) bytes[at] = value;
    return bytes;
}

}  // namespace sgitest
