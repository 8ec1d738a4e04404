// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Rows of any PNM file read front to back from an input stream: the plain
// formats (P1, P2, P3, samples as decimal numbers), binary PBM (P4, eight
// pixels a byte) and the binary formats from a pipe. Rows are decoded in
// order as they are asked for, and delivered as the tool's bitmaps hold them:
// samples at their own size (one byte up to MAXVAL 255, two in the machine's
// order above it) scaled to that size's full range by round(v × 255 / MAXVAL)
// or round(v × 65535 / MAXVAL), PBM black (1) as 0 and white as 255, one
// channel per sample of the tuple. A row before the one last served
// means reading again from the first sample, which a seekable input allows
// (a save makes one pass per output channel) and a pipe does not.
//
// In the plain formats white space separates the samples, but P1's may also
// stand side by side ("0110"); a comment, '#' to the end of the line, may
// stand wherever white space may, as in the header. A sample above MAXVAL
// counts as MAXVAL, as in the binary formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_save_conversions.h"
#include "pnm_format.h"
#include "pnm_image_source.h"

class InputStream;

class PnmStreamRowSource : public PnmImageSource {
public:
    // `in` is at the first sample (dataOffset), as the header reader left
    // it, and stays the caller's for the source's lifetime.
    PnmStreamRowSource(InputStream& in, const PnmHeader& header);
    const uint8_t* row(int32_t index) override;
    std::string errorText() const override { return failure_; }

private:
    // Decodes the next row of the file into row_; false with failure_ set.
    bool decodeNext();
    bool decodePlain();
    bool decodeBinary();
    // The next plain sample (a digit alone in P1); false at a bad byte or the end.
    bool plainSample(uint32_t* value);

    InputStream& in_;
    int32_t next_ = 0;  // the row that decodeNext() decodes
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> row_;
    std::string failure_;
};
