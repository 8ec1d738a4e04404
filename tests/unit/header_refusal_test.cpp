// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What every entry that reads a header answers for a file it refuses there:
// the information query and the load, of the four entry points and of the
// sample extension. One table, the entry as a column; each entry's run
// checks that nothing it was handed was written and that it went no further
// than the header (one seek and one read for a query, which opens nothing;
// open, one read and close for a load).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flt_entry_points.h"
#include "memory_kernel.h"
#include "support/canary.h"
#include "support/info_query.h"
#include "support/kernel_test.h"
#include "support/sample_calls.h"
#include "support/sgi_files.h"
#include "support/sgi_header_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using memkernel::Op;
using memkernel::ops;

enum class Entry { Info, InfoSamples, Load, LoadSamples };

const char* entryName(Entry e) {
    switch (e) {
        case Entry::Info: return "fltInfo";
        case Entry::InfoSamples: return "fltInfoSamples";
        case Entry::Load: return "fltLoad";
        case Entry::LoadSamples: return "fltLoadSamples";
    }
    return "";
}

struct Refusal {
    const char* what;
    Entry entry;
    Bytes file;
    FltStatus status;
    // Of the sample query's request.
    uint32_t recordSize = sizeof(FltSampleInfoRequest);
};

const std::u16string LOAD_FILE = u"picture.sgi";

Bytes with(Bytes b, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    for (const auto& [at, v] : bytes) b.at(at) = v;
    return b;
}

