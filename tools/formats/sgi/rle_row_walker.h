// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's own reading of one run-length row, strict as the format is
// written: items of a count (1 to 127, bit 7 set for a literal) and their
// samples, one byte each for BPC 1 and one big-endian word each for BPC 2,
// until a zero count ends the row. The filter's decoder is lenient (it skips
// a zero count inside a row, stops at the width, leaves missing samples as
// they were); this walk tells what the row holds as written, so that `check`
// can report what the filter accepts without a word.
#pragma once

#include <cstdint>

struct RleRowWalk {
    uint64_t samples = 0;      // how many the items expand to, in all
    uint64_t claimed = 0;      // how many they claim: samples, and the whole count of a cut item
    bool terminated = false;   // a zero count ended the row within its length
    bool itemCut = false;      // the last item needs bytes past the row's length
    uint32_t largest = 0;      // the largest sample within the width
    uint64_t aboveLimit = 0;   // samples within the width above `limit`
};

// Walks the `length` bytes at `row` of a row `width` samples wide.
RleRowWalk walkRleRow(const uint8_t* row, uint64_t length, uint32_t width, uint32_t bytesPerSample,
                      uint32_t limit);
