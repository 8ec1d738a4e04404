// Channel shuffles of the filter's source unit: a channel row spread into
// every nth byte of a pixel row (loading) and taken back out of a converted
// row (saving). Included by sgi.cpp alone; its definitions are the unit's own.
//
// Sixteen pixels at a time with byte shuffles where the processor has them
// (SSSE3), and on load thirty-two at a time where it has AVX2; elsewhere a
// byte at a time. The tier is asked once per operation.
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

// Byte shuffles for pixels of n = 3 or 4 channels, sixteen pixels (3 or 4
// vectors of 16 bytes) at a time. For channel i and vector k of the pixels:
// spread picks, for each pixel byte of channel i, its sample from a vector of
// 16 channel samples (0x80 gives 0 elsewhere); keep marks the bytes of the
// other channels; gather picks channel i's bytes out of pixel vector k into
// their sample positions.
struct ChannelShuffle {
    uint8_t spread[4][16];
    uint8_t keep[4][16];
    uint8_t gather[4][16];
};

constexpr ChannelShuffle makeChannelShuffle(uint32_t n, uint32_t i) {
    ChannelShuffle m{};
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t b = 0; b < 16; ++b) {
            const uint32_t q = 16 * k + b;  // pixel byte
            const bool mine = q % n == i;
            m.spread[k][b] = static_cast<uint8_t>(mine ? q / n : 0x80);
            m.keep[k][b] = mine ? 0x00 : 0xFF;
            const uint32_t from = n * b + i;  // pixel byte of sample b
            m.gather[k][b] = from / 16 == k ? static_cast<uint8_t>(from % 16) : 0x80;
        }
    }
    return m;
}

constexpr ChannelShuffle CHANNEL_SHUFFLES_3[3] = {makeChannelShuffle(3, 0), makeChannelShuffle(3, 1),
                                                  makeChannelShuffle(3, 2)};
constexpr ChannelShuffle CHANNEL_SHUFFLES_4[4] = {makeChannelShuffle(4, 0), makeChannelShuffle(4, 1),
                                                  makeChannelShuffle(4, 2), makeChannelShuffle(4, 3)};

// The same spread for thirty-two pixels, n vectors of 32 bytes. A 32-byte
// shuffle picks within each 16-byte half, so each half of output vector k
// reads one window of 16 samples: samples 0-15 or 16-31 of the 32. The
// lower half of vector k covers pixel bytes 32k to 32k + 15; for n = 3 and 4
// the samples that a half needs never straddle the two windows.
struct WideChannelShuffle {
    uint8_t spread[4][32];
    uint8_t keep[4][32];
};

constexpr uint32_t wideWindow(uint32_t n, uint32_t half) { return (16 * half / n) / 16 * 16; }

constexpr WideChannelShuffle makeWideChannelShuffle(uint32_t n, uint32_t i) {
    WideChannelShuffle m{};
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t b = 0; b < 32; ++b) {
            const uint32_t q = 32 * k + b;  // pixel byte
            const bool mine = q % n == i;
            m.spread[k][b] = static_cast<uint8_t>(mine ? q / n - wideWindow(n, q / 16) : 0x80);
            m.keep[k][b] = mine ? 0x00 : 0xFF;
        }
    }
    return m;
}

// Every index lies inside its half's window.
constexpr bool wideShuffleFits(uint32_t n) {
    for (uint32_t q = 0; q < 32 * n; ++q) {
        if (q / n < wideWindow(n, q / 16) || q / n >= wideWindow(n, q / 16) + 16) return false;
    }
    return true;
}
static_assert(wideShuffleFits(3) && wideShuffleFits(4));
// The windows the spreads below are written for: for 3 channels the halves
// of vector 0 read samples 0-15, vector 1 samples 0-15 and 16-31, vector 2
// samples 16-31; for 4 channels vectors 0 and 1 read 0-15, 2 and 3 read 16-31.
static_assert(wideWindow(3, 1) == 0 && wideWindow(3, 2) == 0 && wideWindow(3, 3) == 16 && wideWindow(3, 4) == 16);
static_assert(wideWindow(4, 3) == 0 && wideWindow(4, 4) == 16);

constexpr WideChannelShuffle WIDE_CHANNEL_SHUFFLES_3[3] = {
    makeWideChannelShuffle(3, 0), makeWideChannelShuffle(3, 1), makeWideChannelShuffle(3, 2)};
