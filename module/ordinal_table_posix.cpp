// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The ordinal table of the ELF module. ELF libraries export by name only, so
// fltEntryByOrdinal gives a host the entry of each ordinal; the numbers are
// those that sgi_filter.def gives the DLL's exports.

#include "flt_entry_points.h"

void* fltEntryByOrdinal(int32_t ordinal) {
    switch (ordinal) {
        case FLT_ORDINAL_INFO:
            return reinterpret_cast<void*>(&fltInfo);
        case FLT_ORDINAL_LOAD:
            return reinterpret_cast<void*>(&fltLoad);
        case FLT_ORDINAL_SAVE:
            return reinterpret_cast<void*>(&fltSave);
        case FLT_ORDINAL_VEXA_LOAD:
            return reinterpret_cast<void*>(&VEXA_Load);
        default:
            return nullptr;
    }
}
