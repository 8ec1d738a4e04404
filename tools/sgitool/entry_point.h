// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's own main, which the platform's entry point calls with the
// arguments after the program name, in UTF-8.
#pragma once

#include <string>
#include <vector>

int sgitoolMain(const std::vector<std::string>& args);
