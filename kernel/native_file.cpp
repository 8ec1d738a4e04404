// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What the native files do the same way on every system, over the calls of
// native_file_*.cpp.
#include "native_file.h"

bool nativeWriteZeros(NativeFile file, int64_t at, int64_t count) {
    static const uint8_t zeros[64 << 10] = {};
    for (int64_t done = 0; done < count;) {
        const auto n = static_cast<size_t>(count - done < int64_t{sizeof zeros} ? count - done : int64_t{sizeof zeros});
        if (nativeWriteAt(file, zeros, n, at + done) != n) return false;
        done += static_cast<int64_t>(n);
    }
    return true;
}
