// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A PNM image on a stream (standard input, a pipe, a FIFO) held in the
// input's spool for a save, which reads every row once per output channel:
// the raster alone, and no more of the stream than the raster. Binary rows
// are held as they are; plain (P1 to P3) rows are held decoded, as binary
// rows of their samples' size, so that what is held is the image's size
// whatever the text's spacing.
#pragma once

#include <cstdint>

#include "opened_input.h"
#include "pnm_format.h"

// Holds the raster of the image that `header` describes (the stream at its
// first sample) and returns the header of the held copy, whose rows start
// at offset 0 of in.spoolDescriptor(). Throws ToolError: "file is truncated"
// when the stream ends first, and before anything is held when the raster
// passes maxSpool.
PnmHeader pnmHoldStream(OpenedInput& in, const PnmHeader& header, uint64_t maxSpool);
