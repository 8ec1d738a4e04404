// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The kernel's loader entry, reached through the module's VEXA_Load. A host
// installs the handler that answers it; without one it answers 0.
#pragma once

#include <cstdint>

typedef uint64_t (*KernelLoaderEntryHandler)(void* vexaLoad, uint64_t a1, uint64_t a2,
                                             uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                                             uint64_t a7);

// Installs handler (null removes it) and returns the previous one. C linkage:
// the kernel DLL exports it by this name (sgi_kernel.def).
extern "C" KernelLoaderEntryHandler kernelSetLoaderEntryHandler(KernelLoaderEntryHandler handler);
