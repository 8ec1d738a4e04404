// `sgitool convert --to KIND -o DIR [-j N] FILES...`: every file converted
// into DIR (same base name, the new kind's extension) on N threads, with a
// progress line on stderr when it is a terminal and a summary of the failures
// at the end.
#pragma once

#include <string>
#include <vector>

#include "convert.h"

struct BatchOptions {
    FileKind to = FileKind::Unknown;
    std::string directory;
    int jobs = 0;  // 0: one per core
    ConvertOptions convert;
};

// Returns the exit code: 0 when every file was converted, 1 otherwise.
int runBatch(const FilterModule& module, const std::vector<std::string>& files,
             const BatchOptions& options);

// The output path for `input` in `directory`.
std::string batchOutputPath(const std::string& directory, const std::string& input, FileKind to);
