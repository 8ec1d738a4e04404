// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Channel shuffles of the filter's source unit: a channel row spread into its
// place in every pixel of a pixel row (loading) and taken back out of a row
// of pixels (saving). Included by sgi.cpp alone; its definitions are the
// unit's own.
//
// A channel row holds W samples as the file stores them: one byte each, or
// two bytes big-endian. A pixel row holds W pixels of N channels, samples in
// the machine's own order. For two-byte samples the shuffles therefore also
// swap the two bytes of each sample (the vector paths run on x86, which is
// little-endian; the byte-at-a-time path works on any machine).
//
// Sixteen bytes of channel row a step with byte shuffles where the processor
// has them (SSSE3), and on load thirty-two a step where it has AVX2; the rest
// of a row sample by sample. The tier is asked once per operation.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SGI_BYTE_SHUFFLES 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include "sgi.h"

namespace {

// Where byte q of a pixel row of N channels of S-byte samples comes from: its
// pixel, its channel, and the byte of the big-endian sample it holds (for the
// machine's little-endian order the low byte, q even, is the second stored).
struct PixelByte {
    uint32_t pixel;
    uint32_t channel;
    uint32_t storedByte;
};

constexpr PixelByte pixelByte(uint32_t q, uint32_t N, uint32_t S) {
    const uint32_t inPixel = q % (N * S);
    const uint32_t byteOfSample = inPixel % S;
    return {q / (N * S), inPixel / S, S == 2 ? 1 - byteOfSample : byteOfSample};
}

// Byte shuffles for pixels of N channels, one step: 16 bytes of channel row
// (16 / S samples) against N vectors of 16 pixel bytes. For channel i and
// pixel vector k: spread picks each pixel byte of channel i from the channel
// bytes (0x80 gives 0 elsewhere); keep marks the bytes of the other channels;
// gather picks the channel bytes, in stored order, out of pixel vector k.
struct ChannelShuffle {
    uint8_t spread[4][16];
    uint8_t keep[4][16];
    uint8_t gather[4][16];
};

constexpr ChannelShuffle makeChannelShuffle(uint32_t N, uint32_t S, uint32_t i) {
    ChannelShuffle m{};
    for (uint32_t k = 0; k < N; ++k) {
        for (uint32_t b = 0; b < 16; ++b) {
            const uint32_t q = 16 * k + b;  // pixel byte
            const PixelByte p = pixelByte(q, N, S);
            const bool mine = p.channel == i;
            m.spread[k][b] = static_cast<uint8_t>(mine ? S * p.pixel + p.storedByte : 0x80);
            m.keep[k][b] = mine ? 0x00 : 0xFF;
            // Channel byte b is stored byte b % S of sample b / S; its pixel byte:
            const uint32_t stored = b % S;
            const uint32_t from = N * S * (b / S) + S * i + (S == 2 ? 1 - stored : stored);
            m.gather[k][b] = from / 16 == k ? static_cast<uint8_t>(from % 16) : 0x80;
        }
    }
    return m;
}

// The same spread for 32 bytes of channel row and N vectors of 32 pixel
// bytes. A 32-byte shuffle picks within each 16-byte half, so each half of
// output vector k reads one window of 16 channel bytes: bytes 0-15 or 16-31.
struct WideChannelShuffle {
    uint8_t spread[4][32];
    uint8_t keep[4][32];
};

// The channel bytes that half h of the pixel bytes needs begin in this window.
constexpr uint32_t wideWindow(uint32_t N, uint32_t S, uint32_t h) {
    return S * pixelByte(16 * h, N, S).pixel / 16 * 16;
}

constexpr WideChannelShuffle makeWideChannelShuffle(uint32_t N, uint32_t S, uint32_t i) {
    WideChannelShuffle m{};
    for (uint32_t k = 0; k < N; ++k) {
        for (uint32_t b = 0; b < 32; ++b) {
            const uint32_t q = 32 * k + b;
            const PixelByte p = pixelByte(q, N, S);
            const bool mine = p.channel == i;
            m.spread[k][b] =
                static_cast<uint8_t>(mine ? S * p.pixel + p.storedByte - wideWindow(N, S, q / 16) : 0x80);
            m.keep[k][b] = mine ? 0x00 : 0xFF;
        }
    }
    return m;
}

// Every channel byte a half needs lies inside its window.
constexpr bool wideShuffleFits(uint32_t N, uint32_t S) {
    for (uint32_t q = 0; q < 32 * N; ++q) {
        const PixelByte p = pixelByte(q, N, S);
        const uint32_t from = S * p.pixel + p.storedByte;
        const uint32_t window = wideWindow(N, S, q / 16);
        if (from < window || from >= window + 16) return false;
    }
    return true;
}

// Which channel bytes feed output vector k: both halves the low window, both
// the high one, or the low half the low window and the high half the high
// one (the channel vector as loaded). No half ever needs a lower window than
// the half before it.
enum class WideSource { Low, Both, High };

constexpr WideSource wideSource(uint32_t N, uint32_t S, uint32_t k) {
    const uint32_t lowHalf = wideWindow(N, S, 2 * k);
    const uint32_t highHalf = wideWindow(N, S, 2 * k + 1);
    if (lowHalf == highHalf) return lowHalf == 0 ? WideSource::Low : WideSource::High;
    return WideSource::Both;
}

constexpr bool wideSourcesExist(uint32_t N, uint32_t S) {
    for (uint32_t k = 0; k < N; ++k) {
        if (wideWindow(N, S, 2 * k) > wideWindow(N, S, 2 * k + 1)) return false;
    }
    return true;
}

// The shuffles of every channel of one pixel layout.
template <uint32_t N, uint32_t S>
struct ShuffleSet {
    ChannelShuffle narrow[N];
    WideChannelShuffle wide[N];
};

template <uint32_t N, uint32_t S>
constexpr ShuffleSet<N, S> makeShuffleSet() {
    static_assert(wideShuffleFits(N, S) && wideSourcesExist(N, S));
    ShuffleSet<N, S> set{};
    for (uint32_t i = 0; i < N; ++i) {
        set.narrow[i] = makeChannelShuffle(N, S, i);
        set.wide[i] = makeWideChannelShuffle(N, S, i);
    }
    return set;
}

template <uint32_t N, uint32_t S>
constexpr ShuffleSet<N, S> SHUFFLES = makeShuffleSet<N, S>();

// A two-byte sample between its stored (big-endian) bytes and the machine's order.
uint16_t storedSample(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void storeSample(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

#if defined(SGI_BYTE_SHUFFLES)

// The tier that the processor and the system run.
SgiShuffleTier shuffleTierOfProcessor() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSSE3) == 0) return SgiShuffleTier::Scalar;
    // AVX2 needs the processor's flag and the system's saving of the wide registers.
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return SgiShuffleTier::Ssse3;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u) return SgiShuffleTier::Ssse3;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & bit_AVX2) == 0) return SgiShuffleTier::Ssse3;
    return SgiShuffleTier::Avx2;
}

