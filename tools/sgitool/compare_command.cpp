// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "compare_command.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "host_bitmap.h"
#include "report_records.h"
#include "standard_output.h"
#include "tool_error.h"

namespace {

// The size and channels, and the bits per sample when they are 16.
std::string shape(const HostBitmap& b) {
    return std::to_string(b.width) + " x " + std::to_string(b.height) + " " +
           channelWords(static_cast<uint32_t>(b.channels)) + (b.bytesPerSample == 2 ? ", 16 bits per sample" : "");
}

// Sample i of a row of one- or two-byte samples (the machine's order).
int sampleAt(const uint8_t* row, size_t i, int32_t bytesPerSample) {
    if (bytesPerSample == 1) return row[i];
    // A row is a plain byte pointer with no promise of two-byte alignment, so the sample is copied
    // out rather than read through a cast pointer. Its 0 to 65535 fits an int, and so does the
    // difference of two.
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    return v;
}

// Picture row y, counted from the top.
const uint8_t* topRow(const HostBitmap& b, int32_t y) {
    // Bitmaps differ in storage order: readImage fills one from SGI bottom row first and one from
    // PNM top row first. Going through the count from the bottom makes y mean the same picture row
    // in both; with height 4, y 0 is row 3 from the bottom.
    return b.row(b.storageRowFromBottom(b.height - 1 - y));
}

}  // namespace

int runCompare(const FilterModule& module, const std::string& a, const std::string& b,
               uint64_t maxMemory, uint64_t maxSpool) {
    HostBitmap first;
    HostBitmap second;
    try {
        readImage(module, a, maxMemory, maxSpool, &first);
        readImage(module, b, maxMemory, maxSpool, &second);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "sgitool: %s\n", e.what());
        return 2;
    }
    const std::string names = named(a).text + " and " + named(b).text;
    // This must come before the loops, which use the first image's sizes to index both bitmaps.
    // Samples are not rescaled, so an 8-bit image and its 16-bit copy count as different.
    if (first.width != second.width || first.height != second.height || first.channels != second.channels ||
        first.bytesPerSample != second.bytesPerSample) {
        printOut(names + ": different: " + shape(first) + " against " + shape(second) + "\n");
        return 1;
    }
    const size_t rowSamples = static_cast<size_t>(first.width) * static_cast<size_t>(first.channels);
    uint64_t differing = 0;
    int largest = 0;
    size_t firstX = 0;
    int32_t firstY = 0;
    for (int32_t y = 0; y < first.height; ++y) {
        const uint8_t* p = topRow(first, y);
        const uint8_t* q = topRow(second, y);
        for (size_t i = 0; i < rowSamples; ++i) {
            const int u = sampleAt(p, i, first.bytesPerSample);
            const int v = sampleAt(q, i, first.bytesPerSample);
            if (u == v) continue;
            // The old count is tested, so only the first mismatch in top-down, left-to-right order
            // sets the position.
            if (differing++ == 0) {
                firstX = i;
                firstY = y;
            }
            largest = std::max(largest, std::abs(u - v));
        }
    }
    const uint64_t samples = uint64_t{rowSamples} * static_cast<uint64_t>(first.height);
    if (differing == 0) {
        printOut(names + ": equal: " + shape(first) + ", " + std::to_string(samples) + " samples\n");
        return 0;
    }
    // firstX counts samples, not pixels: with 3 channels, index 7 is x 2, channel 1, both counted
    // from 0.
    const auto channels = static_cast<size_t>(first.channels);
    printOut(names + ": different: " + std::to_string(differing) + " of " + std::to_string(samples) +
             " samples differ, by " + std::to_string(largest) + " at most (the first at x " +
             std::to_string(firstX / channels) + ", y " + std::to_string(firstY) + ", channel " +
             std::to_string(firstX % channels) + ")\n");
    return 1;
}