Bytes first(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

void expectQueryRefusal(const Refusal& c) {
    Query q(c.file);
    const FltInfoRequest requestBefore = q.request;
    const FltImageInfo infoBefore = q.info;
    EXPECT_EQ(fltInfo(&q.request), c.status);
    EXPECT_TRUE(canary::strayWrites(infoBefore, q.info).empty());
    EXPECT_TRUE(canary::strayWrites(requestBefore, q.request).empty());
    EXPECT_EQ(ops(), (std::vector<Op>{Op::Seek, Op::Read}));
}

void expectSampleQueryRefusal(const Refusal& c) {
    memkernel::setFile(Query::FILE_NAME, c.file);
    FltSampleImage image;
    canary::fill(&image);
    const FltSampleImage before = image;
    FltSampleInfoRequest request{c.recordSize, memkernel::openHandle(Query::FILE_NAME), &image};
    EXPECT_EQ(fltInfoSamples(&request), c.status);
    EXPECT_TRUE(canary::strayWrites(before, image).empty());
    // A request of the wrong size is refused before any kernel call.
    EXPECT_EQ(memkernel::calls().size(), c.recordSize == sizeof request ? 2u : 0u);
}

void expectLoadRefusal(const Refusal& c) {
    memkernel::setFile(LOAD_FILE, c.file);
    sgifiles::Load load(LOAD_FILE, 24);
    EXPECT_EQ(load.run(), c.status);
    EXPECT_EQ(ops(), (std::vector<Op>{Op::Open, Op::Read, Op::Close}));
    EXPECT_TRUE(load.descriptionUntouched());
    EXPECT_TRUE(load.rows.empty());
    EXPECT_TRUE(sgifiles::kernelClean());
}

void expectSampleLoadRefusal(const Refusal& c) {
    memkernel::setFile(LOAD_FILE, c.file);
    samplecalls::SampleLoad load(LOAD_FILE);
    EXPECT_EQ(load.run(), c.status);
    EXPECT_EQ(ops(), (std::vector<Op>{Op::Open, Op::Read, Op::Close}));
    EXPECT_TRUE(load.imageUntouched());
    EXPECT_TRUE(load.rows.empty());
    EXPECT_TRUE(sgifiles::kernelClean());
}

using HeaderRefusal = KernelTest;

// A query of fewer than 512 bytes has no header; a load of them fails its
// read. Channel counts beyond four are the sample load's own refusal, right
// after the header check and before anything is allocated.
TEST_F(HeaderRefusal, EveryEntryRefusesShortFilesAndBadHeadersLeavingWhatItWasHandedAsItWas) {
    // The good files that the rows spoil: headers alone for the queries,
    // which describe an image without its pixels; whole files for the loads.
    const Bytes info = sgitest::headerBytes({.xsize = 5, .ysize = 2, .zsize = 3});
    const Bytes infoSamples = sgitest::headerBytes({.bpc = 2, .xsize = 5, .ysize = 2, .zsize = 2});
    const Bytes load = sgifiles::uncompressedFile(sgifiles::makePlanes(3, 2, 3, 1, 7));
    const Bytes loadSamples = sgifiles::uncompressedFile(sgifiles::makePlanes(3, 2, 2, 2, 7));
    const std::vector<Refusal> cases = {
        {"empty file", Entry::Info, {}, FLT_NO_HEADER},
        {"one byte", Entry::Info, {0x01}, FLT_NO_HEADER},
        {"511 bytes of a good header", Entry::Info, first(info, 511), FLT_NO_HEADER},
        {"511 bytes of a bad header", Entry::Info, with(first(info, 511), {{0, 0xDA}}), FLT_NO_HEADER},
        {"magic DA 01", Entry::Info, with(info, {{0, 0xDA}, {1, 0x01}}), FLT_BAD_HEADER},
        {"STORAGE 2", Entry::Info, with(info, {{2, 2}}), FLT_BAD_HEADER},
        {"BPC 0", Entry::Info, with(info, {{3, 0}}), FLT_BAD_HEADER},
        {"BPC 3", Entry::Info, with(info, {{3, 3}}), FLT_BAD_HEADER},
        {"DIMENSION 0", Entry::Info, with(info, {{5, 0}}), FLT_BAD_HEADER},
        {"DIMENSION 4", Entry::Info, with(info, {{5, 4}}), FLT_BAD_HEADER},
        {"COLORMAP 4", Entry::Info, with(info, {{107, 4}}), FLT_BAD_HEADER},

        {"record size 0", Entry::InfoSamples, infoSamples, FLT_BAD_RECORD_SIZE, 0},
        {"record size of the load request", Entry::InfoSamples, infoSamples, FLT_BAD_RECORD_SIZE,
         sizeof(FltSampleLoadRequest)},
        {"511 bytes", Entry::InfoSamples, first(infoSamples, 511), FLT_NO_HEADER},
        {"BPC 3", Entry::InfoSamples, with(infoSamples, {{3, 3}}), FLT_BAD_HEADER},
        {"COLORMAP 4", Entry::InfoSamples, with(infoSamples, {{107, 4}}), FLT_BAD_HEADER},

        {"empty file", Entry::Load, {}, FLT_READ_FAILED},
        {"511 bytes", Entry::Load, first(load, 511), FLT_READ_FAILED},
        {"magic in the wrong byte order", Entry::Load, with(load, {{0, 0xDA}, {1, 0x01}}), FLT_BAD_HEADER},
        {"storage 2", Entry::Load, with(load, {{2, 2}}), FLT_BAD_HEADER},
        {"bpc 0", Entry::Load, with(load, {{3, 0}}), FLT_BAD_HEADER},
        {"bpc 3", Entry::Load, with(load, {{3, 3}}), FLT_BAD_HEADER},
        {"dimension 0", Entry::Load, with(load, {{5, 0}}), FLT_BAD_HEADER},
        {"dimension 4", Entry::Load, with(load, {{5, 4}}), FLT_BAD_HEADER},
        {"colormap 4", Entry::Load, with(load, {{107, 4}}), FLT_BAD_HEADER},

        {"511 bytes", Entry::LoadSamples, first(loadSamples, 511), FLT_READ_FAILED},
        {"bpc 3", Entry::LoadSamples, with(loadSamples, {{3, 3}}), FLT_BAD_HEADER},
        {"colormap 4", Entry::LoadSamples, with(loadSamples, {{107, 4}}), FLT_BAD_HEADER},
        {"ZSIZE 0", Entry::LoadSamples, with(loadSamples, {{11, 0}}), FLT_BAD_CHANNELS},
        {"ZSIZE 5", Entry::LoadSamples, with(loadSamples, {{11, 5}}), FLT_BAD_CHANNELS},
        {"ZSIZE 258", Entry::LoadSamples, with(loadSamples, {{10, 1}, {11, 2}}), FLT_BAD_CHANNELS},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(entryName(c.entry)) + ": " + c.what);
        memkernel::reset();
        switch (c.entry) {
            case Entry::Info: expectQueryRefusal(c); break;
            case Entry::InfoSamples: expectSampleQueryRefusal(c); break;
            case Entry::Load: expectLoadRefusal(c); break;
            case Entry::LoadSamples: expectSampleLoadRefusal(c); break;
        }
    }
}

}  // namespace
