// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The limits on the process's memory that the system imposes, for the words
// of a failure and for fitting the allocator to them.
#pragma once

#include <string>

// Called once at start-up: where the address space is limited (`ulimit -v`,
// which counts what is reserved as well as what is used), the allocator
// keeps to few arenas, each of which would reserve 64 MiB.
void fitMemoryLimits();

// What to say after "out of memory": the limit to raise when one is set
// (": raise the address-space limit (ulimit -v, now 65536 KiB)"), else "".
std::string memoryLimitAdvice();
