// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The command line of sgitool: one table of options per command, read into
// a CommandLine and checked as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert.h"
#include "image_formats.h"
#include "report_output.h"
#include "sample_image.h"
#include "tool_error.h"

struct CommandLine {
    std::string command;
    std::vector<std::string> files;
    std::string module;
    ReportFormat report = ReportFormat::Text;  // info and check
    bool tables = false;                       // info --tables
    bool help = false;
    ConvertOptions convert;
    FileKind to = FileKind::Unknown;  // --to, for a single output or a batch
    std::string directory;
    bool batch = false;               // -o DIR: FILE... converted into DIR
    int jobs = 0;
    std::string filesFrom;            // --files-from LIST ("-": standard input)
    bool nulSeparated = false;        // -0: the list's names end in NUL, not newline
    bool quiet = false;               // -q: nothing but errors
    bool verbose = false;             // -v: a line per file, with its time
    int32_t sampleWidth = 256;
    int32_t sampleHeight = 256;
    int32_t sampleChannels = 3;
    SamplePattern pattern = SamplePattern::Photo;
};

// The most threads -j takes.
constexpr int MAX_JOBS = 1024;

// args[0] is the command (info, check, compare, convert or sample), the rest its options and
// files. Throws UsageError.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The kind of the single output `out`: --to when given, else its extension.
FileKind singleOutputKind(const CommandLine& cl);
