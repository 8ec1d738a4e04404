// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Where the tool finds the filter module it loads: --module PATH, else the
// SGITOOL_MODULE environment variable, else beside the executable or in the
// library directory of its install prefix (bin/../lib...).
#pragma once

#include <string>

#include "filter_module.h"

// Loads the module, which must have the sample extension; throws ToolError
// with the places tried on failure.
void loadFilterModule(const std::string& explicitPath, FilterModule* module);
