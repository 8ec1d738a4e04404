#include "pnm_row_writer.h"

PnmRowWriter::PnmRowWriter(int fd, FileKind kind, int32_t width, int32_t height,
                           int32_t channels)
    : out_(fd), rowBytes_(static_cast<size_t>(width) * static_cast<size_t>(channels)) {
    const std::string header = pnmHeaderText(kind, width, height, channels);
    out_.write(header.data(), header.size());
}

bool PnmRowWriter::writeRow(const uint8_t* pixels) { return out_.write(pixels, rowBytes_); }

bool PnmRowWriter::finish() { return out_.flush(); }
