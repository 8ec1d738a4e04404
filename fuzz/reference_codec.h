// Plain reference decoders of compressed rows, written from the format's rules
// one byte at a time, against which the filter's decoders and its loading are
// compared. Each returns how many bytes of d it wrote; it writes nothing past
// W and reads nothing at or past L.
#pragma once

#include <cstdint>

#include "fuzz_support.h"

namespace fuzz {

// Count bytes: bit 7 a literal, bits 0..6 the count. An item starts only while
// at least two bytes are left, so a lone last byte (the row's zero end mark)
// is never a count; a zero count skips itself and the byte after it.
inline uint32_t referenceExpand8(const uint8_t* s, uint32_t L, uint8_t* d, uint32_t W) {
    uint64_t pos = 0;
    uint32_t k = 0;
    while (pos + 1 < L && k < W) {
        const uint32_t count = s[pos] & 0x7Fu;
        if (s[pos] & 0x80u) {
            for (uint32_t t = 0; t < count && pos + 1 + t < L && k < W; ++t) d[k++] = s[pos + 1 + t];
            pos += 1 + count;
        } else {
            for (uint32_t t = 0; t < count && k < W; ++t) d[k++] = s[pos + 1];
            pos += 2;
        }
    }
    return k;
}

// A 16-bit sample scaled to 8 bits with rounding.
inline uint8_t sampleTo8(uint32_t sample) { return static_cast<uint8_t>((sample + 128) / 257); }

// The same in big-endian 16-bit words, each sample scaled to 8 bits; an item
// starts only while at least two words are left.
inline uint32_t referenceExpand16(const uint8_t* s, uint32_t L, uint8_t* d, uint32_t W) {
    uint64_t pos = 0;
    uint32_t k = 0;
    while (pos + 4 <= L && k < W) {
        const uint32_t word = readBig16(s + pos);
        const uint32_t count = word & 0x7Fu;
        if (word & 0x80u) {
            for (uint32_t t = 0; t < count && pos + 2 + 2 * t + 2 <= L && k < W; ++t) {
                d[k++] = sampleTo8(readBig16(s + pos + 2 + 2 * t));
            }
            pos += 2 + 2 * uint64_t{count};
        } else {
            const uint8_t v = sampleTo8(readBig16(s + pos + 2));
            for (uint32_t t = 0; t < count && k < W; ++t) d[k++] = v;
            pos += 4;
        }
    }
    return k;
}

}  // namespace fuzz
