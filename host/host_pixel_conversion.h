// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Conversion of pixel rows between the host's layouts: 1 (grey), 3 (RGB) and
// 4 (RGBA) one-byte channels.
//
//   grey -> colour   the grey value is replicated into red, green and blue
//   colour -> grey   BT.601 luma in integers: (299 R + 587 G + 114 B + 500) / 1000,
//                    which maps grey (R = G = B) onto itself and 255 onto 255
//   no alpha -> RGBA alpha 255 (opaque)
//   RGBA -> no alpha alpha dropped, colour kept as it is (not blended)
#pragma once

#include <cstdint>

// BT.601 luma of one pixel, rounded to nearest.
inline uint8_t hostLuma(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Converts `width` pixels of `from` channels at src into `to` channels at dst.
// Both counts are 1, 3 or 4; src and dst must not overlap unless the counts
// are equal and src == dst. Returns false for any other channel count.
bool hostConvertPixels(const uint8_t* src, int32_t from, uint8_t* dst, int32_t to, int32_t width);
