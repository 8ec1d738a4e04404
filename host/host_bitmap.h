// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The host's in-memory bitmap: 1 (grey), 2 (grey with alpha), 3 (RGB) or 4
// (RGBA) channels of one- or two-byte samples (two-byte samples in the
// machine's order), rows padded to whole 32-bit words as the kernel's bitmap
// descriptions count them, stored bottom row first or top row first. The four
// entry points take bitmaps of one-byte samples and 1, 3 or 4 channels only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "flt_records.h"
#include "host_sample_conversion.h"

// Orientation value of a bitmap whose row 0 is the top row of the picture; any
// value other than FLT_ORIENT_BOTTOM_UP means that to the filter.
constexpr int32_t HOST_ORIENT_TOP_DOWN = 0;

struct HostBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;        // 1 to 4
    int32_t bytesPerSample = 1;  // 1 or 2
    bool bottomUp = false;       // storage row 0 is the bottom row of the picture
    size_t stride = 0;      // bytes from one storage row to the next
    std::unique_ptr<uint8_t[]> pixels;

    // Storage row `index` (0 to height - 1), in the bitmap's own order.
    uint8_t* row(int32_t index) { return pixels.get() + stride * static_cast<size_t>(index); }
    const uint8_t* row(int32_t index) const {
        return pixels.get() + stride * static_cast<size_t>(index);
    }
    HostPixelLayout layout() const { return {channels, bytesPerSample}; }
    // The storage row that holds picture row `fromBottom` (0 is the bottom row).
    int32_t storageRowFromBottom(int32_t fromBottom) const {
        return bottomUp ? fromBottom : height - 1 - fromBottom;
    }
};

// Bytes of one row padded to 32-bit words:
// ((8 × bytesPerSample × channels × width + 31) / 32) × 4.
uint64_t hostBitmapStride(int32_t width, int32_t channels, int32_t bytesPerSample = 1);
// Bytes that a bitmap of this size needs: stride × height.
uint64_t hostBitmapByteSize(int32_t width, int32_t height, int32_t channels, int32_t bytesPerSample = 1);

// Whether a bitmap of this size fits in limitBytes; false with the limit's
// message in *error.
bool hostBitmapFits(int32_t width, int32_t height, const HostPixelLayout& layout, uint64_t limitBytes,
                    std::string* error);

// Makes an empty bitmap of the given size. A bitmap needing more than
// limitBytes is refused before anything is allocated, and so is a failed
// allocation; both give false with a message in *error. The channels-only
// form is of one-byte samples.
bool hostBitmapCreate(HostBitmap* bitmap, int32_t width, int32_t height, const HostPixelLayout& layout,
                      bool bottomUp, uint64_t limitBytes, std::string* error);
bool hostBitmapCreate(HostBitmap* bitmap, int32_t width, int32_t height, int32_t channels,
                      bool bottomUp, uint64_t limitBytes, std::string* error);
