// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "processor_count.h"

#include <sched.h>

#include <algorithm>
#include <thread>

// Counts the processors in the calling thread's affinity mask; failing that, uses
// hardware_concurrency, whose 0 for "unknown" becomes 1.
unsigned processorCount() {
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}
