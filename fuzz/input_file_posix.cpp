// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "input_file.h"

// Rewrites one in-memory file for each input and returns the same descriptor every time, so a
// caller must not close it.
int fuzzInputFile(const uint8_t* data, size_t size) {
    static const int fd = ::memfd_create("fuzz_input", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    // Drops the previous input, so that a shorter one leaves no old tail.
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        FUZZ_CHECK(n > 0);
        done += static_cast<size_t>(n);
    }
    return fd;
}
