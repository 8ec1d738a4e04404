// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `check`'s reading of one SGI file: every byte that its structure names
// (header, offset tables, rows or planes), read by the tool itself through
// sgi_format.h and its own row walker, and what is damaged or unusual in
// it. Damage is what a reader cannot decode as written, or what no
// conversion of the tool reads; a note is legal but unusual. The filter
// reads much of what is reported here without a word (rows that expand
// short or past the width, colour-map kinds), as its rules say; this is
// where a user learns of it. The bytes come through a reader, so that the
// same walk serves a file the kernel opens and bytes held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class Severity { Damage, Note };

struct Finding {
    Severity severity = Severity::Note;
    std::string kind;     // a stable name: "row-past-width", "shared-rows", ...
    std::string message;  // one line, for people
    uint64_t count = 1;   // the rows it covers (samples or bytes, as the message says)
    bool atRow = false;   // channel and row name the first row it covers
    uint32_t channel = 0;
    uint32_t row = 0;     // file row: 0 is the bottom row of the picture
};

// Reads exactly `count` bytes at `offset` of the file into `buffer`; false
// when the file has fewer there or cannot be read.
using CheckedFileReader = std::function<bool(uint64_t offset, void* buffer, uint64_t count)>;

// The findings of a file of `size` bytes, in the order they are told.
std::vector<Finding> sgiCheckFindings(uint64_t size, const CheckedFileReader& readAt);

bool sgiFindingsDamaged(const std::vector<Finding>& findings);
