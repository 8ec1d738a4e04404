// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "system_files.h"

#include <cerrno>
#include <vector>

// Turns single reads and writes into whole transfers: copyWholeFile reads blocks of up to 1 MiB at
// a growing offset and hands each to writeAll, which moves past short writes until nothing is
// left.
bool writeAll(int fd, const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const int64_t put = writeSome(fd, p, count);
        // errno counts only after a negative result, since a successful call may leave an old
        // EINTR in it.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        p += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool copyWholeFile(int from, int to) {
    std::vector<uint8_t> block(size_t{1} << 20);
    for (uint64_t offset = 0;;) {
        const int64_t n = readAt(from, block.data(), block.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(to, block.data(), static_cast<size_t>(n))) return false;
        offset += static_cast<uint64_t>(n);
    }
}
