// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "processor_count.h"

#include <algorithm>
#include <thread>

// The processors of the process's group, which is what a thread may use
// unless the process asks for more.
unsigned processorCount() { return std::max(1u, std::thread::hardware_concurrency()); }
