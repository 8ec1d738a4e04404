#include "png_unfilter.h"

#include <cstdlib>
#include <cstring>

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

template <size_t P>
bool unfilter(uint8_t type, const uint8_t* in, const uint8_t* up, size_t n, uint8_t* out) {
    switch (type) {
    case 0:
        std::memcpy(out, in, n);
        return true;
    case 1:
        unfilterSub<P>(in, n, out);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + up[i]);
        return true;
    case 3:
        unfilterAverage<P>(in, up, n, out);
        return true;
    case 4:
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
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        to[i] = from[i + 1];
        to[i + 1] = from[i];
    }
}
