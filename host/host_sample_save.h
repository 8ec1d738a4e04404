// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The host's half of a save through the sample extension: the row source
// that hands the filter each row of a HostRowSource, converted to the file's
// layout (host_sample_conversion.h) where the source's differs, and the save
// itself. The filter asks for every row once per channel, rows in ascending
// order each time; a source whose layout is the file's is handed out as it is.
#pragma once

#include <cstdint>
#include <string>

#include "flt_entry_points.h"
#include "host_sample_conversion.h"
#include "host_save_conversions.h"

// Saves the rows of `source` as the SGI file `fileName` (UTF-16) through the
// module's fltSaveSamples, in layout `out` (1 to 4 channels of 1 or 2 bytes)
// and `format` (FLT_FORMAT_SGI or FLT_FORMAT_SGI_RLE). Returns the save's
// status: HOST_STATUS_SOURCE_FAILED when the source could not give a row,
// HOST_STATUS_NO_MEMORY when the conversion had no buffer, or
// FLT_WRITE_FAILED for a save that succeeded but whose last gathered bytes
// did not reach the file when it was closed.
FltStatus hostSaveSamples(FltSaveSamplesEntry save, const std::u16string& fileName, HostRowSource* source,
                          const HostPixelLayout& out, int32_t format);
