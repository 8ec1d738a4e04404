// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_stream_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "sgi_format.h"
#include "sgi_header_fields.h"
#include "system_files.h"
#include "tool_error.h"

namespace {

uint32_t big32(const uint8_t* p) {
    // Each byte is widened before its shift: a first byte of 0x80 or more, shifted by 24 as an
    // int, would not fit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// `count` bytes of the spool at `offset`, which it holds.
void readSpool(OpenedInput& in, uint64_t offset, uint8_t* bytes, size_t count) {
    // A read may return fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted read is tried again; a zero means the spool ended before `count` and is thrown,
    // as looping on it would never finish.
    while (count > 0) {
        const int64_t n = readAt(in.spoolDescriptor(), bytes, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            throw fileError(in.name(), std::string("cannot read the temporary copy of the input: ") +
                                           (n < 0 ? std::strerror(errno) : "it ended early"));
        }
        bytes += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
}

// Where the furthest row of the tables held at [SGI_HEADER_SIZE, tablesEnd)
// ends: the starts, then the lengths, `entries` of each. Read a block at a
// time, since hostile sizes make tables of gigabytes.
uint64_t furthestRowEnd(OpenedInput& in, uint64_t entries, uint64_t tablesEnd) {
    constexpr uint64_t BLOCK_ENTRIES = 16384;
    std::vector<uint8_t> starts(BLOCK_ENTRIES * RLE_TABLE_ENTRY_SIZE);
    std::vector<uint8_t> lengths(starts.size());
    // The lengths follow the last start directly: with 100 entries of 4 bytes the starts lie at
    // 512 and the lengths at 912.
    const uint64_t lengthsAt = SGI_HEADER_SIZE + entries * RLE_TABLE_ENTRY_SIZE;
    // Starting from the tables' end keeps the result from falling below what is already held, also
    // when there are no entries or every row claims to lie inside the tables.
    uint64_t furthest = tablesEnd;
    for (uint64_t first = 0; first < entries; first += BLOCK_ENTRIES) {
        const uint64_t n = std::min(BLOCK_ENTRIES, entries - first);
        const auto bytes = static_cast<size_t>(n * RLE_TABLE_ENTRY_SIZE);
        readSpool(in, SGI_HEADER_SIZE + first * RLE_TABLE_ENTRY_SIZE, starts.data(), bytes);
        readSpool(in, lengthsAt + first * RLE_TABLE_ENTRY_SIZE, lengths.data(), bytes);
        for (uint64_t i = 0; i < n; ++i) {
            // Summed in 64 bits, since a start and a length near 4 GiB would wrap in 32 and hide a
            // far row.
            const uint64_t end = uint64_t{big32(&starts[RLE_TABLE_ENTRY_SIZE * i])} +
                                 big32(&lengths[RLE_TABLE_ENTRY_SIZE * i]);
            furthest = std::max(furthest, end);
        }
    }
    return furthest;
}

}  // namespace

// Holds the stream in stages, because each extent is computed from bytes held by the stage before:
// the header gives the tables' size, and the tables give the end of the rows. A stream that ends
// early is handed over as short as it is, for its reader to judge.
InputFile sgiInputForKernel(OpenedInput& in, SgiReach reach, uint64_t maxSpool) {
    if (in.regular()) return in.forKernel();
    if (in.spool(SGI_HEADER_SIZE, maxSpool) < SGI_HEADER_SIZE) return in.forKernel();
    uint8_t header[SGI_HEADER_SIZE];
    readSpool(in, 0, header, sizeof header);
    const SgiHeaderFields h = sgiHeaderFields(header);
    // Only the fields that the size calculation depends on are tested; other header faults are
    // left to the reader.
    const bool layoutKnown = h.magic == SGI_MAGIC &&
                             (h.storage == SGI_STORAGE_VERBATIM || h.storage == SGI_STORAGE_RLE) &&
                             (h.bytesPerSample == SGI_BPC_8 || h.bytesPerSample == SGI_BPC_16);
    if (!layoutKnown || reach == SgiReach::Header) return in.forKernel();
    // Each size is at most 65535, so neither extent overflows.
    const uint64_t minimum = sgiMinimumFileBytes(static_cast<uint8_t>(h.storage), h.width, h.height,
                                                 h.channels, h.bytesPerSample);
    if (h.storage == SGI_STORAGE_VERBATIM) {
        // An uncompressed image has no tables, so SgiReach::Tables stops at the header here.
        if (reach == SgiReach::Rows) in.spool(minimum, maxSpool);
        return in.forKernel();
    }
    // For a run-length image the minimum is the end of both tables. They must be held whole before
    // furthestRowEnd, whose reads would throw on a spool that stops short.
    if (in.spool(minimum, maxSpool) < minimum || reach == SgiReach::Tables) return in.forKernel();
    // With 2 channels of 3 rows the 6 entries end the tables at 560; if the furthest row starts at
    // 700 and is 90 bytes long, the spool grows to 790.
    in.spool(furthestRowEnd(in, uint64_t{h.channels} * h.height, minimum), maxSpool);
    return in.forKernel();
}

bool sgiHeldHeader(OpenedInput& in, uint8_t* header) {
    if (in.regular()) return in.stream().look(header, SGI_HEADER_SIZE) == SGI_HEADER_SIZE;
    // After sgiInputForKernel the spool has the header or the stream ended before it, so the
    // unlimited maximum lets nothing more in.
    if (in.spool(SGI_HEADER_SIZE, UINT64_MAX) < SGI_HEADER_SIZE) return false;
    readSpool(in, 0, header, SGI_HEADER_SIZE);
    return true;
}

// The returned object holds the spool behind *file, so callers keep it until their reads through
// the kernel are done.
std::unique_ptr<OpenedInput> sgiOpenForKernel(const std::string& path, SgiReach reach, uint64_t maxSpool,
                                              InputFile* file, std::string* message) {
    try {
        auto in = std::make_unique<OpenedInput>(path);
        *file = sgiInputForKernel(*in, reach, maxSpool);
        return in;
    } catch (const ToolError& e) {
        *message = messageWithoutName(e, OpenedInput::isStandardInput(path) ? OpenedInput::STANDARD_INPUT_NAME : path);
        // *file keeps the caller's value here, and exceptions other than ToolError pass through.
        return nullptr;
    }
}
