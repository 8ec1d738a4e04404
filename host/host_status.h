// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Statuses that the host's own callbacks return to the filter, and the words
// for every status that a load, a save or an information query can end with.
// The filter passes any callback result other than FLT_OK back unchanged, so
// these come out of fltLoad and fltSave and tell the host which side failed.
// They lie far below the filter's codes so that the two never meet.
#pragma once

#include <cstdint>
#include <string>

#include "flt_status.h"

// The row writer behind a streaming load could not write a row.
constexpr FltStatus HOST_STATUS_OUTPUT_FAILED = -1001;
// The load delivered rows that disagree with what the information query said
// (the file changed between the two calls, or rows came out of order).
constexpr FltStatus HOST_STATUS_IMAGE_CHANGED = -1002;
// The row source of a save could not produce a row.
constexpr FltStatus HOST_STATUS_SOURCE_FAILED = -1003;
// The host could not allocate its own buffers for a conversion.
constexpr FltStatus HOST_STATUS_NO_MEMORY = -1004;
// A save asked for a depth that the conversion cannot produce.
constexpr FltStatus HOST_STATUS_BAD_DEPTH = -1005;

// About the input file of a load or an information query. bitsPerPixel is the
// file's, as the query reported it (for "unsupported bits per pixel N"), and
// channels its channel count (for "unsupported channel count N").
std::string inputStatusMessage(FltStatus status, int32_t bitsPerPixel, int32_t channels = 0);
// About the output file of a save.
std::string outputStatusMessage(FltStatus status);

// The status's constant name ("FLT_BAD_HEADER", "HOST_STATUS_NO_MEMORY"), or
// "" for a value that has none.
const char* statusName(FltStatus status);
// What the status means, as the boundary and the host define it, or "" for a
// value that has no name.
const char* statusMeaning(FltStatus status);
