// Binary PNM: PGM (P5, one channel), PPM (P6, three) and PAM (P7, one to four
// channels: GRAYSCALE, GRAYSCALE_ALPHA, RGB, RGB_ALPHA). Samples are one byte
// when MAXVAL is at most 255 and two bytes, most significant first, above it.
// Rows run from the top of the picture down, with no padding.
#pragma once

#include <cstdint>
#include <string>

#include "file_kinds.h"
#include "host_sample_conversion.h"

struct PnmHeader {
    FileKind kind = FileKind::Unknown;  // Pgm, Ppm or Pam
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;     // channels in the file, 1 to 4
    uint32_t maxval = 0;   // 1 to 65535
    uint64_t dataOffset = 0;

    // In the file, and as the tool reads them: one byte up to MAXVAL 255,
    // two above it.
    uint32_t bytesPerSample() const { return maxval > 255 ? 2 : 1; }
    uint64_t rowBytes() const {
        return uint64_t(width) * uint64_t(depth) * bytesPerSample();
    }
};

// Reads and checks the header of the binary PNM file open on fd, from offset
// 0 whatever the descriptor's position (which it leaves alone); throws
// ToolError naming `name` when it is not one this tool reads. Comments may be
// of any length: they are read past, not held. dataOffset is the offset of
// the first sample.
PnmHeader pnmReadHeader(int fd, const std::string& name);

// The header that pnmReadHeader accepts for an image of `layout`: MAXVAL 255
// for one-byte samples and 65535 for two-byte ones; `kind` Pgm (1 channel),
// Ppm (3) or Pam (1 to 4, TUPLTYPE GRAYSCALE, GRAYSCALE_ALPHA, RGB or
// RGB_ALPHA).
std::string pnmHeaderText(FileKind kind, int32_t width, int32_t height, const HostPixelLayout& layout);
