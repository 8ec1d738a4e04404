// Streams 8-bit rows into a PGM, PPM or PAM file.
#pragma once

#include <string>

#include "buffered_output.h"
#include "host_row_sink.h"
#include "pnm_format.h"

class PnmRowWriter : public HostRowWriter {
public:
    // Writes the header at once; kind Pgm needs 1 channel, Ppm 3, Pam 1, 3 or 4.
    PnmRowWriter(int fd, FileKind kind, int32_t width, int32_t height, int32_t channels);
    bool writeRow(const uint8_t* pixels) override;
    // Flushes; false on any failed write, with errorText() saying why.
    bool finish() override;
    std::string errorText() const override { return out_.errorText(); }

private:
    BufferedOutput out_;
    size_t rowBytes_;
};
