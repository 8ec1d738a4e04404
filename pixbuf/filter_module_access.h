// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The filter module that the loader decodes and encodes through: loaded once
// per process, on first use, and kept (gdk-pixbuf never unloads its loaders
// either).
#pragma once

#include <string>

#include "filter_module.h"

// The module, or null with the reason in *error when it cannot be loaded.
// Safe to call from any thread.
const FilterModule* pixbufFilterModule(std::string* error);
