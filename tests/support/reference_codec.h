// Plain references of the row codec, written from the format's rules one byte
// at a time, against which the filter's encoder, decoders and loading are
// compared by the unit tests and the fuzz targets. Each decoder returns how many bytes of d it wrote; it writes
// nothing past W and reads nothing at or past L.
#pragma once

#include <cstdint>
#include <vector>

namespace refcodec {

inline uint32_t readBig16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// Count bytes: bit 7 a literal, bits 0..6 the count. An item starts only while
// at least two bytes are left, so a lone last byte (the row's zero end mark)
// is never a count; a zero count skips itself and the byte after it.
inline uint32_t expand8(const uint8_t* s, uint32_t L, uint8_t* d, uint32_t W) {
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
inline uint32_t expand16(const uint8_t* s, uint32_t L, uint8_t* d, uint32_t W) {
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

// The encoder's rules, position by position, with the pending literal kept as
// bytes. A position at or past n differs from every byte. Rows of two bytes or
// more follow the rules; a row of one byte is a run of one; every row ends
// with a zero count byte.
inline std::vector<uint8_t> encode(const uint8_t* s, int32_t n) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> pending;
    auto at = [&](int32_t k) { return k < n ? int32_t{s[k]} : -1; };
    auto run = [&](int32_t count, uint8_t value) {
        out.push_back(static_cast<uint8_t>(count));
        out.push_back(value);
    };
    auto flush = [&]() {
        size_t k = 0;
        while (k < pending.size()) {
            const size_t item = pending.size() - k > 127 ? 127 : pending.size() - k;
            out.push_back(static_cast<uint8_t>(0x80 | item));
            out.insert(out.end(), pending.begin() + static_cast<std::ptrdiff_t>(k),
                       pending.begin() + static_cast<std::ptrdiff_t>(k + item));
            k += item;
        }
        pending.clear();
    };
    if (n == 1) run(1, s[0]);
    if (n >= 2) {
        int32_t r = 1;
        for (int32_t i = 1; i < n; ++i) {
            const uint8_t c = s[i];
            const uint8_t p = s[i - 1];
            if (c == p) {                                             // a
                if (r < 127) {
                    ++r;
                } else {
                    run(127, p);
                    if (at(i + 1) != c) pending.push_back(c);
                    r = 1;
                }
            } else if (i == 1) {                                      // b
                if (at(2) == c) {
                    run(1, s[0]);
                } else {
                    pending.push_back(s[0]);
                    pending.push_back(s[1]);
                }
            } else if (i + 2 < n && at(i + 1) == c && at(i + 2) == c) {  // c
                if (!pending.empty()) {
                    if (r == 2) pending.push_back(p);
                    flush();
                } else if (r >= 2) {
                    run(r, p);
                }
                r = 1;
            } else {                                                  // d
                if (r == 2) {
                    if (pending.empty()) pending.push_back(s[i - 2]);
                    pending.push_back(p);
                } else if (r >= 3) {
                    run(r, p);
                }
                pending.push_back(c);
                r = 1;
            }
        }
        if (!pending.empty()) {
            if (r == 2) pending.push_back(s[n - 1]);
            flush();
        } else if (r >= 2) {
            run(r, s[n - 1]);
        }
    }
    out.push_back(0);
    return out;
}

}  // namespace refcodec
