// Streams 8-bit rows into a PNG file (grey, RGB or RGBA), one row at a time.
#pragma once

#include <string>

#include "buffered_output.h"
#include "host_row_sink.h"

class PngRowWriter : public HostRowWriter {
public:
    // Writes the PNG header; throws ToolError naming `name` if libpng cannot
    // be set up.
    PngRowWriter(int fd, const std::string& name, int32_t width, int32_t height,
                 int32_t channels);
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
