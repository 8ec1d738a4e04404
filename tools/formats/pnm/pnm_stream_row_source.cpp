// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "pnm_stream_row_source.h"

#include "input_stream.h"
#include "pnm_row_source.h"
#include "tool_error.h"

namespace {

// Serves the rows of a PNM stream in ascending order, decoding from in_ into the single buffer
// row_, which the next decoding overwrites. row() moves next_ forward until the row asked for is
// in the buffer, and decodeNext() picks the plain or the binary decoder. A failure stays in
// failure_ and refuses further rows until an earlier row is asked for and a seekable input goes
// back to dataOffset.
bool isWhite(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

PnmStreamRowSource::PnmStreamRowSource(InputStream& in, const PnmHeader& header)
    : PnmImageSource(header), in_(in),
      raw_(static_cast<size_t>(header.rowBytes())),
      row_(static_cast<size_t>(header.width) * static_cast<size_t>(header.depth) * header.bytesPerSample()) {}

const uint8_t* PnmStreamRowSource::row(int32_t index) {
    if (index < 0 || index >= header_.height) return nullptr;
    // The row last decoded is still in row_ and can be handed out again without reading. After a
    // failure the buffer may hold part of the next row, so this shortcut is closed.
    if (index == next_ - 1 && failure_.empty()) return row_.data();
    if (index < next_) {
        if (!in_.seekable()) {
            failure_ = "cannot read the rows again from a pipe";
            return nullptr;
        }
        in_.seek(header_.dataOffset);
        next_ = 0;
        failure_.clear();
    }
    if (!failure_.empty()) return nullptr;
    try {
        // Rows in between are decoded and dropped: with next_ at 2, asking for row 4 decodes 2, 3
        // and 4 and leaves next_ at 5.
        while (next_ <= index) {
            if (!decodeNext()) return nullptr;
            ++next_;
        }
    } catch (const ToolError& e) {
        failure_ = messageWithoutName(e, in_.name());  // a read error
        return nullptr;
    }
    return row_.data();
}

bool PnmStreamRowSource::decodeNext() {
    return header_.plain ? decodePlain() : decodeBinary();
}

bool PnmStreamRowSource::decodeBinary() {
    if (!in_.read(raw_.data(), raw_.size())) {
        failure_ = "file is truncated";
        return false;
    }
    if (header_.bitmap) {
        // One byte a pixel: PBM has one channel, and its MAXVAL of 1 gives one-byte samples.
        for (size_t x = 0; x < row_.size(); ++x) {
            // The leftmost pixel is the top bit of its byte: x = 10 is in byte 1, shifted right by
            // 5.
            const bool black = (raw_[x / 8] >> (7 - x % 8)) & 1;
            row_[x] = black ? 0 : 255;
        }
    } else {
        pnmScaleRow(raw_.data(), header_, row_.data());
    }
    return true;
}

bool PnmStreamRowSource::plainSample(uint32_t* value) {
    for (;;) {
        const int c = in_.peek();
        if (c == '#') {
            in_.skipLine(true);
        } else if (isWhite(c)) {
            in_.get();
        } else {
            break;
        }
    }
    const int first = in_.peek();
    if (first == InputStream::END) {
        failure_ = "file is truncated";
        return false;
    }
    if (!isDigit(first)) {
        failure_ = "not a readable PNM image: bad sample in the raster";
        return false;
    }
    if (header_.bitmap) {
        in_.get();
        if (first > '1') {
            failure_ = "not a readable PNM image: bad sample in the raster";
            return false;
        }
        *value = static_cast<uint32_t>(first - '0');
        return true;
    }
    uint32_t v = 0;
    while (isDigit(in_.peek())) {
        v = v * 10 + static_cast<uint32_t>(in_.get() - '0');
        // Holding v at MAXVAL + 1 keeps a long run of digits from overflowing: with MAXVAL 100,
        // "2567" goes 2, 25, 256 held at 101, then 1017 held at 101.
        if (v > header_.maxval) v = header_.maxval + 1;  // above MAXVAL: no need to count on
    }
    *value = v;
    return true;
}

bool PnmStreamRowSource::decodePlain() {
    const uint32_t bytesPerSample = header_.bytesPerSample();
    const uint32_t top = pnmSampleTop(header_);
    const size_t samples = row_.size() / bytesPerSample;
    for (size_t k = 0; k < samples; ++k) {
        uint32_t v = 0;
        if (!plainSample(&v)) return false;
        if (header_.bitmap) {
            row_[k] = v == 1 ? 0 : 255;
        } else {
            pnmStoreSample(row_.data(), k, bytesPerSample, pnmScaleSample(v, header_.maxval, top));
        }
    }
    return true;
}
