// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Reads a PNG file whole into a top-down HostBitmap at its own sample size:
// 16-bit samples stay 16-bit (in the machine's order), grey with alpha stays
// two channels; palette images become RGB (RGBA with transparency), grey
// below 8 bits is widened to 8, a transparent colour becomes an alpha
// channel, and interlaced images are de-interlaced. PNG rows are filtered
// against the row above and may be interlaced, so the image cannot be served
// row by row to a save that makes several passes; it is held in memory,
// within a limit.
//
// The limit covers everything the read allocates: the bitmap, its row
// pointers and the decoder's own blocks (its state, row buffers, the
// inflater, ancillary chunk data). A chunk whose length claims more than the
// file holds is found as the chunk's header is read, so a small file cannot
// make the decoder allocate for data that is not there.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>

#include "host_bitmap.h"

// Called once the header is read, before anything is sized from it, with the
// picture's width, height and the bitmap's channels (1 to 4); throws
// ToolError to refuse an image that the conversion cannot take (an SGI
// output holds at most 65535 x 65535).
using PngHeaderCheck = std::function<void(int32_t width, int32_t height, int32_t channels)>;

// The bytes of a PNG, front to back, for pngReadStream. Its calls come from
// inside the decoder's C code, so they must not throw.
class PngByteSource {
public:
    virtual ~PngByteSource() = default;
    // Fills `data` with the next `size` bytes; false when fewer are left, or
    // on a read error, which endReached() tells apart.
    virtual bool read(uint8_t* data, size_t size) = 0;
    virtual bool endReached() const = 0;
    // The bytes the source holds in all; UINT64_MAX when it cannot tell (a pipe).
    virtual uint64_t size() const = 0;
};

// Reads the PNG of `source`, named `name` in messages. Throws ToolError
// naming it when it cannot be read or decoded, or when the read would need
// more than limitBytes; returns the most memory the read held at once, as
// counted against limitBytes.
uint64_t pngReadStream(PngByteSource& source, const std::string& name, uint64_t limitBytes,
                       const PngHeaderCheck& check, HostBitmap* bitmap);

// The same, every file through libpng: the reference the fast reader's
// verdicts and samples are held to (fuzz_png_diff).
uint64_t pngReadStreamWithLibpng(PngByteSource& source, const std::string& name, uint64_t limitBytes,
                                 const PngHeaderCheck& check, HostBitmap* bitmap);
