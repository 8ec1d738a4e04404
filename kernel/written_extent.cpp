// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "written_extent.h"

#include <algorithm>
#include <cstring>

// Keeps the list of gaps below the furthest written byte: noteWrite adds the gap a write leaps
// over and cuts the written range out of older ones, and zeroUnwritten blanks the remaining gaps
// in a buffer read from the file.
void WrittenExtent::noteWrite(int64_t at, int64_t to) {
    if (to <= at) return;
    // With end at 0, a write of [100, 200) adds [0, 100); appending keeps the order, since earlier
    // gaps lie below end.
    if (at > end) unwritten.emplace_back(end, at);
    // Cut [at, to) out of every stretch it meets; one it falls inside splits.
    for (size_t k = 0; k < unwritten.size();) {
        const int64_t from = unwritten[k].first;
        const int64_t until = unwritten[k].second;
        if (until <= at || from >= to) {
            ++k;
        } else if (from < at && until > to) {
            // Writing [40, 60) into [0, 100) leaves [0, 40) and [60, 100). No other gap can meet
            // the write, so the loop stops.
            unwritten[k].second = at;
            unwritten.insert(unwritten.begin() + static_cast<std::ptrdiff_t>(k) + 1, {to, until});
            break;
        } else if (from < at) {
            unwritten[k].second = at;
            ++k;
        } else if (until > to) {
            unwritten[k].first = to;
            ++k;
        } else {
            unwritten.erase(unwritten.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    end = std::max(end, to);
}

void WrittenExtent::zeroUnwritten(int64_t at, uint8_t* p, size_t n) const {
    const int64_t last = at + static_cast<int64_t>(n);
    for (const auto& [from, until] : unwritten) {
        const int64_t a = std::max(from, at);
        const int64_t b = std::min(until, last);
        if (a < b) std::memset(p + (a - at), 0, static_cast<size_t>(b - a));
    }
}
