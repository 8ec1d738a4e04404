// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "rle_row_walker.h"

#include "sgi_format.h"

namespace {

// Reads a run-length row item by item and tallies what it expands to, without storing the samples.
// walkRleRow() draws counts and samples from Cursor, whose has() must hold before each take(), and
// hands the samples to countSample(). The walk ends at a zero count, at a cut item or when no
// whole unit is left.
struct Cursor {
    const uint8_t* row;
    uint64_t length;
    uint32_t size;  // bytes per unit: 1 or 2
    uint64_t pos = 0;

    bool has(uint64_t units) const { return length - pos >= units * size; }
    uint32_t take() {
        uint32_t v = row[pos];
        if (size == 2) v = (v << 8) | row[pos + 1];
        pos += size;
        return v;
    }
};

void countSample(RleRowWalk* walk, uint32_t width, uint32_t v, uint32_t limit, uint64_t times) {
    if (walk->samples < width) {
        // Only the part of a run inside the width is judged: at width 10 with 8 samples so far, a
        // run of 5 adds 2 here.
        const uint64_t inside = width - walk->samples < times ? width - walk->samples : times;
        if (v > walk->largest) walk->largest = v;
        if (v > limit) walk->aboveLimit += inside;
    }
    walk->samples += times;
}

}  // namespace

RleRowWalk walkRleRow(const uint8_t* row, uint64_t length, uint32_t width, uint32_t bytesPerSample,
                      uint32_t limit) {
    RleRowWalk walk;
    Cursor c{row, length, bytesPerSample == SGI_BPC_16 ? 2u : 1u};
    while (c.has(1)) {
        const uint32_t item = c.take();
        // The mask drops the literal bit, so a count of 0 ends the row with or without it.
        const uint32_t count = item & RLE_MAX_COUNT;
        if (count == 0) {
            walk.terminated = true;
            walk.claimed = walk.samples;
            return walk;
        }
        if ((item & RLE_LITERAL_BIT) != 0) {
            for (uint32_t k = 0; k < count; ++k) {
                if (!c.has(1)) {
                    walk.itemCut = true;
                    // A literal of 5 cut after 2 samples has counted those 2; the other 3 complete
                    // the claim.
                    walk.claimed = walk.samples + (count - k);
                    return walk;
                }
                countSample(&walk, width, c.take(), limit, 1);
            }
        } else {
            if (!c.has(1)) {
                walk.itemCut = true;
                walk.claimed = walk.samples + count;
                return walk;
            }
            countSample(&walk, width, c.take(), limit, count);
        }
    }
    walk.claimed = walk.samples;
    return walk;
}
