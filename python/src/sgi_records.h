// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The records of `sgitool info --json` and `check --json`, made by the
// tool's own code for one file: the JSON text, and the status that tells an
// error record from a description.
#pragma once

#include <string>

#include "filter_module.h"
#include "flt_status.h"

struct SgiRecord {
    FltStatus status = FLT_OK;  // FLT_OK, or why the file could not be described or read
    std::string json;
    int systemError = 0;  // errno, for a file that could not be opened
};

SgiRecord sgiInfoRecord(const FilterModule& module, const std::string& path);
SgiRecord sgiCheckRecord(const std::string& path);
