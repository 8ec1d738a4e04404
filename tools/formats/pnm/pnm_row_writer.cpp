// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "pnm_row_writer.h"

#include "big_endian_samples.h"

// Sends the header on construction, then rows in call order, through one buffered output; one-byte
// rows pass unchanged, two-byte rows by way of a reused buffer in file order.
PnmRowWriter::PnmRowWriter(int fd, FileKind kind, int32_t width, int32_t height, const HostPixelLayout& layout)
    : out_(fd), rowBytes_(hostLayoutRowBytes(layout, width)), wide_(layout.bytesPerSample == 2) {
    const std::string header = pnmHeaderText(kind, width, height, layout);
    out_.write(header.data(), header.size());
    if (wide_) bigEndian_.resize(rowBytes_);
}

bool PnmRowWriter::writeRow(const uint8_t* pixels) {
    if (!wide_) return out_.write(pixels, rowBytes_);
    // The swap counts samples, not bytes, hence the halving.
    swapBigEndianSamples(pixels, bigEndian_.data(), rowBytes_ / 2);
    return out_.write(bigEndian_.data(), rowBytes_);
}

bool PnmRowWriter::finish() { return out_.flush(); }
