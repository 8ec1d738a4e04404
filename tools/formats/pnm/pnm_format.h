// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// PNM: binary PGM (P5, one channel), PPM (P6, three) and PAM (P7, one to four
// channels: GRAYSCALE, GRAYSCALE_ALPHA, RGB, RGB_ALPHA), whose samples are
// one byte when MAXVAL is at most 255 and two bytes, most significant first,
// above it; the plain (text) PBM, PGM and PPM (P1, P2, P3), whose samples are
// decimal numbers; and binary PBM (P4), eight pixels a byte, the first in the
// most significant bit, each row starting on a new byte. In PBM a 1 is black
// and there is no MAXVAL. Rows run from the top of the picture down.
#pragma once

#include <cstdint>
#include <string>

#include "file_kind.h"
#include "host_sample_conversion.h"

class InputStream;

struct PnmHeader {
    FileKind kind = FileKind::Unknown;  // Pgm (P1, P2, P4, P5), Ppm (P3, P6) or Pam
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;     // channels in the file, 1 to 4
    uint32_t maxval = 0;   // 1 to 65535; 1 for PBM
    uint64_t dataOffset = 0;
    bool plain = false;    // P1, P2, P3: samples as decimal numbers
    bool bitmap = false;   // P1, P4: one bit a pixel, 1 black

    // In the file, and as the tool reads them: one byte up to MAXVAL 255,
    // two above it.
    uint32_t bytesPerSample() const { return maxval > 255 ? 2 : 1; }
    // Bytes of one row in the file; 0 for the plain formats, whose rows have
    // no fixed length.
    uint64_t rowBytes() const {
        if (plain) return 0;
        if (bitmap) return (uint64_t(width) + 7) / 8;
        return uint64_t(width) * uint64_t(depth) * bytesPerSample();
    }
    // Rows that can be served as they lie in the file: one byte a sample at
    // MAXVAL 255.
    bool direct() const { return !plain && !bitmap && maxval == 255; }
};

// Reads and checks the header of the PNM file open on fd, from offset 0
// whatever the descriptor's position (which it leaves alone); throws
// ToolError naming `name` when it is not one this tool reads. Comments may be
// of any length: they are read past, not held. dataOffset is the offset of
// the first sample.
PnmHeader pnmReadHeader(int fd, const std::string& name);
// The same from the stream's position, which is left at the first sample;
// dataOffset counts from the stream's start.
PnmHeader pnmReadHeader(InputStream& in);

// The header that pnmReadHeader accepts for an image of `layout`: MAXVAL 255
// for one-byte samples and 65535 for two-byte ones; `kind` Pgm (1 channel),
// Ppm (3) or Pam (1 to 4, TUPLTYPE GRAYSCALE, GRAYSCALE_ALPHA, RGB or
// RGB_ALPHA).
std::string pnmHeaderText(FileKind kind, int32_t width, int32_t height, const HostPixelLayout& layout);
