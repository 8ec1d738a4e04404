// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Writes gathered into one buffer while they continue one span of the file,
// upward (a write at the span's end) or downward (a write ending at its
// start), so that the rows a save writes one after another at their places,
// in either row order, reach the file in one large write instead of one each.
// Only the bookkeeping is here; passing the span on is the file services'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t GATHER_BYTES = size_t{1} << 20;

struct WriteGathering {
    std::unique_ptr<uint8_t[]> memory;  // GATHER_BYTES, on first use
    // The span's bytes are memory[head, tail); they belong at file offset
    // `start` on. A span grows at the tail going upward and at the head
    // going downward.
    size_t head = 0;
    size_t tail = 0;
    int64_t start = 0;

    bool empty() const { return head == tail; }
    size_t length() const { return tail - head; }
    int64_t end() const { return start + static_cast<int64_t>(length()); }
    const uint8_t* bytes() const { return memory.get() + head; }
    void clear() { head = tail = 0; }
};

// Takes the n bytes for file offset `at` into the span when they start one
// (the span is empty) or continue it upward or downward, and there is room
// for them; false when they are not taken (they do not continue the span,
// there is no room, or no memory for the buffer). The caller has made sure
// that at + n does not overflow.
bool gatherWrite(WriteGathering* g, int64_t at, const uint8_t* p, size_t n);
