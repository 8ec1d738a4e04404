// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The row filters of PNG (filter method 0: None, Sub, Up, Average, Paeth) and
// the choice among them for each row: the filter whose bytes, taken as signed
// numbers, have the least sum of magnitudes, which tends to leave deflate the
// most repetitive input. Ties go to the earlier filter in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Room for the four trial rows of one row width.
struct PngFilterScratch {
    explicit PngFilterScratch(size_t rowBytes) : bytes(new uint8_t[4 * rowBytes]) {}
    std::unique_ptr<uint8_t[]> bytes;
};

// Writes the filter type and the rowBytes filtered bytes of `row` to `out`
// (rowBytes + 1 bytes). `above` is the row before it, or null for the first
// row of the image (the format then takes it as zeros); pixelBytes is the
// distance to the same sample of the pixel to the left (1 to 8).
void pngFilterRow(const uint8_t* row, const uint8_t* above, size_t rowBytes, size_t pixelBytes,
                  PngFilterScratch* scratch, uint8_t* out);

// The filter types, as the format numbers them.
enum PngFilterType : uint8_t {
    PNG_FILTER_TYPE_NONE = 0,
    PNG_FILTER_TYPE_SUB = 1,
    PNG_FILTER_TYPE_UP = 2,
    PNG_FILTER_TYPE_AVERAGE = 3,
    PNG_FILTER_TYPE_PAETH = 4,
};
