// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `sgitool check`'s reading of an SGI file (tools/formats/sgi/sgi_check.cpp and
// its row walker) on arbitrary bytes as a file, in memory, held to what the
// filter and a strict reader make of the same bytes.
//
// Input: the whole file.
//
// Always: every read the check asks for lies inside the file (it sizes each
// read from the header and the tables before it reads); every finding has a
// kind, a message and a count of at least 1, and one about rows names a
// channel and a row of the image.
//
// When the check finds no damage (notes allowed), its verdict must hold:
//   - the header is one the filter accepts, of 1 to 4 channels;
//   - the file loads through the sample extension (over the in-memory kernel)
//     with FLT_OK, every row delivered, with no block left, no file left open;
//   - each delivered row holds, channel by channel, what the file stores: the
//     plane's samples for an uncompressed file, and for a run-length one what
//     the tests' reference decoder (tests/support/reference_codec.h) expands
//     the row to, all W samples of it supplied by the row, none left to the
//     filter's zero fill;
//   - each run-length row reads whole under the strictest reading a reader
//     may make: whole items, in the row's length, of exactly W samples, then
//     the row's end or a zero count (its absence is a note, not damage);
//   - samples above PIXMAX are noted exactly when a delivered sample is
//     above it.

#include <cstring>
#include <string>
#include <vector>

#include "flt_entry_points.h"
#include "fuzz_support.h"
#include "memory_kernel.h"
#include "reference_codec.h"
#include "sgi.h"
#include "sgi_check.h"

