// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `sgitool compare A B`: both images decoded (any kind the tool reads, SGI
// through the filter) and their samples compared, as a user checks a
// conversion. The images are held in memory, within --max-memory each, and
// one from a stream that must be held first within --max-spool.
#pragma once

#include <cstdint>
#include <string>

#include "filter_module.h"

// Prints one line on stdout. Returns the exit code: 0 the samples are
// equal, 1 they differ (or the sizes or channels do), 2 an image could not
// be read, as cmp and diff answer.
int runCompare(const FilterModule& module, const std::string& a, const std::string& b,
               uint64_t maxMemory, uint64_t maxSpool);
