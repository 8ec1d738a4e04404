// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// gdk-pixbuf's module interface (gdk-pixbuf-io.h), which it keeps behind
// GDK_PIXBUF_ENABLE_BACKEND.
#pragma once

#ifndef GDK_PIXBUF_ENABLE_BACKEND
#define GDK_PIXBUF_ENABLE_BACKEND
#endif
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