namespace {

constexpr char16_t FILE_NAME[] = u"in.sgi";

// The header as the format defines it, read here apart from the check.
struct Header {
    bool loadable = false;  // the filter's header check passes, with 1 to 4 channels
    uint32_t storage = 0, bpc = 0, W = 0, H = 0, Z = 0, pixmax = 0;
};

Header parseHeader(const std::vector<uint8_t>& file) {
    Header h;
    if (file.size() < 512) return h;
    const uint8_t* p = file.data();
    const uint32_t dimension = fuzz::readBig16(p + 4);
    h.storage = p[2];
    h.bpc = p[3];
    h.W = fuzz::readBig16(p + 6);
    h.H = fuzz::readBig16(p + 8);
    h.Z = fuzz::readBig16(p + 10);
    h.pixmax = fuzz::readBig32(p + 16);
    h.loadable = fuzz::readBig16(p) == 474 && h.storage <= 1 && (h.bpc == 1 || h.bpc == 2) && dimension >= 1 &&
                 dimension <= 3 && p[107] < 4 && h.Z >= 1 && h.Z <= 4;
    return h;
}

// Where channel row (i, g) of a run-length file lies; the tables are in the
// file when the check found no damage.
void tableEntry(const std::vector<uint8_t>& file, const Header& h, uint32_t i, uint32_t g, uint32_t* start,
                uint32_t* length) {
    const uint64_t entries = uint64_t{h.Z} * h.H;
    const uint64_t index = uint64_t{i} * h.H + g;
    *start = fuzz::readBig32(&file[512 + 4 * index]);
    *length = fuzz::readBig32(&file[512 + 4 * entries + 4 * index]);
}

// The strict reading: in units of BPC bytes (a trailing part of a unit is no
// unit), whole items of exactly W samples, none past the width, each
// complete within the row, then the end of the row or a zero count.
bool strictlyWhole(const uint8_t* row, uint64_t length, uint32_t W, uint32_t bpc) {
    const uint64_t units = length / bpc;
    auto unit = [&](uint64_t u) { return bpc == 1 ? uint32_t{row[u]} : fuzz::readBig16(row + 2 * u); };
    uint64_t u = 0;
    uint64_t k = 0;
    while (k < W) {
        if (u >= units) return false;
        const uint32_t item = unit(u++);
        const uint32_t count = item & 0x7F;
        if (count == 0 || k + count > W) return false;
        const uint64_t need = (item & 0x80) != 0 ? count : 1;
        if (units - u < need) return false;
        u += need;
        k += count;
    }
    return u == units || (unit(u) & 0x7F) == 0;
}

struct SinkState {
    const std::vector<uint8_t>* file = nullptr;
    const FltSampleLoadRequest* request = nullptr;
    Header h;
    uint32_t calls = 0;
    bool aboveSeen = false;  // a delivered sample above PIXMAX
    std::vector<uint8_t> channel;
    std::vector<uint8_t> expected;
};

// Channel row (i, g) as the file stores it, W samples of BPC bytes in the
// file's order, into s->channel.
void storedChannelRow(SinkState* s, uint32_t i, uint32_t g) {
    const std::vector<uint8_t>& f = *s->file;
    const Header& h = s->h;
    const size_t bytes = size_t{h.W} * h.bpc;
    s->channel.assign(bytes, 0);
    if (h.storage == 0) {
        const uint64_t offset = 512 + uint64_t{h.bpc} * (uint64_t{i} * h.W * h.H + uint64_t{g} * h.W);
        FUZZ_CHECK(offset + bytes <= f.size());
        std::memcpy(s->channel.data(), &f[offset], bytes);
        return;
    }
    uint32_t start = 0;
    uint32_t length = 0;
    tableEntry(f, h, i, g, &start, &length);
    FUZZ_CHECK(uint64_t{start} + length <= f.size());
    const uint32_t written = h.bpc == 1 ? refcodec::expand8(&f[start], length, s->channel.data(), h.W)
                                        : refcodec::expandWords(&f[start], length, s->channel.data(), h.W);
    FUZZ_CHECK(written == h.W);
}

FltStatus sink(uint64_t context, const FltSampleImage* image, const void* row, int32_t flags, int32_t rowIndex) {
    auto* s = reinterpret_cast<SinkState*>(static_cast<uintptr_t>(context));
    const Header& h = s->h;
    const size_t rowBytes = size_t{h.Z} * h.W * h.bpc;
    const uint32_t g =
        fuzz::checkSampleRowArrival(image, s->request->image, flags, rowIndex, h.H, rowBytes, &s->calls);
    if (rowBytes == 0) return FLT_OK;
    s->expected.resize(rowBytes);
    for (uint32_t i = 0; i < h.Z; ++i) {
        storedChannelRow(s, i, g);
        for (uint32_t j = 0; j < h.W; ++j) {
            uint8_t* at = &s->expected[(size_t{j} * h.Z + i) * h.bpc];
            const uint32_t v = h.bpc == 1 ? s->channel[j] : fuzz::readBig16(&s->channel[2 * size_t{j}]);
            s->aboveSeen = s->aboveSeen || v > h.pixmax;
            if (h.bpc == 1) {
                *at = static_cast<uint8_t>(v);
            } else {
                const auto word = static_cast<uint16_t>(v);  // the machine's order in the row
                std::memcpy(at, &word, 2);
            }
        }
    }
    FUZZ_CHECK(std::memcmp(row, s->expected.data(), rowBytes) == 0);
    return FLT_OK;
}

void checkVerdictHolds(const std::vector<uint8_t>& file, const std::vector<Finding>& findings) {
    const Header h = parseHeader(file);
    FUZZ_CHECK(h.loadable);

    memkernel::reset();
    memkernel::setFile(FILE_NAME, file);
    FltSampleImage image{};
    FltSampleLoadRequest request{};
    request.recordSize = sizeof request;
    request.fileName = FILE_NAME;
    request.image = &image;
    request.rowSink = sink;
    SinkState s;
    s.file = &file;
    s.request = &request;
    s.h = h;
    request.sinkContext = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&s));
    const FltStatus status = sgiLoadSamplesWithTier(&request, fuzz::shuffleTier());
    FUZZ_CHECK(memkernel::liveBlocks().empty());
    FUZZ_CHECK(memkernel::ledgerErrors().empty());
    FUZZ_CHECK(memkernel::openFileCount() == 0);
    FUZZ_CHECK(status == FLT_OK);
    FUZZ_CHECK(s.calls == h.H);
    memkernel::reset();

    // Rows that are read at all (an empty image has none to read).
    if (h.storage == 1 && h.W > 0 && h.H > 0) {
        for (uint32_t i = 0; i < h.Z; ++i) {
            for (uint32_t g = 0; g < h.H; ++g) {
                uint32_t start = 0;
                uint32_t length = 0;
                tableEntry(file, h, i, g, &start, &length);
                FUZZ_CHECK(strictlyWhole(&file[start], length, h.W, h.bpc));
            }
        }
    }
    bool aboveNoted = false;
    for (const Finding& f : findings) aboveNoted = aboveNoted || f.kind == "above-pixmax";
    FUZZ_CHECK(aboveNoted == s.aboveSeen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    const std::vector<Finding> findings =
        sgiCheckFindings(file.size(), [&file](uint64_t offset, void* buffer, uint64_t count) {
            FUZZ_CHECK(offset <= file.size() && count <= file.size() - offset);
            if (count > 0) std::memcpy(buffer, file.data() + offset, count);
            return true;
        });
    const Header h = parseHeader(file);
    for (const Finding& f : findings) {
        FUZZ_CHECK(!f.kind.empty() && !f.message.empty() && f.count >= 1);
        if (f.atRow) FUZZ_CHECK(f.channel < h.Z && f.row < h.H);
    }
    if (!sgiFindingsDamaged(findings)) checkVerdictHolds(file, findings);
    return 0;
}
