// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The fuzz input's bytes as the PNG readers' source, read as the tool reads
// a regular file: its size known, ending where the bytes end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "png_reader.h"

class MemorySource : public PngByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool read(uint8_t* out, size_t n) override {
        if (n > size_ - at_) {
            at_ = size_;
            return false;
        }
        if (n != 0) std::memcpy(out, data_ + at_, n);
        at_ += n;
        return true;
    }
    bool endReached() const override { return at_ == size_; }
    uint64_t size() const override { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