constexpr WideChannelShuffle WIDE_CHANNEL_SHUFFLES_4[4] = {
    makeWideChannelShuffle(4, 0), makeWideChannelShuffle(4, 1), makeWideChannelShuffle(4, 2),
    makeWideChannelShuffle(4, 3)};

// The tier that the processor and the system run.

#if defined(SGI_BYTE_SHUFFLES)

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

// Channel i of the pixel row from the channel row: the first W - W % 16
// pixels; returns how many were done. With fresh set, the bytes of the other
// channels need not be kept (they are written after this one).
template <uint32_t N>
__attribute__((target("ssse3"))) uint32_t spreadVectors(uint8_t* pixelRow, const uint8_t* channel,
                                                        const ChannelShuffle& m, uint32_t W,
                                                        bool fresh) {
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
        for (; j + 16 <= W; j += 16) {
            const __m128i samples = loadVector(channel + j);
            uint8_t* p = pixelRow + N * j;
            storeVector(p, _mm_shuffle_epi8(samples, spread0));
            storeVector(p + 16, _mm_shuffle_epi8(samples, spread1));
            storeVector(p + 32, _mm_shuffle_epi8(samples, spread2));
            if (N == 4) storeVector(p + 48, _mm_shuffle_epi8(samples, spread3));
        }
        return j;
    }
    for (; j + 16 <= W; j += 16) {
        const __m128i samples = loadVector(channel + j);
        uint8_t* p = pixelRow + N * j;
        storeVector(p, _mm_or_si128(_mm_and_si128(loadVector(p), keep0), _mm_shuffle_epi8(samples, spread0)));
        storeVector(p + 16, _mm_or_si128(_mm_and_si128(loadVector(p + 16), keep1), _mm_shuffle_epi8(samples, spread1)));
        storeVector(p + 32, _mm_or_si128(_mm_and_si128(loadVector(p + 32), keep2), _mm_shuffle_epi8(samples, spread2)));
        if (N == 4) {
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

// spreadVectors for 32 pixels a step: the first W - W % 32 pixels.
template <uint32_t N>
__attribute__((target("avx2"))) uint32_t spreadWide(uint8_t* pixelRow, const uint8_t* channel,
                                                    const WideChannelShuffle& m, uint32_t W, bool fresh) {
    const __m256i spread0 = loadWide(m.spread[0]);
    const __m256i spread1 = loadWide(m.spread[1]);
    const __m256i spread2 = loadWide(m.spread[2]);
    const __m256i spread3 = loadWide(m.spread[3]);
    const __m256i keep0 = loadWide(m.keep[0]);
    const __m256i keep1 = loadWide(m.keep[1]);
    const __m256i keep2 = loadWide(m.keep[2]);
    const __m256i keep3 = loadWide(m.keep[3]);
    uint32_t j = 0;
    for (; j + 32 <= W; j += 32) {
        const __m256i samples = loadWide(channel + j);
        const __m256i low = _mm256_permute2x128_si256(samples, samples, 0x00);   // 0-15 twice
        const __m256i high = _mm256_permute2x128_si256(samples, samples, 0x11);  // 16-31 twice
        __m256i v0, v1, v2, v3;
        if (N == 3) {
            v0 = _mm256_shuffle_epi8(low, spread0);
            v1 = _mm256_shuffle_epi8(samples, spread1);
            v2 = _mm256_shuffle_epi8(high, spread2);
            v3 = v2;
        } else {
            v0 = _mm256_shuffle_epi8(low, spread0);
            v1 = _mm256_shuffle_epi8(low, spread1);
            v2 = _mm256_shuffle_epi8(high, spread2);
            v3 = _mm256_shuffle_epi8(high, spread3);
        }
        uint8_t* p = pixelRow + N * j;
        if (!fresh) {
            v0 = _mm256_or_si256(_mm256_and_si256(loadWide(p), keep0), v0);
            v1 = _mm256_or_si256(_mm256_and_si256(loadWide(p + 32), keep1), v1);
            v2 = _mm256_or_si256(_mm256_and_si256(loadWide(p + 64), keep2), v2);
            if (N == 4) v3 = _mm256_or_si256(_mm256_and_si256(loadWide(p + 96), keep3), v3);
        }
        storeWide(p, v0);
        storeWide(p + 32, v1);
        storeWide(p + 64, v2);
        if (N == 4) storeWide(p + 96, v3);
    }
    return j;
}

// Channel i of the converted row into the channel row, likewise.
template <uint32_t N>
__attribute__((target("ssse3"))) uint32_t gatherVectors(uint8_t* channel, const uint8_t* row,
                                                        const ChannelShuffle& m, uint32_t W) {
    const __m128i gather0 = loadVector(m.gather[0]);
    const __m128i gather1 = loadVector(m.gather[1]);
    const __m128i gather2 = loadVector(m.gather[2]);
    const __m128i gather3 = loadVector(m.gather[3]);
    uint32_t j = 0;
    for (; j + 16 <= W; j += 16) {
        const uint8_t* p = row + N * j;
        __m128i samples = _mm_or_si128(_mm_shuffle_epi8(loadVector(p), gather0),
                                       _mm_shuffle_epi8(loadVector(p + 16), gather1));
        samples = _mm_or_si128(samples, _mm_shuffle_epi8(loadVector(p + 32), gather2));
        if (N == 4) samples = _mm_or_si128(samples, _mm_shuffle_epi8(loadVector(p + 48), gather3));
        storeVector(channel + j, samples);
    }
    return j;
}

#else

SgiShuffleTier shuffleTierOfProcessor() { return SgiShuffleTier::Scalar; }

template <uint32_t N>
uint32_t spreadVectors(uint8_t*, const uint8_t*, const ChannelShuffle&, uint32_t, bool) {
    return 0;
}

template <uint32_t N>
uint32_t spreadWide(uint8_t*, const uint8_t*, const WideChannelShuffle&, uint32_t, bool) {
    return 0;
}

template <uint32_t N>
uint32_t gatherVectors(uint8_t*, const uint8_t*, const ChannelShuffle&, uint32_t) {
    return 0;
}

#endif

// Channel i of the pixel row of N channels from the channel row: 32 pixels a
// step, then 16, then one, as far as the processor allows.
template <uint32_t N>
void spreadChannel(uint8_t* pixelRow, const uint8_t* channel, uint32_t i, uint32_t W, SgiShuffleTier tier,
                   const WideChannelShuffle* wide, const ChannelShuffle* narrow) {
    uint32_t j = 0;
    if (tier == SgiShuffleTier::Avx2) j = spreadWide<N>(pixelRow, channel, wide[i], W, i == 0);
    if (tier != SgiShuffleTier::Scalar) {
        j += spreadVectors<N>(pixelRow + N * j, channel + j, narrow[i], W - j, i == 0);
    }
    for (; j < W; ++j) pixelRow[i + N * j] = channel[j];
}

// Channel i of the pixel row of n channels is the channel row of W bytes.
// Channels come in order for each row, so channel 0 may clear the others.
void interleave(uint8_t* pixelRow, const uint8_t* channel, uint32_t i, uint32_t n, uint32_t W,
                SgiShuffleTier tier) {
    uint32_t j = 0;
    switch (n) {
        case 1:
            std::memcpy(pixelRow, channel, W);
            break;
        case 3:
            spreadChannel<3>(pixelRow, channel, i, W, tier, WIDE_CHANNEL_SHUFFLES_3, CHANNEL_SHUFFLES_3);
            break;
        case 4:
            spreadChannel<4>(pixelRow, channel, i, W, tier, WIDE_CHANNEL_SHUFFLES_4, CHANNEL_SHUFFLES_4);
            break;
        default:
            for (; j < W; ++j) pixelRow[i + n * j] = channel[j];
            break;
    }
}

// Channel i of a converted row of Z channels, as a channel row of W bytes.
void extractChannel(uint8_t* channel, const uint8_t* row, uint32_t i, uint32_t Z, uint32_t W,
                    SgiShuffleTier tier) {
    uint32_t k = 0;
    switch (Z) {
        case 3:
            if (tier != SgiShuffleTier::Scalar) k = gatherVectors<3>(channel, row, CHANNEL_SHUFFLES_3[i], W);
            for (; k < W; ++k) channel[k] = row[i + 3 * k];
            break;
        case 4:
            if (tier != SgiShuffleTier::Scalar) k = gatherVectors<4>(channel, row, CHANNEL_SHUFFLES_4[i], W);
            for (; k < W; ++k) channel[k] = row[i + 4 * k];
            break;
        default:
            for (; k < W; ++k) channel[k] = row[i + Z * k];
            break;
    }
}

}  // namespace
