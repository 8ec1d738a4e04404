// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// gdk-pixbuf's load from a C stream (gdk_pixbuf_new_from_file): a regular file
// is read by the module where it lies, by a name the kernel opens again; any
// other stream is read to its end into a memory file first, within the memory
// limit.
#pragma once

#include <cstdio>

#include "gdk_pixbuf_backend.h"

GdkPixbuf* sgiLoadFile(FILE* stream, GError** error);
