// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Files of the build that lie beside the running test executable (the DLLs
// and the tool, in the build's bin folder).
#pragma once

#include <string>

// The path of name in the executable's folder, in UTF-8.
std::string besideExecutable(const std::string& name);
