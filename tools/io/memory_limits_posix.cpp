// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "memory_limits.h"

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// False both when there is no limit and when it cannot be asked for; *limit is then left alone.
bool limited(int resource, rlim_t* limit) {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return false;
    *limit = r.rlim_cur;
    return true;
}

// Rounded down to whole KiB: 67108864 bytes give "65536 KiB".
std::string kibibytes(rlim_t bytes) { return std::to_string(static_cast<unsigned long long>(bytes) / 1024) + " KiB"; }

}  // namespace

void fitMemoryLimits() {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    rlim_t limit = 0;
    if (limited(RLIMIT_AS, &limit)) ::mallopt(M_ARENA_MAX, 2);
#endif
}

std::string memoryLimitAdvice() {
    rlim_t limit = 0;
    // The address-space limit comes first, so with both limits set only that one is named.
    if (limited(RLIMIT_AS, &limit)) return ": raise the address-space limit (ulimit -v, now " + kibibytes(limit) + ")";
    if (limited(RLIMIT_DATA, &limit)) return ": raise the data limit (ulimit -d, now " + kibibytes(limit) + ")";
    return "";
}
