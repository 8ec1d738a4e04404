// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's environment variables, their values as UTF-8 file names.
#pragma once

#include <string>

// The variable's value, or empty when it is unset or empty. On Windows it is
// read as UTF-16, so a value outside the ANSI code page (a module's path) is
// kept whole.
std::string environmentValue(const char* name);
