// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "check_command.h"

#include <cstdio>

#include "report_records.h"
#include "sgi_check_file.h"
#include "standard_output.h"
#include "tool_error.h"

namespace {

// Reports what the check of each file found, as text lines or as JSON records, and sums it up in
// one exit code. runCheck takes the files in order and goes on past one that cannot be read, so
// the others still get their results. checkJsonRecord builds a file's record from the same
// SgiCheck.
const char* severityName(Severity s) { return s == Severity::Damage ? "damage" : "note"; }

}  // namespace

JsonObject checkJsonRecord(const std::string& file, const SgiCheck& check) {
    if (check.status != FLT_OK) {
        return jsonErrorRecord(file, check.status, check.message, false, 0);
    }
    // The array is joined here as JSON text, a comma before each object but the first; no findings
    // give [].
    std::string findings = "[";
    for (size_t i = 0; i < check.findings.size(); ++i) {
        const Finding& f = check.findings[i];
        JsonObject o;
        o.add("severity", severityName(f.severity)).add("kind", f.kind).add("message", f.message).add("count", f.count);
        // A finding not tied to a row carries neither key, rather than a made-up channel and row.
        if (f.atRow) o.add("channel", f.channel).add("row", f.row);
        findings += (i > 0 ? ", " : "") + o.text();
    }
    findings += "]";
    JsonObject record;
    record.add("schema", REPORT_SCHEMA_VERSION)
        .add("file", file)
        .add("fileSize", check.fileSize)
        .add("damaged", check.damaged())
        .raw("findings", findings);
    return record;
}

int runCheck(const std::vector<std::string>& files, ReportFormat format, uint64_t maxSpool) {
    int exitCode = 0;
    JsonRecords records(format);
    for (const std::string& file : files) {
        const SgiCheck check = sgiCheckFile(file, maxSpool);
        if (check.status != FLT_OK || check.damaged()) exitCode = 1;
        // The error goes to stderr in every format, so with JSON it appears both there and in the
        // file's record.
        if (check.status != FLT_OK) {
            std::fprintf(stderr, "sgitool: %s: %s\n", named(file).text.c_str(), check.message.c_str());
        }
        if (format != ReportFormat::Text) {
            records.print(checkJsonRecord(file, check).text());
            continue;
        }
        if (check.status != FLT_OK) continue;
        const std::string shown = named(file).text;
        for (const Finding& f : check.findings) {
            printOut(shown + ": " + severityName(f.severity) + ": " + f.message + "\n");
        }
        if (check.findings.empty()) printOut(shown + ": clean\n");
    }
    return exitCode;
}
