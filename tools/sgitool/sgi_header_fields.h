// The header fields that neither information query reports, read from the
// file's first 512 bytes for `sgitool info`: DIMENSION, COLORMAP and
// IMAGENAME. (Sizes, channels, sample size, storage and PIXMIN/PIXMAX come
// from the module's queries.)
#pragma once

#include <cstdint>
#include <string>

struct SgiHeaderFields {
    uint32_t dimension = 0;
    uint32_t colourMap = 0;  // the whole 32-bit COLORMAP
    std::string imageName;   // IMAGENAME up to its first zero byte, at most 79 bytes
};

// False when the 512 bytes cannot be read.
bool sgiReadHeaderFields(const std::string& path, SgiHeaderFields* fields);

// The kind of colour map that the low byte of COLORMAP names (the only byte
// the filter examines): "normal", "dithered", "screen" or "colormap".
const char* sgiColourMapKind(uint32_t colourMap);
