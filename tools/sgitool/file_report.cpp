// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "file_report.h"

#include <cstdio>

#include "json_text.h"
#include "standard_output.h"
#include "system_files.h"

namespace {

// The word a result carries in its JSON "status" field; a reader of the --json output depends on
// these three spellings.
const char* statusName(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::Converted: return "converted";
        case FileOutcome::Skipped: return "skipped";
        case FileOutcome::Failed: return "failed";
    }
    // Reached only by a value outside the three enumerators, which the switch does not catch.
    return "failed";
}

std::string secondsText(double seconds) {
    // Room for 27 digits before the point, the point, three decimals and the NUL; snprintf would
    // cut a longer number rather than overrun.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

}  // namespace

// The choice to show a progress line is made once, here: with -v the lines per file would break
// into it, and in a redirected standard error the carriage returns would only be noise.
FileReport::FileReport(Verbosity verbosity, bool json, size_t total, bool progress)
    : verbosity_(verbosity), json_(json), total_(total),
      progress_(progress && verbosity == Verbosity::Normal && stderrIsTerminal()) {}

std::string FileReport::jsonLine(const FileResult& r) {
    return "{\"name\": " + jsonString(r.input) + ", \"output\": " + jsonString(r.output) +
           ", \"status\": \"" + statusName(r.outcome) + "\", \"message\": " + jsonString(r.message.plain) +
           ", \"seconds\": " + secondsText(r.seconds) + "}";
}

std::string FileReport::textLine(const FileResult& r) {
    if (r.outcome == FileOutcome::Failed) return r.message.text;
    const std::string names = quotedName(r.input) + " -> " + quotedName(r.output);
    if (r.outcome == FileOutcome::Skipped) return names + ": skipped, " + r.message.text;
    return names + ": converted in " + secondsText(r.seconds) + " s";
}

void FileReport::add(const FileResult& r) {
    // Held over the counting and the printing, so that the counts match the line shown and no two
    // threads mix their output.
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (r.outcome == FileOutcome::Failed) ++failed_;
    if (r.outcome == FileOutcome::Skipped) ++skipped_;
    if (json_) {
        const std::string line = jsonLine(r) + "\n";
        printOut(line);
        flushOut();  // each line as its file finishes, for whoever reads it
    }
    if (verbosity_ == Verbosity::Verbose) {
        std::fprintf(stderr, "sgitool: %s\n", textLine(r).c_str());
    } else if (progress_) {
        // done_ includes failures and skips, so 10 done with 2 failed and 1 skipped shows 7
        // converted. The carriage return rewrites the same line; no count ever falls, so a new
        // line is never shorter than the one it covers.
        std::fprintf(stderr, "\r%zu/%zu converted, %zu failed", done_ - failed_ - skipped_, total_,
                     failed_);
        if (skipped_ > 0) std::fprintf(stderr, ", %zu skipped", skipped_);
        std::fflush(stderr);
    }
}

void FileReport::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A batch that finished no file has drawn no progress line, so there is none to end.
    if (progress_ && done_ > 0) std::fputc('\n', stderr);
}
