// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "host_bitmap.h"

#include <new>

// Sizes a bitmap in 64-bit arithmetic, checks the size against the caller's limit and only then
// allocates. Both forms of hostBitmapCreate end in the one taking a layout, which relies on
// hostBitmapFits to reject negative sizes and on hostBitmapStride for the row padding.
uint64_t hostBitmapStride(int32_t width, int32_t channels, int32_t bytesPerSample) {
    // A negative value would turn into a huge one in the unsigned product below.
    if (width <= 0 || channels <= 0 || bytesPerSample <= 0) return 0;
    // Counted in bits and rounded up to whole words: 5 RGB pixels of one-byte samples are 120
    // bits, (120 + 31) / 32 = 4 words, so 16 bytes.
    return ((8 * uint64_t(bytesPerSample) * uint64_t(channels) * uint64_t(width) + 31) / 32) * 4;
}

uint64_t hostBitmapByteSize(int32_t width, int32_t height, int32_t channels, int32_t bytesPerSample) {
    if (height <= 0) return 0;
    return hostBitmapStride(width, channels, bytesPerSample) * uint64_t(height);
}

bool hostBitmapFits(int32_t width, int32_t height, const HostPixelLayout& layout, uint64_t limitBytes,
                    std::string* error) {
    // Zero width or height passes and needs 0 bytes.
    if (width < 0 || height < 0 || !hostLayoutValid(layout)) {
        *error = "bad bitmap size";
        return false;
    }
    const uint64_t bytes = hostBitmapByteSize(width, height, layout.channels, layout.bytesPerSample);
    if (bytes > limitBytes) {
        *error = "the image needs " + std::to_string(bytes) +
                 " bytes in memory, more than the limit of " + std::to_string(limitBytes) +
                 " (--max-memory)";
        return false;
    }
    return true;
}

bool hostBitmapCreate(HostBitmap* bitmap, int32_t width, int32_t height, int32_t channels,
                      bool bottomUp, uint64_t limitBytes, std::string* error) {
    return hostBitmapCreate(bitmap, width, height, HostPixelLayout{channels, 1}, bottomUp, limitBytes, error);
}

// Whatever the bitmap held is freed first, even if the new size is then refused. The new samples
// are not initialized, so rows must be written before they are read.
bool hostBitmapCreate(HostBitmap* bitmap, int32_t width, int32_t height, const HostPixelLayout& layout,
                      bool bottomUp, uint64_t limitBytes, std::string* error) {
    *bitmap = HostBitmap{};
    if (!hostBitmapFits(width, height, layout, limitBytes, error)) return false;
    const uint64_t bytes = hostBitmapByteSize(width, height, layout.channels, layout.bytesPerSample);
    // Matters where size_t is narrower than 64 bits: the cast below would cut the size short.
    if (bytes > SIZE_MAX) {
        *error = "out of memory";
        return false;
    }
    // A bitmap with no pixels still gets a block, so row() is always valid to form.
    bitmap->pixels.reset(new (std::nothrow) uint8_t[bytes == 0 ? 1 : static_cast<size_t>(bytes)]);
    if (!bitmap->pixels) {
        *error = "out of memory for a bitmap of " + std::to_string(bytes) + " bytes";
        return false;
    }
    // Set only once the block exists, so a failed call leaves a bitmap of size zero.
    bitmap->width = width;
    bitmap->height = height;
    bitmap->channels = layout.channels;
    bitmap->bytesPerSample = layout.bytesPerSample;
    bitmap->bottomUp = bottomUp;
    bitmap->stride = static_cast<size_t>(hostBitmapStride(width, layout.channels, layout.bytesPerSample));
    return true;
}
