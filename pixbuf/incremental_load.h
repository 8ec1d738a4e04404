// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// gdk-pixbuf's incremental load (begin_load, load_increment, stop_load), which
// GdkPixbufLoader and most GTK code use. An SGI file holds its image plane by
// plane (and a run-length file's rows wherever its tables say), so no row can
// be shown before the last bytes are in: the increments are held in memory,
// bounded by the memory limit, and decoded once, at the end, through a memory
// file of the kernel's. The size callback comes as soon as the header is in;
// when it sets a size of 0 × 0 (gdk_pixbuf_get_file_info does), the load
// stops there: nothing more is held, allocated or called.
#pragma once

#include "gdk_pixbuf_backend.h"

gpointer sgiBeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                      GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error);
gboolean sgiLoadIncrement(gpointer context, const guchar* bytes, guint size, GError** error);
gboolean sgiStopLoad(gpointer context, GError** error);
