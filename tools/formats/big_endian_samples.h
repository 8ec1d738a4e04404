// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Two-byte samples between a file's order (most significant byte first, as
// PNM stores them) and the machine's (as the tool's rows hold them). The
// conversion is its own inverse: on a little-endian machine the two bytes of
// each sample change places, on a big-endian one they are copied.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// `samples` two-byte samples from `in` to `out` (which may not overlap).
inline void swapBigEndianSamples(const uint8_t* in, uint8_t* out, size_t samples) {
    if constexpr (std::endian::native == std::endian::big) {
        std::memcpy(out, in, 2 * samples);
        return;
    }
    // Rows pass through here once per pass of a save, so this is on the hot
    // path of 16-bit conversions: eight samples a step where SSE2 is there
    // (every x86-64 processor), four in a 64-bit word otherwise.
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 8 <= samples; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
        const __m128i swapped = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), swapped);
    }
#endif
    for (; k + 4 <= samples; k += 4) {
        uint64_t w;
        std::memcpy(&w, in + 2 * k, 8);
        w = ((w & 0x00FF00FF00FF00FFull) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFull);
        std::memcpy(out + 2 * k, &w, 8);
    }
    for (; k < samples; ++k) {
        out[2 * k] = in[2 * k + 1];
        out[2 * k + 1] = in[2 * k];
    }
}
