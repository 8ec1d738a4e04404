// Reads a PNG file whole into a top-down HostBitmap at its own sample size:
// 16-bit samples stay 16-bit (in the machine's order), grey with alpha stays
// two channels; palette images become RGB (RGBA with transparency), grey
// below 8 bits is widened to 8, a transparent colour becomes an alpha
// channel, and interlaced images are de-interlaced. PNG rows are filtered
// against the row above and may be interlaced, so the image cannot be served
// row by row to a save that makes several passes; it is held in memory,
// within a limit.
#pragma once

#include <cstdint>
#include <string>

#include "host_bitmap.h"

// Throws ToolError naming `path` when the file cannot be read or decoded, or
// when its bitmap would need more than limitBytes (checked from the PNG's
// header, before the bitmap is allocated).
void pngReadImage(const std::string& path, uint64_t limitBytes, HostBitmap* bitmap);
