// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "loader_entry.h"

#include <atomic>

#include "kernel_services.h"

namespace {
std::atomic<KernelLoaderEntryHandler> installedHandler{nullptr};
}

KernelLoaderEntryHandler kernelSetLoaderEntryHandler(KernelLoaderEntryHandler handler) {
    return installedHandler.exchange(handler);
}

uint64_t kernelLoaderEntry(void* vexaLoad, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                           uint64_t a5, uint64_t a6, uint64_t a7) {
    const KernelLoaderEntryHandler handler = installedHandler.load();
    return handler == nullptr ? 0 : handler(vexaLoad, a1, a2, a3, a4, a5, a6, a7);
}
