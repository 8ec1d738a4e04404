// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What `info` tells of one SGI file: the header's fields as the file holds
// them, read by the tool, beside what the filter's information query answers
// in the 8-bit terms of the boundary; and, when asked, the run-length offset
// tables, for someone debugging a writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter_module.h"
#include "sgi_file.h"
#include "sgi_header_fields.h"

struct SgiReport {
    std::string file;            // as given
    FltStatus status = FLT_OK;   // fltInfo's refusal, or FLT_OPEN_FAILED
    std::string message;         // why, when status is not FLT_OK
    uint64_t fileSize = 0;       // known unless the file could not be opened
    SgiHeaderFields header;      // when status is FLT_OK
    SgiDescription filter;       // fltInfo's answer, when status is FLT_OK

    // With tables asked for, of a run-length file: channels × height entries,
    // of which the file holds the first starts.size() (fewer when it is cut
    // short), in file order (channel × height + row).
    bool hasTables = false;
    uint64_t tableEntries = 0;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> lengths;
};

// A stream is read no further than the header (and the tables, with
// withTables), held in a spool of at most maxSpool bytes; its fileSize is
// what was read.
SgiReport sgiReport(const FilterModule& module, const std::string& path, bool withTables, uint64_t maxSpool);
