// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Writes to a descriptor in large blocks: small writes gather in a buffer,
// large ones go straight through once the buffer is flushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class BufferedOutput {
public:
    explicit BufferedOutput(int fd, size_t capacity = size_t{1} << 20);
    // False once any write has failed; errorText() then says why.
    bool write(const void* data, size_t size);
    bool flush();
    std::string errorText() const;

private:
    bool writeThrough(const uint8_t* data, size_t size);

    int fd_;
    size_t capacity_;
    size_t used_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    int error_ = 0;
};
