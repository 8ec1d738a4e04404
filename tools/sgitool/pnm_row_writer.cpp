/*
 * Writes a PNM header on construction, then passes one-byte rows straight to a buffered output and
 * two-byte rows through a scratch row that puts the high byte first.
 */
#include "pnm_row_writer.h"

#include <cstring>

PnmRowWriter::PnmRowWriter(int fd, FileKind kind, int32_t width, int32_t height, const HostPixelLayout& layout)
    : out_(fd), rowBytes_(hostLayoutRowBytes(layout, width)), wide_(layout.bytesPerSample == 2) {
    const std::string header = pnmHeaderText(kind, width, height, layout);
    out_.write(header.data(), header.size());
    if (wide_) bigEndian_.resize(rowBytes_);
}

bool PnmRowWriter::writeRow(const uint8_t* pixels) {
    if (!wide_) return out_.write(pixels, rowBytes_);
    for (size_t k = 0; k < rowBytes_; k += 2) {
        uint16_t v;
        // Copied because pixels may not be aligned for uint16_t; 0x1234 becomes 0x12, 0x34 on any
        // machine.
        std::memcpy(&v, pixels + k, 2);
        bigEndian_[k] = static_cast<uint8_t>(v >> 8);
        bigEndian_[k + 1] = static_cast<uint8_t>(v);
    }
    return out_.write(bigEndian_.data(), rowBytes_);
}

bool PnmRowWriter::finish() { return out_.flush(); }
