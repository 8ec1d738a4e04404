// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The loader's failures as GErrors in GDK_PIXBUF_ERROR, with the words that
// sgitool uses for the same causes.
#pragma once

#include <cstdint>
#include <string>

#include "gdk_pixbuf_backend.h"
#include "flt_status.h"

void pixbufSetError(GError** error, GdkPixbufError code, const std::string& message);

// A query's or a load's status: CORRUPT_IMAGE for bytes that are no SGI image
// or a damaged one, INSUFFICIENT_MEMORY, UNKNOWN_TYPE for a kind of image that
// is not read, FAILED for anything else. `header` holds the file's first 512
// bytes where the status is a refused header (else null), so that the
// message names the field; channels is the file's ZSIZE.
void pixbufSetLoadError(GError** error, FltStatus status, const uint8_t* header, int32_t channels);
