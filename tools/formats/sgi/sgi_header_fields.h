// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The 512-byte SGI header as the file holds it, read by the tool itself
// through sgi_format.h's offsets. The filter's information query describes
// a file in the 8-bit terms of the boundary; reports and checks need the
// fields themselves: bytes per sample, DIMENSION, PIXMIN and PIXMAX, the
// image name, the colour-map kind.
#pragma once

#include <cstdint>
#include <string>

struct SgiHeaderFields {
    uint32_t magic = 0;
    uint32_t storage = 0;
    uint32_t bytesPerSample = 0;  // BPC
    uint32_t dimension = 0;
    uint32_t width = 0;     // XSIZE
    uint32_t height = 0;    // YSIZE
    uint32_t channels = 0;  // ZSIZE
    uint32_t pixmin = 0;
    uint32_t pixmax = 0;
    uint32_t colormap = 0;  // the whole 32-bit field
    std::string imageName;  // IMAGENAME up to its zero (all 80 bytes when it has none)
};

// The fields of the 512 header bytes at `header`.
SgiHeaderFields sgiHeaderFields(const uint8_t* header);

// Why the filter refuses the 512 header bytes at `header`, in the words of
// its first fault (sgiHeaderFault), or "" when it accepts them: "STORAGE is
// 2 (0 or 1)".
std::string sgiHeaderRefusal(const uint8_t* header);

// The kind that a COLORMAP value names: "normal", "dithered", "screen" or
// "colormap"; "unknown" for any other value.
const char* sgiColormapKind(uint32_t colormap);

// The largest sample value that BPC bytes hold: 255 or 65535.
uint32_t sgiLargestSample(uint32_t bytesPerSample);
