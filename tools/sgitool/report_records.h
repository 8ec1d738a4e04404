// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The parts that `info` and `check` records share: the schema version that
// every record carries, and the record of a file that could not be read.
// The README's field tables document both; a test holds the output to them.
#pragma once

#include <cstdint>
#include <string>

#include "flt_status.h"
#include "json_object.h"

// Raised when a field changes meaning or goes; new fields leave it as it is.
constexpr int32_t REPORT_SCHEMA_VERSION = 1;

// {"schema", "file", ["fileSize",] "error": {"status", "name", "meaning",
// "message"}}: the status is the filter's or the host's code, with its
// constant's name and documented meaning; the message is the tool's words.
JsonObject jsonErrorRecord(const std::string& file, FltStatus status, const std::string& message,
                           bool sizeKnown, uint64_t fileSize);

// "grey", "grey and alpha", "RGB", "RGBA", or "N channels".
std::string channelWords(uint32_t channels);
