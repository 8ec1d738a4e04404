// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The system's side of loading a filter module: the library opened by path,
// and closed. filter_module_posix.cpp and filter_module_win32.cpp make these,
// and the lookups by name and by ordinal of filter_module.h.
#pragma once

#include <string>

#include "filter_module.h"

// Opens the library at path into module->library, with whatever the
// platform needs for lookups by ordinal; on failure returns false with a
// message in *error and leaves module->library null.
bool moduleLibraryOpen(const std::string& path, FilterModule* module, std::string* error);
void moduleLibraryClose(void* library);
