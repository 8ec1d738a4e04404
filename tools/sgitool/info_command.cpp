// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "info_command.h"

#include <cstdio>

#include "json_text.h"
#include "report_records.h"
#include "sgi_format.h"
#include "sgi_report.h"
#include "standard_output.h"
#include "tool_error.h"

namespace {

std::string numbers(const std::vector<uint32_t>& values) {
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) s += ", ";
        s += std::to_string(values[i]);
    }
    return s + "]";
}

}  // namespace

JsonObject infoJsonRecord(const SgiReport& r) {
    // A failed report becomes an error record at once, without a look at its header or filter
    // fields. The flag passed before the size is false only for FLT_OPEN_FAILED.
    if (r.status != FLT_OK) {
        return jsonErrorRecord(r.file, r.status, r.message, r.status != FLT_OPEN_FAILED, r.fileSize);
    }
    const SgiHeaderFields& h = r.header;
    // What the filter says of the image goes into an object of its own, "fltInfo", so that a
    // reader can set it against the header's fields of the same names, such as width and height.
    const SgiDescription& d = r.filter;
    JsonObject filter;
    filter.add("format", d.format)
        .add("width", d.width)
        .add("height", d.height)
        .add("bitsPerPixel", d.bitsPerPixel)
        .add("byteSize", d.byteSize)
        .add("compression", d.compression)
        .add("orientation", d.orientation)
        .add("colourOrder", d.colourOrder);
    JsonObject o;
    o.add("schema", REPORT_SCHEMA_VERSION)
        .add("file", r.file)
        .add("fileSize", r.fileSize)
        .add("storage", h.storage == SGI_STORAGE_RLE ? "rle" : "verbatim")
        .add("width", h.width)
        .add("height", h.height)
        .add("channels", h.channels)
        .add("bytesPerSample", h.bytesPerSample)
        .add("bitsPerPixel", 8 * h.bytesPerSample * h.channels)
        .add("dimension", h.dimension)
        .add("pixmin", h.pixmin)
        .add("pixmax", h.pixmax)
        .add("colormap", h.colormap)
        .add("colormapKind", sgiColormapKind(h.colormap))
        .add("imageName", h.imageName)
        .add("fltInfo", filter);
    // The "tables" key is left out altogether when the report has none. "entries" is the count the
    // tables should hold; the two arrays can be shorter when the file ends inside them.
    if (r.hasTables) {
        JsonObject tables;
        tables.add("entries", r.tableEntries).raw("start", numbers(r.starts)).raw("length", numbers(r.lengths));
        o.add("tables", tables);
    }
    return o;
}

namespace {

// "photo.rgb: 640 x 480 RGB, 8 bits per sample, run-length, 123456 bytes",
// then what is out of the ordinary: a name, a colour-map kind, a sample range.
std::string textLine(const SgiReport& r) {
    const SgiHeaderFields& h = r.header;
    std::string s = named(r.file).text + ": " + std::to_string(h.width) + " x " + std::to_string(h.height) + " " +
                    channelWords(h.channels) + ", " + std::to_string(8 * h.bytesPerSample) +
                    " bits per sample, " +
                    (h.storage == SGI_STORAGE_RLE ? "run-length" : "uncompressed") + ", " +
                    std::to_string(r.fileSize) + " bytes";
    // Written as a JSON literal so that a quote or a line break inside the name cannot split the
    // one line that each file gets.
    if (!h.imageName.empty()) s += ", named " + jsonString(h.imageName);
    if (h.colormap != SGI_COLORMAP_NORMAL) {
        s += ", colour map " + std::to_string(h.colormap) + " (" + sgiColormapKind(h.colormap) + ")";
    }
    // Silent only when the range runs from 0 to the largest value the sample size can hold; either
    // end being different brings both into the line.
    if (h.pixmin != 0 || h.pixmax != sgiLargestSample(h.bytesPerSample)) {
        s += ", samples " + std::to_string(h.pixmin) + " to " + std::to_string(h.pixmax);
    }
    return s;
}

void printTables(const SgiReport& r) {
    if (!r.hasTables) {
        printOut("  no offset tables: the rows are stored uncompressed\n");
        return;
    }
    // The entries run through all rows of channel 0, then those of channel 1 and so on. With a
    // height of 480, entry 1000 is channel 1000 / 480 = 2, row 1000 % 480 = 40.
    const uint32_t height = r.header.height;
    for (size_t i = 0; i < r.starts.size(); ++i) {
        printOut("  channel " + std::to_string(i / height) + " row " + std::to_string(i % height) + ": start " +
                 std::to_string(r.starts[i]) + ", length " + std::to_string(r.lengths[i]) + "\n");
    }
    // The loop above prints just the entries that were read, so a cut-off table is said to be so
    // here and not taken for a complete one.
    if (r.starts.size() < r.tableEntries) {
        printOut("  the file ends after " + std::to_string(r.starts.size()) + " of the tables' " +
                 std::to_string(r.tableEntries) + " entries\n");
    }
}

}  // namespace

// A file that fails does not stop the run: the rest are still described, and the exit code stays 1
// once it has been set.
int runInfo(const FilterModule& module, const std::vector<std::string>& files, ReportFormat format,
            bool tables, uint64_t maxSpool) {
    int exitCode = 0;
    // One object for the whole run, since the records of all files form a single output: an array
    // with --json, one record a line with --json-lines.
    JsonRecords records(format);
    for (const std::string& file : files) {
        const SgiReport r = sgiReport(module, file, tables, maxSpool);
        if (r.status != FLT_OK) {
            exitCode = 1;
            std::fprintf(stderr, "sgitool: %s: %s\n", named(file).text.c_str(), r.message.c_str());
        }
        // In the JSON formats a failed file gets a record as well as its message on standard
        // error, so there is one record for each name given; in text it gets the message alone.
        if (format != ReportFormat::Text) {
            records.print(infoJsonRecord(r).text());
        } else if (r.status == FLT_OK) {
            printOut(textLine(r) + "\n");
            if (tables) printTables(r);
        }
    }
    return exitCode;
}
