// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `check` of one named input (a file, "-" for standard input, a pipe or a
// FIFO): opened as a conversion opens it and read through the kernel's
// services, or the reason it cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flt_status.h"
#include "sgi_check.h"

struct SgiCheck {
    FltStatus status = FLT_OK;  // FLT_OPEN_FAILED when the file cannot be read at all
    std::string message;        // why
    uint64_t fileSize = 0;
    std::vector<Finding> findings;

    bool damaged() const { return sgiFindingsDamaged(findings); }
};

// A stream is held in a spool of at most maxSpool bytes, up to the end of
// its furthest row: bytes after it are not read, nor reported.
SgiCheck sgiCheckFile(const std::string& path, uint64_t maxSpool);
