// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The loader's two exports, by the names gdk-pixbuf looks up; the version
// script (loader_exports.map) keeps every other symbol local.

#include "loader_format_info.h"
#include "loader_vtable.h"

extern "C" __attribute__((visibility("default"))) void fill_info(GdkPixbufFormat* info) { sgiFillInfo(info); }
extern "C" __attribute__((visibility("default"))) void fill_vtable(GdkPixbufModule* module) {
    sgiFillVtable(module);
}
