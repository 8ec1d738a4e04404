// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What the loader tells gdk-pixbuf of the format (fill_info): its name, MIME
// types, extensions and signature, and that it saves and may be used from
// several threads at once.
#pragma once

#include "gdk_pixbuf_backend.h"

void sgiFillInfo(GdkPixbufFormat* info);
