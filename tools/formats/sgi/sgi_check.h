// `check`'s reading of one SGI file: every byte that its structure names
// (header, offset tables, rows or planes), read by the tool itself through
// sgi_format.h and its own row walker, and what is damaged or unusual in
// it. Damage is what a reader cannot decode as written; a note is legal but
// unusual. The filter reads much of what is reported here without a word
// (rows that expand short or past the width, colour-map kinds), as its rules
// say; this is where a user learns of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flt_status.h"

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

struct SgiCheck {
    FltStatus status = FLT_OK;  // FLT_OPEN_FAILED when the file cannot be read at all
    std::string message;        // why
    uint64_t fileSize = 0;
    std::vector<Finding> findings;

    bool damaged() const;
};

SgiCheck sgiCheckFile(const std::string& path);
