// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What a handle opened to replace a file's contents has written, for a
// truncation that waits for the close. A save over an existing file opens it
// truncating; the system would then give up every page of the old file only
// for the save to ask for as many again, and writing into pages the file
// already has costs half as much. The handle keeps the old bytes until it
// closes, and what it and its closing leave is what a truncating open would
// have left: the file ends at the furthest byte written, and every stretch
// below that which no write reached reads as zeros, through the handle and
// once it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct WrittenExtent {
    int64_t end = 0;  // the file's size as the writes have made it
    // Stretches [from, to) below `end` that no write has reached, in order.
    std::vector<std::pair<int64_t, int64_t>> unwritten;

    // Bytes [at, to) were written.
    void noteWrite(int64_t at, int64_t to);
    // Clears the bytes of p, which holds the file's bytes from `at` on, that
    // lie in stretches no write has reached.
    void zeroUnwritten(int64_t at, uint8_t* p, size_t n) const;
};
