// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Test images that the tool makes itself, a row at a time so that any size
// costs one row of memory: "photo" is smooth colour with fine noise (poor
// run-length compression, like a photograph), "graphic" is flat colour
// areas (long runs); grey, grey with alpha, RGB or RGBA, at 8 or 16 bits per
// sample. The same arguments always give the same pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_save_conversions.h"

enum class SamplePattern { Photo, Graphic };

class SampleRowSource : public HostRowSource {
public:
    SampleRowSource(int32_t width, int32_t height, int32_t channels, SamplePattern pattern,
                    int32_t bytesPerSample = 1);
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    int32_t channels() const override { return channels_; }
    int32_t bytesPerSample() const override { return bytesPerSample_; }
    bool bottomUp() const override { return false; }
    const uint8_t* row(int32_t index) override;

private:
    const uint8_t* row16(uint32_t y);

    int32_t width_;
    int32_t height_;
    int32_t channels_;
    int32_t bytesPerSample_;
    SamplePattern pattern_;
    std::vector<uint8_t> row_;
};

// "photo" or "graphic"; false for anything else.
bool samplePatternByName(const std::string& name, SamplePattern* pattern);
