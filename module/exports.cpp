// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The module's export beyond the three operations of the source unit: the
// loader forwarder. Which names and ordinals the module exports is fixed by
// exports.map (ELF) and sgi_filter.def (DLL).

#include "flt_entry_points.h"
#include "kernel_services.h"

uint64_t VEXA_Load(uint64_t /*a0*/, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                   uint64_t a5, uint64_t a6, uint64_t a7) {
    return kernelLoaderEntry(reinterpret_cast<void*>(&VEXA_Load), a1, a2, a3, a4, a5, a6, a7);
}
