// The module's exports beyond the three operations of the source unit: the
// loader forwarder and the ordinal table. ELF libraries export by name only,
// so fltEntryByOrdinal gives a host the entry of each ordinal; a Windows build
// takes the same ordinals from sgi_filter.def.

#include "flt_entry_points.h"
#include "kernel_services.h"

uint64_t VEXA_Load(uint64_t /*a0*/, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                   uint64_t a5, uint64_t a6, uint64_t a7) {
    return kernelLoaderEntry(reinterpret_cast<void*>(&VEXA_Load), a1, a2, a3, a4, a5, a6, a7);
}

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
