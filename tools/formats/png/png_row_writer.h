// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Streams rows into a PNG file, one row at a time: grey, grey with alpha, RGB
// or RGBA, at 8 or 16 bits per sample (two-byte samples in the machine's
// order in the rows, most significant byte first in the file).
//
// Rows gather into strips of about a mebibyte. Each strip is filtered and
// compressed as a task of the pool it is given (a strip carries the rows
// before it that it needs: the row above its first, for the filters, and the
// rows whose filtered bytes prime its compressor), so the strips of one image
// are compressed side by side, and each becomes one IDAT chunk, written in
// order as soon as it and those before it are done. The strips' bounds
// depend on the image alone, so the file's bytes are the same whatever the
// number of threads. Memory: a few strips per thread of the pool; where a
// strip's buffers or its compressor cannot be had, the strips in flight are
// let finish and half as many go in flight from then on.
#pragma once

#include <string>

#include "buffered_output.h"
#include "host_row_sink.h"
#include "host_sample_conversion.h"
#include "png_deflate.h"

class TaskPool;

class PngRowWriter : public HostRowWriter {
public:
    // Writes the PNG signature and header. With no pool the strips are
    // compressed on the calling thread. Throws ToolError naming `name` when
    // there is no memory for the first strip.
    PngRowWriter(int fd, const std::string& name, int32_t width, int32_t height,
                 const HostPixelLayout& layout, PngCompression compression = PngCompression::Standard,
                 TaskPool* pool = nullptr);
    ~PngRowWriter() override;
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    bool writeRow(const uint8_t* pixels) override;
    // Ends the image and flushes; false on failure, errorText() says why.
    bool finish() override;
    // Why a write failed, without "cannot write" (the caller says that).
    std::string errorText() const override;
    // Whether it failed for want of memory once fewer strips were in flight.
    bool outOfMemory() const override;

    struct State;

private:
    State* state_;
};
