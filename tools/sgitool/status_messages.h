// The words for each status that a load, a save or an information query can
// end with, the filter's own and those of the host's callbacks.
#pragma once

#include <cstdint>
#include <string>

#include "flt_status.h"

// About the input file of a load or an information query. bitsPerPixel is the
// file's, as the query reported it (for "unsupported bits per pixel N").
std::string inputStatusMessage(FltStatus status, int32_t bitsPerPixel);
// About the output file of a save.
std::string outputStatusMessage(FltStatus status);
