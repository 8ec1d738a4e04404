// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "standard_output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system_files.h"

namespace {

// The first write's error (errno), kept since stdio keeps only a flag and a
// later call may change errno.
std::atomic<int> failure{0};
std::atomic<bool> written{false};

void fail(int error) {
    int none = 0;
    failure.compare_exchange_strong(none, error != 0 ? error : EIO);
}

}  // namespace

void printOut(std::string_view text) {
    if (failure.load() != 0 || text.empty()) return;
    written = true;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout) != 0) {
        fail(lastWriteError());
    }
}

void flushOut() {
    if (failure.load() != 0) return;
    errno = 0;
    if (std::fflush(stdout) != 0) fail(lastWriteError());
}

int closeStandardOutput(int code) {
    flushOut();
    errno = 0;
    // A descriptor that was never open, with nothing written to it, is no
    // failure (a closed standard output is held open by a stand-in instead,
    // whose writes fail, where the system allows it).
    if (std::fclose(stdout) != 0 && (errno != EBADF || written.load())) fail(lastWriteError());
    const int error = failure.load();
    if (error == 0 || error == EPIPE) return code;
    std::fprintf(stderr, "sgitool: standard output: cannot write: %s\n", std::strerror(error));
    return code == 0 ? 1 : code;
}
