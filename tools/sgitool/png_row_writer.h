// Streams rows into a PNG file, one row at a time: grey, grey with alpha, RGB
// or RGBA, at 8 or 16 bits per sample (two-byte samples in the machine's
// order in the rows).
#pragma once

#include <string>

#include "buffered_output.h"
#include "host_row_sink.h"
#include "host_sample_conversion.h"

class PngRowWriter : public HostRowWriter {
public:
    // Writes the PNG header; throws ToolError naming `name` if libpng cannot
    // be set up.
    PngRowWriter(int fd, const std::string& name, int32_t width, int32_t height,
                 const HostPixelLayout& layout);
    ~PngRowWriter() override;
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    bool writeRow(const uint8_t* pixels) override;
    // Ends the image and flushes; false on failure, errorText() says why.
    bool finish() override;
    // Why a write failed, without "cannot write" (the caller says that).
    std::string errorText() const override;

    struct State;

private:
    State* state_;
};
