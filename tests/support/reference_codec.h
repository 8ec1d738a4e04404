// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Plain references of the row codec, written from the format's rules one
// sample at a time, against which the filter's encoders, decoders and loading
// are compared by the unit tests and the fuzz targets. Each decoder returns
// how many samples of d it wrote; it writes nothing past W samples and reads
// nothing at or past L.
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

// The same in big-endian 16-bit words, every sample kept as stored, two bytes
// each: at most W samples (2W bytes) of d; an item starts only while at least
// two words are left.
inline uint32_t expandWords(const uint8_t* s, uint32_t L, uint8_t* d, uint32_t W) {
    uint64_t pos = 0;
    uint32_t k = 0;
    while (pos + 4 <= L && k < W) {
        const uint32_t word = readBig16(s + pos);
        const uint32_t count = word & 0x7Fu;
        if (word & 0x80u) {
            for (uint32_t t = 0; t < count && pos + 2 + 2 * t + 2 <= L && k < W; ++t, ++k) {
                d[2 * k] = s[pos + 2 + 2 * t];
                d[2 * k + 1] = s[pos + 3 + 2 * t];
            }
            pos += 2 + 2 * uint64_t{count};
        } else {
            for (uint32_t t = 0; t < count && k < W; ++t, ++k) {
                d[2 * k] = s[pos + 2];
                d[2 * k + 1] = s[pos + 3];
            }
            pos += 4;
        }
    }
    return k;
}

// The same words, each sample scaled to 8 bits.
inline uint32_t expand16(const uint8_t* s, uint32_t L, uint8_t* d, uint32_t W) {
    std::vector<uint8_t> words(2 * size_t{W});
    const uint32_t k = expandWords(s, L, words.data(), W);
    for (uint32_t i = 0; i < k; ++i) d[i] = sampleTo8(readBig16(&words[2 * size_t{i}]));
    return k;
}

// The encoder's rules, position by position, with the pending literal kept as
// samples. A position at or past n differs from every sample. Rows of two
// samples or more follow the rules; a row of one sample is a run of one;
// every row ends with a zero count. With bytesPerSample 2 every count and
// sample is a big-endian word, the count in its low byte.
inline std::vector<uint8_t> encodeSamples(const std::vector<uint32_t>& s, uint32_t bytesPerSample) {
    const auto n = static_cast<int32_t>(s.size());
    std::vector<uint8_t> out;
    std::vector<uint32_t> pending;
    auto put = [&](uint32_t v) {
        if (bytesPerSample == 2) out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    auto at = [&](int32_t k) { return k < n ? int64_t{s[static_cast<size_t>(k)]} : -1; };
    auto run = [&](int32_t count, uint32_t value) {
        put(static_cast<uint32_t>(count));
        put(value);
    };
    auto flush = [&]() {
        size_t k = 0;
        while (k < pending.size()) {
            const size_t item = pending.size() - k > 127 ? 127 : pending.size() - k;
            put(static_cast<uint32_t>(0x80 | item));
            for (size_t t = 0; t < item; ++t) put(pending[k + t]);
            k += item;
        }
        pending.clear();
    };
    auto sample = [&](int32_t k) { return s[static_cast<size_t>(k)]; };
    if (n == 1) run(1, sample(0));
    if (n >= 2) {
        int32_t r = 1;
        for (int32_t i = 1; i < n; ++i) {
            const uint32_t c = sample(i);
            const uint32_t p = sample(i - 1);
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
                    run(1, sample(0));
                } else {
                    pending.push_back(sample(0));
                    pending.push_back(sample(1));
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
                    if (pending.empty()) pending.push_back(sample(i - 2));
                    pending.push_back(p);
                } else if (r >= 3) {
                    run(r, p);
                }
                pending.push_back(c);
                r = 1;
            }
        }
        if (!pending.empty()) {
            if (r == 2) pending.push_back(sample(n - 1));
            flush();
        } else if (r >= 2) {
            run(r, sample(n - 1));
        }
    }
    put(0);
    return out;
}

// A row of n one-byte samples.
inline std::vector<uint8_t> encode(const uint8_t* s, int32_t n) {
    return encodeSamples(std::vector<uint32_t>(s, s + (n > 0 ? n : 0)), 1);
}

// A row of 16-bit samples, in words.
inline std::vector<uint8_t> encodeWords(const std::vector<uint16_t>& samples) {
    return encodeSamples(std::vector<uint32_t>(samples.begin(), samples.end()), 2);
}

}  // namespace refcodec