__m128i loadVector(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void storeVector(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Channel i of the pixel row from the channel row, whole steps of 16 / S
// samples; returns how many samples were done. With fresh set, the bytes of
// the other channels need not be kept (they are written after this one).
template <uint32_t N, uint32_t S>
__attribute__((target("ssse3"))) uint32_t spreadVectors(uint8_t* pixelRow, const uint8_t* channel,
                                                        const ChannelShuffle& m, uint32_t W,
                                                        bool fresh) {
    constexpr uint32_t STEP = 16 / S;
    // Written out for each vector, so that the masks stay in registers.
    const __m128i spread0 = loadVector(m.spread[0]);
    const __m128i spread1 = loadVector(m.spread[1]);
    const __m128i spread2 = loadVector(m.spread[2]);
    const __m128i spread3 = loadVector(m.spread[3]);
    const __m128i keep0 = loadVector(m.keep[0]);
    const __m128i keep1 = loadVector(m.keep[1]);
    const __m128i keep2 = loadVector(m.keep[2]);
    const __m128i keep3 = loadVector(m.keep[3]);
    uint32_t j = 0;
    if (fresh) {
        for (; j + STEP <= W; j += STEP) {
            const __m128i samples = loadVector(channel + S * j);
            uint8_t* p = pixelRow + N * S * j;
            storeVector(p, _mm_shuffle_epi8(samples, spread0));
            if (N >= 2) storeVector(p + 16, _mm_shuffle_epi8(samples, spread1));
            if (N >= 3) storeVector(p + 32, _mm_shuffle_epi8(samples, spread2));
            if (N >= 4) storeVector(p + 48, _mm_shuffle_epi8(samples, spread3));
        }
        return j;
    }
    for (; j + STEP <= W; j += STEP) {
        const __m128i samples = loadVector(channel + S * j);
        uint8_t* p = pixelRow + N * S * j;
        storeVector(p, _mm_or_si128(_mm_and_si128(loadVector(p), keep0), _mm_shuffle_epi8(samples, spread0)));
        if (N >= 2) {
            storeVector(p + 16, _mm_or_si128(_mm_and_si128(loadVector(p + 16), keep1), _mm_shuffle_epi8(samples, spread1)));
        }
        if (N >= 3) {
            storeVector(p + 32, _mm_or_si128(_mm_and_si128(loadVector(p + 32), keep2), _mm_shuffle_epi8(samples, spread2)));
        }
        if (N >= 4) {
            storeVector(p + 48, _mm_or_si128(_mm_and_si128(loadVector(p + 48), keep3), _mm_shuffle_epi8(samples, spread3)));
        }
    }
    return j;
}

__attribute__((target("avx2"))) __m256i loadWide(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) void storeWide(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Output vector k of a wide step, from the channel vector or either window of it twice.
template <uint32_t N, uint32_t S, uint32_t K>
__attribute__((target("avx2"))) __m256i wideSpread(__m256i samples, __m256i low, __m256i high, __m256i mask) {
    constexpr WideSource source = wideSource(N, S, K);
    if constexpr (source == WideSource::Low) return _mm256_shuffle_epi8(low, mask);
    if constexpr (source == WideSource::High) return _mm256_shuffle_epi8(high, mask);
    return _mm256_shuffle_epi8(samples, mask);
}

// spreadVectors for 32 bytes of channel row a step.
template <uint32_t N, uint32_t S>
__attribute__((target("avx2"))) uint32_t spreadWide(uint8_t* pixelRow, const uint8_t* channel,
                                                    const WideChannelShuffle& m, uint32_t W, bool fresh) {
    constexpr uint32_t STEP = 32 / S;
    const __m256i spread0 = loadWide(m.spread[0]);
    const __m256i spread1 = loadWide(m.spread[1]);
    const __m256i spread2 = loadWide(m.spread[2]);
    const __m256i spread3 = loadWide(m.spread[3]);
    const __m256i keep0 = loadWide(m.keep[0]);
    const __m256i keep1 = loadWide(m.keep[1]);
    const __m256i keep2 = loadWide(m.keep[2]);
    const __m256i keep3 = loadWide(m.keep[3]);
    uint32_t j = 0;
    for (; j + STEP <= W; j += STEP) {
        const __m256i samples = loadWide(channel + S * j);
        const __m256i low = _mm256_permute2x128_si256(samples, samples, 0x00);   // bytes 0-15 twice
        const __m256i high = _mm256_permute2x128_si256(samples, samples, 0x11);  // bytes 16-31 twice
        __m256i v0 = wideSpread<N, S, 0>(samples, low, high, spread0);
        __m256i v1 = N >= 2 ? wideSpread<N, S, 1>(samples, low, high, spread1) : v0;
        __m256i v2 = N >= 3 ? wideSpread<N, S, 2>(samples, low, high, spread2) : v0;
        __m256i v3 = N >= 4 ? wideSpread<N, S, 3>(samples, low, high, spread3) : v0;
        uint8_t* p = pixelRow + N * S * j;
        if (!fresh) {
            v0 = _mm256_or_si256(_mm256_and_si256(loadWide(p), keep0), v0);
            if (N >= 2) v1 = _mm256_or_si256(_mm256_and_si256(loadWide(p + 32), keep1), v1);
            if (N >= 3) v2 = _mm256_or_si256(_mm256_and_si256(loadWide(p + 64), keep2), v2);
            if (N >= 4) v3 = _mm256_or_si256(_mm256_and_si256(loadWide(p + 96), keep3), v3);
        }
        storeWide(p, v0);
        if (N >= 2) storeWide(p + 32, v1);
        if (N >= 3) storeWide(p + 64, v2);
        if (N >= 4) storeWide(p + 96, v3);
    }
    return j;
}

// Channel i of a row of pixels into the channel row, whole steps of 16 / S samples.
template <uint32_t N, uint32_t S>
__attribute__((target("ssse3"))) uint32_t gatherVectors(uint8_t* channel, const uint8_t* row,
                                                        const ChannelShuffle& m, uint32_t W) {
    constexpr uint32_t STEP = 16 / S;
    const __m128i gather0 = loadVector(m.gather[0]);
    const __m128i gather1 = loadVector(m.gather[1]);
    const __m128i gather2 = loadVector(m.gather[2]);
    const __m128i gather3 = loadVector(m.gather[3]);
    uint32_t j = 0;
    for (; j + STEP <= W; j += STEP) {
        const uint8_t* p = row + N * S * j;
        __m128i samples = _mm_shuffle_epi8(loadVector(p), gather0);
        if (N >= 2) samples = _mm_or_si128(samples, _mm_shuffle_epi8(loadVector(p + 16), gather1));
        if (N >= 3) samples = _mm_or_si128(samples, _mm_shuffle_epi8(loadVector(p + 32), gather2));
        if (N >= 4) samples = _mm_or_si128(samples, _mm_shuffle_epi8(loadVector(p + 48), gather3));
        storeVector(channel + S * j, samples);
    }
    return j;
}

#else

SgiShuffleTier shuffleTierOfProcessor() { return SgiShuffleTier::Scalar; }

template <uint32_t N, uint32_t S>
uint32_t spreadVectors(uint8_t*, const uint8_t*, const ChannelShuffle&, uint32_t, bool) {
    return 0;
}

template <uint32_t N, uint32_t S>
uint32_t spreadWide(uint8_t*, const uint8_t*, const WideChannelShuffle&, uint32_t, bool) {
    return 0;
}

template <uint32_t N, uint32_t S>
uint32_t gatherVectors(uint8_t*, const uint8_t*, const ChannelShuffle&, uint32_t) {
    return 0;
}

#endif

// Channel i of the pixel row of N channels from the channel row: wide steps,
// then narrow ones, as far as the processor allows, then sample by sample.
template <uint32_t N, uint32_t S>
void spreadChannel(uint8_t* pixelRow, const uint8_t* channel, uint32_t i, uint32_t W, SgiShuffleTier tier) {
    const ShuffleSet<N, S>& set = SHUFFLES<N, S>;
    uint32_t j = 0;
    if (tier == SgiShuffleTier::Avx2) j = spreadWide<N, S>(pixelRow, channel, set.wide[i], W, i == 0);
    if (tier != SgiShuffleTier::Scalar) {
        j += spreadVectors<N, S>(pixelRow + N * S * j, channel + S * j, set.narrow[i], W - j, i == 0);
    }
    if constexpr (S == 1) {
        for (; j < W; ++j) pixelRow[i + N * j] = channel[j];
    } else {
        for (; j < W; ++j) {
            const uint16_t v = storedSample(channel + 2 * j);
            std::memcpy(pixelRow + 2 * (i + N * j), &v, 2);
        }
    }
}

// Channel i of a row of N channels into the channel row, likewise.
template <uint32_t N, uint32_t S>
void gatherChannel(uint8_t* channel, const uint8_t* row, uint32_t i, uint32_t W, SgiShuffleTier tier) {
    uint32_t k = 0;
    if (tier != SgiShuffleTier::Scalar) k = gatherVectors<N, S>(channel, row, SHUFFLES<N, S>.narrow[i], W);
    if constexpr (S == 1) {
        for (; k < W; ++k) channel[k] = row[i + N * k];
    } else {
        for (; k < W; ++k) {
            uint16_t v = 0;
            std::memcpy(&v, row + 2 * (i + N * k), 2);
            storeSample(channel + 2 * k, v);
        }
    }
}

// Channel i of the pixel row of n channels of S-byte samples is the channel
// row of W samples. Channels come in order for each row, so channel 0 may
// clear the others.
void interleave(uint8_t* pixelRow, const uint8_t* channel, uint32_t i, uint32_t n, uint32_t S, uint32_t W,
                SgiShuffleTier tier) {
    if (S == 1) {
        switch (n) {
            case 1: std::memcpy(pixelRow, channel, W); return;
            case 2: spreadChannel<2, 1>(pixelRow, channel, i, W, tier); return;
            case 3: spreadChannel<3, 1>(pixelRow, channel, i, W, tier); return;
            case 4: spreadChannel<4, 1>(pixelRow, channel, i, W, tier); return;
            default: break;
        }
        for (uint32_t j = 0; j < W; ++j) pixelRow[i + n * j] = channel[j];
        return;
    }
    switch (n) {
        case 1: spreadChannel<1, 2>(pixelRow, channel, i, W, tier); return;
        case 2: spreadChannel<2, 2>(pixelRow, channel, i, W, tier); return;
        case 3: spreadChannel<3, 2>(pixelRow, channel, i, W, tier); return;
        case 4: spreadChannel<4, 2>(pixelRow, channel, i, W, tier); return;
        default: break;
    }
    for (uint32_t j = 0; j < W; ++j) {
        const uint16_t v = storedSample(channel + 2 * j);
        std::memcpy(pixelRow + 2 * (i + n * j), &v, 2);
    }
}

// Channel i of a row of Z channels of S-byte samples, as a channel row of W
// samples in stored order. (A single one-byte channel is the row itself; the
// caller uses it as it is.)
void extractChannel(uint8_t* channel, const uint8_t* row, uint32_t i, uint32_t Z, uint32_t S, uint32_t W,
                    SgiShuffleTier tier) {
    if (S == 1) {
        switch (Z) {
            case 2: gatherChannel<2, 1>(channel, row, i, W, tier); return;
            case 3: gatherChannel<3, 1>(channel, row, i, W, tier); return;
            case 4: gatherChannel<4, 1>(channel, row, i, W, tier); return;
            default: break;
        }
        for (uint32_t k = 0; k < W; ++k) channel[k] = row[i + Z * k];
        return;
    }
    switch (Z) {
        case 1: gatherChannel<1, 2>(channel, row, i, W, tier); return;
        case 2: gatherChannel<2, 2>(channel, row, i, W, tier); return;
        case 3: gatherChannel<3, 2>(channel, row, i, W, tier); return;
        case 4: gatherChannel<4, 2>(channel, row, i, W, tier); return;
        default: break;
    }
    for (uint32_t k = 0; k < W; ++k) {
        uint16_t v = 0;
        std::memcpy(&v, row + 2 * (i + Z * k), 2);
        storeSample(channel + 2 * k, v);
    }
}

}  // namespace
