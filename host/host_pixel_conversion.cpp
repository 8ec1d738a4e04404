// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "host_pixel_conversion.h"

#include <cstddef>
#include <cstring>

namespace {

// One loop per pair of layouts, so the compiler sees fixed strides.
void greyToColour(const uint8_t* s, uint8_t* d, size_t n, bool alpha) {
    const size_t step = alpha ? 4 : 3;
    for (size_t j = 0; j < n; ++j, d += step) {
        d[0] = d[1] = d[2] = s[j];
        if (alpha) d[3] = 255;
    }
}

// The step is the source's channel count, 3 or 4, so the alpha of an RGBA pixel is passed over
// without being read.
void colourToGrey(const uint8_t* s, size_t step, uint8_t* d, size_t n) {
    for (size_t j = 0; j < n; ++j, s += step) d[j] = hostLuma(s[0], s[1], s[2]);
}

void rgbToRgba(const uint8_t* s, uint8_t* d, size_t n) {
    for (size_t j = 0; j < n; ++j, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
}

void rgbaToRgb(const uint8_t* s, uint8_t* d, size_t n) {
    for (size_t j = 0; j < n; ++j, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

// Two channels are refused here; hostConvertSamples sends grey with alpha to its own loop instead.
bool known(int32_t channels) { return channels == 1 || channels == 3 || channels == 4; }

}  // namespace

bool hostConvertPixels(const uint8_t* src, int32_t from, uint8_t* dst, int32_t to, int32_t width) {
    if (!known(from) || !known(to) || width < 0) return false;
    const auto n = static_cast<size_t>(width);
    if (from == to) {
        // A row converted in place is already right, and memcpy must not be given overlapping
        // ranges.
        if (src != dst) std::memcpy(dst, src, n * static_cast<size_t>(from));
    } else if (from == 1) {
        // The counts differ from here on, so a grey source leaves only 3 or 4 for the output, and
        // alpha is written just for 4.
        greyToColour(src, dst, n, to == 4);
    } else if (to == 1) {
        colourToGrey(src, static_cast<size_t>(from), dst, n);
    } else if (from == 3) {
        rgbToRgba(src, dst, n);
    } else {
        rgbaToRgb(src, dst, n);
    }
    return true;
}
