// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The kernel allocations that an operation made, as (count, size, line), for
// tables that pin a buffer's size and source line.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "memory_kernel.h"

struct Allocation {
    int32_t count;
    uint64_t size;
    int32_t line;
    bool operator==(const Allocation&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Allocation& a) {
    return os << "{" << a.count << " x " << a.size << " at line " << a.line << "}";
}

// Every allocation in the call log, in order.
inline std::vector<Allocation> allocationLog() {
    std::vector<Allocation> out;
    for (const memkernel::Call& c : memkernel::callsOf(memkernel::Op::Allocate)) {
        out.push_back(Allocation{c.count, c.size, c.line});
    }
    return out;
}
