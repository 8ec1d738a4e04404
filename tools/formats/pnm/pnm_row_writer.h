// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Streams rows into a PGM, PPM or PAM file: one-byte samples at MAXVAL 255,
// two-byte samples (in the machine's order in the rows) at MAXVAL 65535,
// most significant byte first in the file.
#pragma once

#include <string>
#include <vector>

#include "buffered_output.h"
#include "host_row_sink.h"
#include "pnm_format.h"

class PnmRowWriter : public HostRowWriter {
public:
    // Writes the header at once; kind Pgm needs 1 channel, Ppm 3, Pam 1 to 4.
    PnmRowWriter(int fd, FileKind kind, int32_t width, int32_t height, const HostPixelLayout& layout);
    bool writeRow(const uint8_t* pixels) override;
    // Flushes; false on any failed write, with errorText() saying why.
    bool finish() override;
    std::string errorText() const override { return out_.errorText(); }

private:
    BufferedOutput out_;
    size_t rowBytes_;
    bool wide_;
    std::vector<uint8_t> bigEndian_;  // a row of two-byte samples as the file stores it
};
