// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// How `info` and `check` print their records: a line of text per file, or
// JSON, always an array of one object per file (--json), or one object per
// line with no array around them (--json-lines), for streaming to jq or a log.
#pragma once

#include <string>

#include "standard_output.h"

enum class ReportFormat { Text, Json, JsonLines };

// Prints the JSON records of one run on stdout, in the chosen framing.
class JsonRecords {
public:
    explicit JsonRecords(ReportFormat format) : format_(format) {}
    ~JsonRecords() {
        if (format_ == ReportFormat::Json) printOut(count_ == 0 ? "[]\n" : "\n]\n");
    }
    JsonRecords(const JsonRecords&) = delete;
    JsonRecords& operator=(const JsonRecords&) = delete;

    void print(const std::string& object) {
        if (format_ == ReportFormat::Json) {
            printOut(count_ == 0 ? "[\n  " : ",\n  ");
            printOut(object);
        } else {
            printOut(object + "\n");
        }
        ++count_;
    }

private:
    ReportFormat format_;
    int count_ = 0;
};
