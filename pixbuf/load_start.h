// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What every load needs before it reads a byte: the filter module and the
// memory bound in force.
#pragma once

#include <cstdint>

#include "gdk_pixbuf_backend.h"
#include "filter_module.h"

// The module, with the bound in *limit; null with *error set (a failure in
// gdk-pixbuf's domain) when either cannot be had.
const FilterModule* pixbufLoadStart(uint64_t* limit, GError** error);
