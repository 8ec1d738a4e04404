// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Undoes the row filters of PNG (filter method 0) for rows of whole bytes,
// at the speed of the inflater that feeds it: a loop for each pixel size,
// so that the distance to the pixel to the left is a constant.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the rowBytes unfiltered bytes of `filtered` (the row's bytes after
// its filter type) to `out`. `above` is the unfiltered row before it, or
// zeros for the first row; pixelBytes is 1, 2, 3, 4, 6 or 8. False for a
// filter type above 4, which the row cannot be read with.
bool pngUnfilterRow(uint8_t filterType, const uint8_t* filtered, const uint8_t* above, size_t rowBytes,
                    size_t pixelBytes, uint8_t* out);

// Copies a row of 16-bit samples in the file's order (most significant
// byte first) into the machine's order.
void pngCopyWideSamples(const uint8_t* from, size_t bytes, uint8_t* to);
