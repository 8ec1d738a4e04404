// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What a conversion tells about each file: a line on standard error with -v
// (the input, the output, what became of it and the seconds it took), one
// JSON object a line on standard output with --json, for a scheduler to read
// as the files finish, and a progress line on a terminal's standard error.
// Lines come whole from any number of threads.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "tool_error.h"

enum class FileOutcome { Converted, Skipped, Failed };

struct FileResult {
    std::string input;
    std::string output;
    FileOutcome outcome = FileOutcome::Converted;
    NamedText message;  // why it failed or was skipped; empty when converted
    double seconds = 0;
};

// How much is said: -q errors only, -v a line per file.
enum class Verbosity { Quiet, Normal, Verbose };

class FileReport {
public:
    // `total` files are expected; the progress line is shown when `progress`
    // and standard error is a terminal.
    FileReport(Verbosity verbosity, bool json, size_t total, bool progress);
    void add(const FileResult& result);
    // Ends the progress line.
    void end();

    size_t failed() const { return failed_; }
    size_t skipped() const { return skipped_; }

    // The JSON line of a result, without its newline: name, output, status
    // ("converted", "skipped" or "failed"), message and seconds; names as
    // they are, in JSON's escapes.
    static std::string jsonLine(const FileResult& result);
    // The -v line of a result, without its newline; names quoted.
    static std::string textLine(const FileResult& result);

private:
    std::mutex mutex_;
    Verbosity verbosity_;
    bool json_;
    size_t total_;
    bool progress_;
    size_t done_ = 0;
    size_t failed_ = 0;
    size_t skipped_ = 0;
};
