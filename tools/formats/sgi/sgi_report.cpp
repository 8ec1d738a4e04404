// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_report.h"

#include <algorithm>
#include <memory>

#include "file_names.h"
#include "kernel_file.h"
#include "opened_input.h"
#include "sgi_format.h"
#include "sgi_stream_spool.h"
#include "tool_error.h"

namespace {

// The entries of the table at `offset` that the file holds whole.
std::vector<uint32_t> readTable(KernelFile& file, uint64_t fileSize, uint64_t offset, uint64_t entries) {
    const uint64_t held = fileSize > offset ? (fileSize - offset) / RLE_TABLE_ENTRY_SIZE : 0;
    const uint64_t n = std::min(entries, held);
    std::vector<uint8_t> bytes(static_cast<size_t>(n * RLE_TABLE_ENTRY_SIZE));
    std::vector<uint32_t> out;
    if (n == 0 || !file.readAt(offset, bytes.data(), bytes.size())) return out;
    out.reserve(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n; ++i) out.push_back(sgiReadBig32(bytes.data() + RLE_TABLE_ENTRY_SIZE * i));
    return out;
}

}  // namespace

SgiReport sgiReport(const FilterModule& module, const std::string& path, bool withTables, uint64_t maxSpool) {
    SgiReport r;
    r.file = path;
    // A stream (standard input, a pipe, a FIFO) is read once, into a copy
    // that the query and the reads below share: its header, and the offset
    // tables when they are asked for.
    InputFile input;
    SgiQuery q;
    const std::unique_ptr<OpenedInput> opened =
        sgiOpenForKernel(path, withTables ? SgiReach::Tables : SgiReach::Header, maxSpool, &input, &q.message);
    if (opened) {
        q = sgiQueryInput(module, input);
    } else {
        q.status = FLT_OPEN_FAILED;
    }
    r.status = q.status;
    r.message = q.message;
    r.fileSize = q.description.fileSize;
    if (q.status == FLT_OPEN_FAILED) return r;

    // The header bytes the tool holds already, not read again.
    uint8_t header[SGI_HEADER_SIZE];
    const bool headerRead = sgiHeldHeader(*opened, header);
    if (q.status != FLT_OK) {
        // Say which field the filter refused.
        if (q.status == FLT_BAD_HEADER && headerRead) {
            const std::string why = sgiHeaderRefusal(header);
            if (!why.empty()) r.message += ": " + why;
        }
        return r;
    }
    if (!headerRead) {
        r.status = FLT_READ_FAILED;
        r.message = "the header could not be read again";
        return r;
    }
    r.header = sgiHeaderFields(header);
    r.filter = q.description;
    if (withTables && r.header.storage == SGI_STORAGE_RLE) {
        // Tables that cannot be read, the file's open among them, are empty.
        KernelFile file;
        file.openForReading(fileNameToUtf8(input.kernelName.c_str()));
        r.hasTables = true;
        r.tableEntries = uint64_t{r.header.channels} * r.header.height;
        const uint64_t tableBytes = RLE_TABLE_ENTRY_SIZE * r.tableEntries;
        r.starts = readTable(file, r.fileSize, SGI_HEADER_SIZE, r.tableEntries);
        r.lengths = readTable(file, r.fileSize, SGI_HEADER_SIZE + tableBytes, r.tableEntries);
        const size_t both = std::min(r.starts.size(), r.lengths.size());
        r.starts.resize(both);
        r.lengths.resize(both);
    }
    return r;
}
