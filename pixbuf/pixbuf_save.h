// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// gdk-pixbuf's saves (gdk_pixbuf_save and the callback form) of 8-bit RGB and
// RGBA pixbufs: run-length unless the option "compression" is "none", the
// image name from the option "name" (the key a load sets, so that options
// copied from a loaded pixbuf keep it). The module writes into a memory file
// of the kernel's, since a file's offset tables are written last, and the
// whole file goes to the stream or the callback once it is complete: a failed
// save hands on nothing.
#pragma once

#include <cstdio>

#include "gdk_pixbuf_backend.h"

gboolean sgiSave(FILE* stream, GdkPixbuf* pixbuf, gchar** keys, gchar** values, GError** error);
gboolean sgiSaveToCallback(GdkPixbufSaveFunc saveFunc, gpointer userData, GdkPixbuf* pixbuf, gchar** keys,
                           gchar** values, GError** error);
// "name" and "compression"; any other key is refused by the saves too.
gboolean sgiSaveOptionSupported(const gchar* key);
