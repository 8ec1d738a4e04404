// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "entry_point.h"

int main(int argc, char** argv) { return sgitoolMain(std::vector<std::string>(argv + 1, argv + argc)); }
