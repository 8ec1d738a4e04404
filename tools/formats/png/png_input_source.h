// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The bytes of a PNG input for the decoder (pngReadStream), taken from the
// input's stream: a regular file, whose size the decoder holds chunks
// against, or a pipe, read front to back with no size known. The bytes that
// told the format stay in the stream, so the decoder reads from the first.
#pragma once

#include "png_reader.h"

class InputStream;

class PngInputSource : public PngByteSource {
public:
    // size: the input's bytes, or UINT64_MAX for a pipe.
    PngInputSource(InputStream& in, uint64_t size) : in_(in), size_(size) {}
    // Called from the decoder's C code: read errors are answered, not thrown.
    bool read(uint8_t* data, size_t size) override;
    bool endReached() const override { return ended_; }
    uint64_t size() const override { return size_; }

private:
    InputStream& in_;
    uint64_t size_;
    bool ended_ = false;
};
