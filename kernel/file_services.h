// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What the kernel's file services tell the host beyond the services the
// filter imports.
#pragma once

#include <cstdint>

// How many handles closed on the calling thread had writes that did not all
// reach their file: gathered bytes that could not be passed on, or a close
// that the system refused after writes. kernelClose cannot report it to the filter, so a
// host compares the count before and after an operation that writes. C linkage:
// the kernel DLL exports it by this name (sgi_kernel.def).
extern "C" uint64_t hostFileWritesLostAtClose();
