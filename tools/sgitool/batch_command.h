// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `sgitool convert --to KIND -o DIR [-j N] FILES...`: every file converted
// into DIR (same base name, the new kind's extension) on N threads, with a
// progress line on stderr when it is a terminal and a summary of the failures
// at the end. The names may also come from a list (--files-from).
#pragma once

#include <string>

#include "convert.h"
#include "file_list.h"
#include "file_report.h"

struct BatchOptions {
    FileKind to = FileKind::Unknown;
    std::string directory;
    int jobs = 0;  // 0: one per core
    ConvertOptions convert;
    Verbosity verbosity = Verbosity::Normal;
    bool json = false;  // a JSON line per file on stdout
};

// Returns the exit code: 0 when no file failed (converted or skipped), 1
// otherwise.
int runBatch(const FilterModule& module, const FileList& files, const BatchOptions& options);

// The output path for `input` in `directory`.
std::string batchOutputPath(const std::string& directory, const std::string& input, FileKind to);
