// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `sgitool check [--json | --json-lines] FILE...`: what is damaged or unusual
// in each file (sgi_check_file.h), one line per finding: "FILE: damage: ..." or
// "FILE: note: ...", and "FILE: clean" for a file with neither.
#pragma once

#include <string>
#include <vector>

#include "json_object.h"
#include "report_output.h"
#include "sgi_check_file.h"

// The record that `check --json` prints for one file.
JsonObject checkJsonRecord(const std::string& file, const SgiCheck& check);

// Returns the exit code: 0 when no file is damaged (notes alone leave it 0),
// 1 when one is or cannot be read.
// A stream is read up to the end of its furthest row, held in a spool of at
// most maxSpool bytes.
int runCheck(const std::vector<std::string>& files, ReportFormat format, uint64_t maxSpool);
