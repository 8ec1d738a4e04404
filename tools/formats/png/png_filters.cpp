// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_filters.h"

#include <cstring>

// Each filter depends only on the unfiltered bytes, so every loop below runs
// over independent bytes and vectorises; the first pixel, which has no left
// neighbour, is done apart so that the main loops need no test.

namespace {

// A filtered byte read as a signed number: its magnitude.
inline uint32_t magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

uint32_t costOf(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += magnitude(p[i]);
    return sum;
}

void filterSub(const uint8_t* row, size_t n, size_t bpp, uint8_t* out) {
    for (size_t i = 0; i < bpp && i < n; ++i) out[i] = row[i];
    for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
}

void filterUp(const uint8_t* row, const uint8_t* above, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
}

void filterAverage(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* out) {
    for (size_t i = 0; i < bpp && i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
    for (size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - ((unsigned{row[i - bpp]} + unsigned{above[i]}) >> 1));
    }
}

// The Paeth predictor in 16-bit arithmetic: of left (a), above (b) and upper
// left (c), the one nearest to a + b - c, preferring a, then b.
inline uint8_t paeth(int16_t a, int16_t b, int16_t c) {
    const int16_t pa = static_cast<int16_t>(b > c ? b - c : c - b);
    const int16_t pb = static_cast<int16_t>(a > c ? a - c : c - a);
    const int16_t sum = static_cast<int16_t>(a + b - 2 * c);
    const int16_t pc = static_cast<int16_t>(sum < 0 ? -sum : sum);
    const int16_t chosen = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    return static_cast<uint8_t>(chosen);
}

void filterPaeth(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* out) {
    // With no left neighbour the predictor is the byte above.
    for (size_t i = 0; i < bpp && i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
    for (size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
    }
}

}  // namespace

void pngFilterRow(const uint8_t* row, const uint8_t* above, size_t rowBytes, size_t pixelBytes,
                  PngFilterScratch* scratch, uint8_t* out) {
    const size_t n = rowBytes;
    uint8_t* sub = scratch->bytes.get();
    uint8_t* up = sub + n;
    uint8_t* average = up + n;
    uint8_t* paethRow = average + n;

    uint8_t best = PNG_FILTER_TYPE_NONE;
    const uint8_t* bestBytes = row;
    uint32_t bestCost = costOf(row, n);
    auto consider = [&](uint8_t type, const uint8_t* bytes) {
        const uint32_t cost = costOf(bytes, n);
        if (cost < bestCost) {
            bestCost = cost;
            best = type;
            bestBytes = bytes;
        }
    };
    filterSub(row, n, pixelBytes, sub);
    consider(PNG_FILTER_TYPE_SUB, sub);
    if (above != nullptr) {
        // Against a row of zeros, Up is None and Paeth is Sub; Average still
        // differs (half the left neighbour).
        filterUp(row, above, n, up);
        consider(PNG_FILTER_TYPE_UP, up);
        filterAverage(row, above, n, pixelBytes, average);
        consider(PNG_FILTER_TYPE_AVERAGE, average);
        filterPaeth(row, above, n, pixelBytes, paethRow);
        consider(PNG_FILTER_TYPE_PAETH, paethRow);
    } else {
        // Average with nothing above: the left neighbour halved.
        for (size_t i = 0; i < pixelBytes && i < n; ++i) average[i] = row[i];
        for (size_t i = pixelBytes; i < n; ++i) average[i] = static_cast<uint8_t>(row[i] - (row[i - pixelBytes] >> 1));
        consider(PNG_FILTER_TYPE_AVERAGE, average);
    }
    out[0] = best;
    std::memcpy(out + 1, bestBytes, n);
}
