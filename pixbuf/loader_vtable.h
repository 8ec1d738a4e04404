// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The loader's entries as gdk-pixbuf calls them (fill_vtable): loads from a
// stream and incremental, the saves and their options.
#pragma once

#include "gdk_pixbuf_backend.h"

void sgiFillVtable(GdkPixbufModule* module);
