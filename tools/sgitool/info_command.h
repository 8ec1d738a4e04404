// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `sgitool info [--json | --json-lines] [--tables] FILE...`: one record per
// file, the header's fields as the file holds them beside the filter's own
// description (sgi_report.h).
#pragma once

#include <string>
#include <vector>

#include "filter_module.h"
#include "json_object.h"
#include "report_output.h"
#include "sgi_report.h"

// The record that `info --json` prints for one report.
JsonObject infoJsonRecord(const SgiReport& report);

// Prints to stdout; messages about files that fail go to stderr. Returns the
// exit code: 0 when every file was described, 1 otherwise.
// A stream is read no further than its header (and its tables, with
// `tables`), held in a spool of at most maxSpool bytes.
int runInfo(const FilterModule& module, const std::vector<std::string>& files, ReportFormat format,
            bool tables, uint64_t maxSpool);
