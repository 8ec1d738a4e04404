// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_unfilter.h"

#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

inline uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// The first pixel has nothing to its left: Sub and Paeth take it as zeros,
// which leaves Sub a copy, Average half of the row above and Paeth the row
// above itself.
template <size_t P>
void unfilterSub(const uint8_t* in, size_t n, uint8_t* out) {
    for (size_t i = 0; i < P && i < n; ++i) out[i] = in[i];
    for (size_t i = P; i + P <= n; i += P) {
        for (size_t k = 0; k < P; ++k) out[i + k] = static_cast<uint8_t>(in[i + k] + out[i + k - P]);
    }
}

template <size_t P>
void unfilterAverage(const uint8_t* in, const uint8_t* up, size_t n, uint8_t* out) {
    for (size_t i = 0; i < P && i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + (up[i] >> 1));
    for (size_t i = P; i + P <= n; i += P) {
        for (size_t k = 0; k < P; ++k) {
            out[i + k] = static_cast<uint8_t>(in[i + k] + ((out[i + k - P] + up[i + k]) >> 1));
        }
    }
}

template <size_t P>
void unfilterPaeth(const uint8_t* in, const uint8_t* up, size_t n, uint8_t* out) {
    for (size_t i = 0; i < P && i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + up[i]);
    for (size_t i = P; i + P <= n; i += P) {
        for (size_t k = 0; k < P; ++k) {
            out[i + k] = static_cast<uint8_t>(in[i + k] + paeth(out[i + k - P], up[i + k], up[i + k - P]));
        }
    }
}

#ifdef __SSE2__
// Pixels of 3 to 8 bytes, one at a time in 16-bit lanes: the filters that
// depend on the pixel to the left cannot go faster than a pixel a step, but
// the bytes of one pixel can all go at once.
// A pixel is moved in a 4- or 8-byte word, spilling into the next pixel's
// bytes, which the next step writes over; the row's last pixel, which has
// no next one, is moved in exactly its own bytes.
template <size_t P>
constexpr size_t WORD = P <= 4 ? 4 : 8;

template <size_t P, bool Exact>
inline __m128i loadPixel(const uint8_t* p) {
    __m128i v;
    if (Exact && P != WORD<P>) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, p, P);
        v = _mm_cvtsi64_si128(static_cast<long long>(bytes));
    } else if (WORD<P> == 4) {
        int32_t bytes;
        std::memcpy(&bytes, p, 4);
        v = _mm_cvtsi32_si128(bytes);
    } else {
        v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

template <size_t P, bool Exact>
inline void storePixel(__m128i v, uint8_t* p) {
    const __m128i packed = _mm_packus_epi16(v, v);
    if (Exact && P != WORD<P>) {
        const uint64_t bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(packed));
        std::memcpy(p, &bytes, P);
    } else if (WORD<P> == 4) {
        const int32_t bytes = _mm_cvtsi128_si32(packed);
        std::memcpy(p, &bytes, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    }
}

inline __m128i absolute(__m128i v) {
    const __m128i negative = _mm_srai_epi16(v, 15);
    return _mm_sub_epi16(_mm_xor_si128(v, negative), negative);
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Each filter as one step on a pixel: x its filtered bytes, a the pixel to
// the left, b the one above, c the one above to the left, all unfiltered.
struct PaethStep {
    static __m128i apply(__m128i x, __m128i a, __m128i b, __m128i c) {
        const __m128i pa = absolute(_mm_sub_epi16(b, c));
        const __m128i pb = absolute(_mm_sub_epi16(a, c));
        const __m128i pc = absolute(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i predictor =
            select(_mm_cmpeq_epi16(pa, smallest), a, select(_mm_cmpeq_epi16(pb, smallest), b, c));
        return _mm_and_si128(_mm_add_epi16(x, predictor), _mm_set1_epi16(0xFF));
    }
};

struct AverageStep {
    static __m128i apply(__m128i x, __m128i a, __m128i b, __m128i) {
        return _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), _mm_set1_epi16(0xFF));
    }
};

struct SubStep {
    static __m128i apply(__m128i x, __m128i a, __m128i, __m128i) {
        return _mm_and_si128(_mm_add_epi16(x, a), _mm_set1_epi16(0xFF));
    }
};

template <size_t P, typename Step>
void unfilterWide(const uint8_t* in, const uint8_t* up, size_t n, uint8_t* out) {
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    size_t i = 0;
    for (; i + WORD<P> <= n && i + P < n; i += P) {
        const __m128i b = loadPixel<P, false>(up + i);
        a = Step::apply(loadPixel<P, false>(in + i), a, b, c);
        storePixel<P, false>(a, out + i);
        c = b;
    }
    for (; i + P <= n; i += P) {
        const __m128i b = loadPixel<P, true>(up + i);
        a = Step::apply(loadPixel<P, true>(in + i), a, b, c);
        storePixel<P, true>(a, out + i);
        c = b;
    }
}
#endif

template <size_t P>
bool unfilter(uint8_t type, const uint8_t* in, const uint8_t* up, size_t n, uint8_t* out) {
    switch (type) {
    case 0:
        std::memcpy(out, in, n);
        return true;
    case 1:
#ifdef __SSE2__
        if (P >= 3) {
            unfilterWide<P, SubStep>(in, in, n, out);
            return true;
        }
#endif
        unfilterSub<P>(in, n, out);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + up[i]);
        return true;
    case 3:
#ifdef __SSE2__
        if (P >= 3) {
            unfilterWide<P, AverageStep>(in, up, n, out);
            return true;
        }
#endif
        unfilterAverage<P>(in, up, n, out);
        return true;
    case 4:
#ifdef __SSE2__
        if (P >= 3) {
            unfilterWide<P, PaethStep>(in, up, n, out);
            return true;
        }
#endif
        unfilterPaeth<P>(in, up, n, out);
        return true;
    default:
        return false;
    }
}

}  // namespace

bool pngUnfilterRow(uint8_t filterType, const uint8_t* filtered, const uint8_t* above, size_t rowBytes,
                    size_t pixelBytes, uint8_t* out) {
    switch (pixelBytes) {
    case 1: return unfilter<1>(filterType, filtered, above, rowBytes, out);
    case 2: return unfilter<2>(filterType, filtered, above, rowBytes, out);
    case 3: return unfilter<3>(filterType, filtered, above, rowBytes, out);
    case 4: return unfilter<4>(filterType, filtered, above, rowBytes, out);
    case 6: return unfilter<6>(filterType, filtered, above, rowBytes, out);
    default: return unfilter<8>(filterType, filtered, above, rowBytes, out);
    }
}

void pngCopyWideSamples(const uint8_t* from, size_t bytes, uint8_t* to) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    std::memcpy(to, from, bytes);
    return;
#endif
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
    for (; i + 1 < bytes; i += 2) {
        to[i] = from[i + 1];
        to[i + 1] = from[i];
    }
}
