// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "host_sample_conversion.h"

#include <cstring>

#include "host_pixel_conversion.h"

namespace {

// Two-byte samples go through memcpy because src is a plain byte pointer that need not be aligned
// for uint16_t; the value keeps the machine's byte order.
template <int32_t S>
uint32_t loadSample(const uint8_t* p) {
    if constexpr (S == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return *p;
    }
}

template <int32_t S>
void storeSample(uint8_t* p, uint32_t v) {
    if constexpr (S == 2) {
        const auto w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, 2);
    } else {
        *p = static_cast<uint8_t>(v);
    }
}

// Unlike hostLuma it keeps the full 32-bit result, since two-byte samples can exceed 255. The
// largest sum, 1000 × 65535 + 500 = 65535500, still fits uint32_t.
uint32_t luma(uint32_t r, uint32_t g, uint32_t b) { return (299 * r + 587 * g + 114 * b + 500) / 1000; }

// Pixel by pixel: the samples at the smaller of the two sizes, the channels
// converted there, then stored at the output's size.
template <int32_t FROM, int32_t TO>
void convertRow(const uint8_t* src, int32_t from, uint8_t* dst, int32_t to, size_t n) {
    // Opaque at the size the channels are converted at: a row going from one to two bytes starts
    // from 255, which the widening at the store turns into 65535.
    constexpr uint32_t OPAQUE = FROM == 2 && TO == 2 ? 65535 : 255;
    const auto inStep = static_cast<size_t>(from) * FROM;
    const auto outStep = static_cast<size_t>(to) * TO;
    const bool fromColour = from >= 3;
    const bool fromAlpha = from == 2 || from == 4;
    for (size_t j = 0; j < n; ++j, src += inStep, dst += outStep) {
        uint32_t v[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < from; ++k) {
            const uint32_t s = loadSample<FROM>(src + k * FROM);
            // Narrowed before luma is taken: 385 gives (385 + 128) / 257 = 1, and 386 gives 2.
            v[k] = FROM == 2 && TO == 1 ? hostSampleTo8(s) : s;
        }
        // Alpha is the last channel in both layouts that have it, v[1] for two channels and v[3]
        // for four.
        const uint32_t alpha = fromAlpha ? v[from - 1] : OPAQUE;
        uint32_t out[4] = {0, 0, 0, 0};
        switch (to) {
            case 1:
                out[0] = fromColour ? luma(v[0], v[1], v[2]) : v[0];
                break;
            case 2:
                out[0] = fromColour ? luma(v[0], v[1], v[2]) : v[0];
                out[1] = alpha;
                break;
            default:
                out[0] = v[0];
                // With two channels v[1] is alpha, not green, so the test is for colour rather
                // than for a channel count above 1.
                out[1] = fromColour ? v[1] : v[0];
                out[2] = fromColour ? v[2] : v[0];
                // Set for three channels too, where the store loop stops before it.
                out[3] = alpha;
                break;
        }
        for (int32_t k = 0; k < to; ++k) storeSample<TO>(dst + k * TO, FROM == 1 && TO == 2 ? out[k] * 257 : out[k]);
    }
}

}  // namespace

bool hostLayoutValid(const HostPixelLayout& layout) {
    return layout.channels >= 1 && layout.channels <= 4 &&
           (layout.bytesPerSample == 1 || layout.bytesPerSample == 2);
}

size_t hostLayoutRowBytes(const HostPixelLayout& layout, int32_t width) {
    // A negative width cast to size_t would become a huge count, so it is taken as an empty row.
    if (width <= 0) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(layout.channels) *
           static_cast<size_t>(layout.bytesPerSample);
}

bool hostConvertSamples(const uint8_t* src, const HostPixelLayout& from, uint8_t* dst,
                        const HostPixelLayout& to, int32_t width) {
    if (!hostLayoutValid(from) || !hostLayoutValid(to) || width < 0) return false;
    const auto n = static_cast<size_t>(width);
    if (from == to) {
        if (src != dst) std::memcpy(dst, src, hostLayoutRowBytes(from, width));
        return true;
    }
    // One-byte grey, RGB and RGBA have loops of their own.
    const bool classic = from.channels != 2 && to.channels != 2;
    if (from.bytesPerSample == 1 && to.bytesPerSample == 1 && classic) {
        return hostConvertPixels(src, from.channels, dst, to.channels, width);
    }
    if (from.bytesPerSample == 1) {
        if (to.bytesPerSample == 1) {
            // Reached only with two channels on one side, since the other one-byte pairs have
            // returned above.
            convertRow<1, 1>(src, from.channels, dst, to.channels, n);
        } else {
            convertRow<1, 2>(src, from.channels, dst, to.channels, n);
        }
    } else if (to.bytesPerSample == 1) {
        convertRow<2, 1>(src, from.channels, dst, to.channels, n);
    } else {
        convertRow<2, 2>(src, from.channels, dst, to.channels, n);
    }
    return true;
}
