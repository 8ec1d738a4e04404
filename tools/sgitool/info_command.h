// `sgitool info [--json] FILE...`: one description per file, from the
// module's information queries and the header: the samples as the file holds
// them, and what the four entry points report (the 8-bit description).
#pragma once

#include <string>
#include <vector>

#include "filter_module.h"

// Prints to stdout; messages about files that fail go to stderr. Returns the
// exit code: 0 when every file was described, 1 otherwise.
int runInfo(const FilterModule& module, const std::vector<std::string>& files, bool json);
