// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What hostSave and hostSaveSamples share, whichever entry, request and
// row callback they hand the filter.
#pragma once

#include <cstdint>

#include "file_services.h"
#include "flt_status.h"
#include "host_save_conversions.h"
#include "host_status.h"

// Calls `save` with `request`. The filter closes the file last; bytes the
// kernel gathered and could not pass on then would otherwise leave a short
// file behind a success, so such a save is FLT_WRITE_FAILED.
template <typename Entry, typename Request>
FltStatus hostRunSave(Entry save, Request* request) {
    const uint64_t lostBefore = hostFileWritesLostAtClose();
    const FltStatus status = save(request);
    if (status == FLT_OK && hostFileWritesLostAtClose() != lostBefore) return FLT_WRITE_FAILED;
    return status;
}

// Row `rowIndex` of `source` into *row, for a row callback:
// HOST_STATUS_SOURCE_FAILED for an index outside the image or a row the
// source could not give. Nothing may throw through the filter, so what the
// source throws is such a failure.
inline FltStatus hostSourceRow(HostRowSource* source, int32_t rowIndex, const uint8_t** row) {
    *row = nullptr;
    if (rowIndex < 0 || rowIndex >= source->height()) return HOST_STATUS_SOURCE_FAILED;
    try {
        *row = source->row(rowIndex);
    } catch (...) {
        *row = nullptr;
    }
    return *row != nullptr ? FLT_OK : HOST_STATUS_SOURCE_FAILED;
}
