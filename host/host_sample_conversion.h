// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Conversion of pixel rows between the host's sample layouts: 1 (grey),
// 2 (grey with alpha), 3 (RGB) or 4 (RGBA) channels of one- or two-byte
// samples, two-byte samples in the machine's order.
//
// Channels, at one sample size (as host_pixel_conversion.h does for 8 bits):
//   grey -> colour   the grey value is replicated into red, green and blue
//   colour -> grey   BT.601 luma in integers, (299 R + 587 G + 114 B + 500) / 1000
//   no alpha -> alpha  opaque: 255, or 65535 for two-byte samples
//   alpha -> no alpha  dropped, colour kept as it is (not blended)
// Sample size:
//   8 -> 16 bits     v × 257, so that 255 becomes 65535
//   16 -> 8 bits     (v + 128) / 257, the rounding the 8-bit loads use
// Narrowing comes before the channels are converted and widening after, so
// that whatever is computed at 8 bits is computed as an all-8-bit host would.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostPixelLayout {
    int32_t channels = 0;        // 1 to 4
    int32_t bytesPerSample = 1;  // 1 or 2

    bool operator==(const HostPixelLayout&) const = default;
};

bool hostLayoutValid(const HostPixelLayout& layout);
// width × channels × bytesPerSample.
size_t hostLayoutRowBytes(const HostPixelLayout& layout, int32_t width);

inline uint16_t hostSampleTo8(uint32_t v) { return static_cast<uint16_t>((v + 128) / 257); }

// Converts `width` pixels of layout `from` at src into layout `to` at dst.
// src and dst must not overlap unless the layouts are equal and src == dst.
// Returns false for a layout that is not valid.
bool hostConvertSamples(const uint8_t* src, const HostPixelLayout& from, uint8_t* dst,
                        const HostPixelLayout& to, int32_t width);
