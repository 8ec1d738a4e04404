// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "write_gathering.h"

#include <cstring>
#include <new>

bool gatherWrite(WriteGathering* g, int64_t at, const uint8_t* p, size_t n) {
    if (n == 0 || n > GATHER_BYTES) return false;
    if (!g->memory) {
        g->memory.reset(new (std::nothrow) uint8_t[GATHER_BYTES]);
        if (!g->memory) return false;
    }
    uint8_t* m = g->memory.get();
    if (g->empty()) {
        // Which way the span will grow is not known yet: it starts at the
        // front, and is moved to the back once if it grows downward.
        std::memcpy(m, p, n);
        g->head = 0;
        g->tail = n;
        g->start = at;
        return true;
    }
    const size_t length = g->length();
    if (length + n > GATHER_BYTES) return false;
    if (at == g->end()) {
        if (g->tail + n > GATHER_BYTES) {
            std::memmove(m, m + g->head, length);
            g->head = 0;
            g->tail = length;
        }
        std::memcpy(m + g->tail, p, n);
        g->tail += n;
        return true;
    }
    if (at + static_cast<int64_t>(n) == g->start) {
        if (g->head < n) {
            std::memmove(m + GATHER_BYTES - length, m + g->head, length);
            g->head = GATHER_BYTES - length;
            g->tail = GATHER_BYTES;
        }
        g->head -= n;
        std::memcpy(m + g->head, p, n);
        g->start = at;
        return true;
    }
    return false;
}
