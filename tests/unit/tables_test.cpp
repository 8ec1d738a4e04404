// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The run-length offset tables: their blocks, the reads, writes and seeks
// behind them, their failures, and the big-endian entries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_services.h"
#include "memory_kernel.h"
#include "sgi.h"
#include "support/kernel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using memkernel::Op;

const std::u16string FILE_NAME = u"tables.sgi";
const std::u16string SOURCE = u"fileformats/c/sgi/common/sgi";

class RleTables : public KernelTest {
protected:
    // A file of the given bytes and a handle onto it at the given position.
    static FltFileHandle fileAt(Bytes bytes, int64_t position) {
        memkernel::setFile(FILE_NAME, std::move(bytes));
        return memkernel::openHandle(FILE_NAME, position);
    }

    static int64_t positionOf(FltFileHandle file) { return kernelSeek(file, 0, KERNEL_SEEK_CURRENT); }
};

// 512 header bytes, then the start and length tables of m bytes each.
Bytes fileWithTables(uint32_t m, uint8_t startSeed, uint8_t lengthSeed) {
    Bytes b(512, 0x11);
    for (uint32_t i = 0; i < m; ++i) b.push_back(static_cast<uint8_t>(startSeed + i));
    for (uint32_t i = 0; i < m; ++i) b.push_back(static_cast<uint8_t>(lengthSeed + i));
    return b;
}

TEST_F(RleTables, AllocateTakesTwoBlocksAndReleaseGivesThemBackInOrder) {
    RleTablePair pair{nullptr, nullptr};
    ASSERT_EQ(rleTablesAllocate(&pair, 120), FLT_OK);
    const auto allocations = memkernel::callsOf(Op::Allocate);
    ASSERT_EQ(allocations.size(), 2u);
    EXPECT_EQ(allocations[0].line, 88);
    EXPECT_EQ(allocations[1].line, 91);
    for (const auto& a : allocations) {
        EXPECT_EQ(a.count, 1);
        EXPECT_EQ(a.size, 120u);
        EXPECT_EQ(a.source, SOURCE);
    }
    EXPECT_EQ(pair.startTable, allocations[0].block);
    EXPECT_EQ(pair.lengthTable, allocations[1].block);

    rleTablesRelease(&pair);
    const auto releases = memkernel::callsOf(Op::Release);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].block, allocations[0].block);
    EXPECT_EQ(releases[0].line, 128);
    EXPECT_EQ(releases[1].block, allocations[1].block);
    EXPECT_EQ(releases[1].line, 129);
    EXPECT_EQ(releases[0].source, SOURCE);
}

struct AllocateFailure {
    int failingAllocation;
    std::vector<int32_t> releaseLines;
};

TEST_F(RleTables, AllocateFailureLeavesNothingToRelease) {
    const std::vector<AllocateFailure> cases = {
        {1, {}},
        {2, {93}},  // the start table goes back at once
    };
    for (const AllocateFailure& c : cases) {
        memkernel::reset();
        memkernel::failOp(Op::Allocate, c.failingAllocation);
        uint8_t untouched = 0;
        RleTablePair pair{nullptr, &untouched};
        EXPECT_EQ(rleTablesAllocate(&pair, 40), FLT_OUT_OF_MEMORY) << "allocation " << c.failingAllocation;
        EXPECT_EQ(memkernel::callsOf(Op::Allocate).size(), static_cast<size_t>(c.failingAllocation));
        EXPECT_EQ(memkernel::releaseLines(), c.releaseLines) << "allocation " << c.failingAllocation;
        EXPECT_TRUE(memkernel::liveBlocks().empty()) << "allocation " << c.failingAllocation;
        if (c.failingAllocation == 1) {
            EXPECT_EQ(pair.lengthTable, &untouched) << "the length table is left alone";
        }
    }
}

// Each table comes in one read, from right behind the header, as it is in
// the file; entries are read back big-endian.
TEST_F(RleTables, ReadBringsBothTablesWholeAndLookupReadsEntriesBigEndian) {
    const uint32_t m = 3 * 10 * 4;
    Bytes file = fileWithTables(m, 0x00, 0x80);
    // Channel 2, row 5 of a 3-channel image of height 10: index 25, at
    // file offsets 612 (start) and 732 (length).
    const Bytes start25 = {0x89, 0xAB, 0xCD, 0xEF};
    const Bytes length25 = {0x00, 0x00, 0x01, 0x02};
    std::copy(start25.begin(), start25.end(), file.begin() + 612);
    std::copy(length25.begin(), length25.end(), file.begin() + 732);
    const FltFileHandle h = fileAt(file, 512);

    RleTablePair pair{nullptr, nullptr};
    ASSERT_EQ(rleTablesAllocate(&pair, m), FLT_OK);
    memkernel::clearCalls();
    ASSERT_EQ(rleTablesRead(&pair, m, h), FLT_OK);

    const auto& log = memkernel::calls();
    ASSERT_EQ(log.size(), 2u) << "two reads and no seek";
    EXPECT_EQ(log[0].op, Op::Read);
    EXPECT_EQ(log[0].count, static_cast<int32_t>(m));
    EXPECT_EQ(log[0].offset, 512);
    EXPECT_EQ(log[1].op, Op::Read);
    EXPECT_EQ(log[1].count, static_cast<int32_t>(m));
    EXPECT_EQ(log[1].offset, 512 + m);
    EXPECT_EQ(Bytes(pair.startTable, pair.startTable + m), Bytes(file.begin() + 512, file.begin() + 512 + m));
    EXPECT_EQ(Bytes(pair.lengthTable, pair.lengthTable + m), Bytes(file.begin() + 512 + m, file.end()));

    uint32_t start = 0;
    uint32_t length = 0;
    rleTablesLookup(&pair, 25, &start, &length);
    EXPECT_EQ(start, 0x89ABCDEFu);
    EXPECT_EQ(length, 0x102u);
    rleTablesLookup(&pair, 0, &start, &length);
    EXPECT_EQ(start, 0x00010203u);
    EXPECT_EQ(length, 0x80818283u);
    rleTablesLookup(&pair, 29, &start, &length);  // the last entry
    EXPECT_EQ(start, 0x74757677u);
    EXPECT_EQ(length, 0xF4F5F6F7u);
    rleTablesRelease(&pair);
}

struct ReadFailure {
    const char* what;
    size_t fileSize;  // of 512 + 2m
    Op failOp;
    int failNth;         // 0: no planned fault
    int32_t shortCount;  // < 0: the call fails outright
    size_t readsMade;
};

TEST_F(RleTables, ReadFailsOnAnyShortTable) {
    const uint32_t m = 40;
    const size_t full = 512 + 2 * m;
    const std::vector<ReadFailure> cases = {
        {"file ends inside the start table", 512 + m - 1, Op::Open, 0, -1, 1},
        {"file ends inside the length table", full - 1, Op::Open, 0, -1, 2},
        {"file is the header alone", 512, Op::Open, 0, -1, 1},
        {"first read fails outright", full, Op::Read, 1, -1, 1},
        {"second read fails outright", full, Op::Read, 2, -1, 2},
        {"first read short by one", full, Op::Read, 1, static_cast<int32_t>(m - 1), 1},
        {"second read short by one", full, Op::Read, 2, static_cast<int32_t>(m - 1), 2},
    };
    for (const ReadFailure& c : cases) {
        memkernel::reset();
        Bytes file = fileWithTables(m, 1, 2);
        file.resize(c.fileSize);
        const FltFileHandle h = fileAt(file, 512);
        if (c.failNth > 0) {
            if (c.shortCount >= 0) {
                memkernel::shortOp(c.failOp, c.failNth, c.shortCount);
            } else {
                memkernel::failOp(c.failOp, c.failNth);
            }
        }
        RleTablePair pair{nullptr, nullptr};
        ASSERT_EQ(rleTablesAllocate(&pair, m), FLT_OK);
        EXPECT_EQ(rleTablesRead(&pair, m, h), FLT_READ_FAILED) << c.what;
        EXPECT_EQ(memkernel::callsOf(Op::Read).size(), c.readsMade) << c.what;
        EXPECT_TRUE(memkernel::callsOf(Op::Seek).empty()) << c.what;
        // The pair is still the caller's to release.
        EXPECT_EQ(memkernel::liveBlocks().size(), 2u) << c.what;
        rleTablesRelease(&pair);
    }
}

struct ReserveCase {
    uint32_t channels, height;
    size_t fileSize;  // 512 + 2m: where the first compressed row goes
};

// The reservation makes the file long enough for both tables by writing
// their last byte, and leaves the position where the first row goes.
TEST_F(RleTables, ReserveWritesTheLastTableByteAndLeavesThePositionBehindIt) {
    const std::vector<ReserveCase> cases = {{3, 10, 752}, {1, 1, 520}, {4, 300, 512 + 9600}};
    for (const ReserveCase& c : cases) {
        memkernel::reset();
        const uint32_t m = c.channels * c.height * 4;
        const FltFileHandle h = fileAt(Bytes(512, 0x22), 512);
        ASSERT_EQ(rleTablesReserve(m, h), FLT_OK);

        const auto& log = memkernel::calls();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].op, Op::Seek);
        EXPECT_EQ(log[0].offset, 2 * int64_t{m} - 1);
        EXPECT_EQ(log[0].origin, KERNEL_SEEK_CURRENT);
        EXPECT_EQ(log[1].op, Op::Write);
        EXPECT_EQ(log[1].count, 1);

        const Bytes& file = memkernel::fileBytes(FILE_NAME);
        ASSERT_EQ(file.size(), c.fileSize) << c.channels << " x " << c.height;
        EXPECT_EQ(file.back(), 0x30);
        EXPECT_EQ(file[511], 0x22) << "the header was overwritten";
        EXPECT_EQ(positionOf(h), static_cast<int64_t>(c.fileSize));
    }
}

struct WriteFailure {
    const char* what;
    Op failOp;
    int failNth;
    int32_t shortCount;  // < 0: fails outright
    FltStatus status;
    size_t writesMade;
};

// Seek results are not tested: only a write that moves fewer bytes than asked
// fails these operations.
TEST_F(RleTables, ReserveFailsOnlyWhenItsOneByteWriteFails) {
    const std::vector<WriteFailure> cases = {
        {"write fails", Op::Write, 1, -1, FLT_WRITE_FAILED, 1},
        {"write moves nothing", Op::Write, 1, 0, FLT_WRITE_FAILED, 1},
        {"seek fails", Op::Seek, 1, -1, FLT_OK, 1},
    };
    for (const WriteFailure& c : cases) {
        memkernel::reset();
        const FltFileHandle h = fileAt(Bytes(512, 0), 512);
        if (c.shortCount >= 0) {
            memkernel::shortOp(c.failOp, c.failNth, c.shortCount);
        } else {
            memkernel::failOp(c.failOp, c.failNth);
        }
        EXPECT_EQ(rleTablesReserve(8, h), c.status) << c.what;
        EXPECT_EQ(memkernel::callsOf(Op::Write).size(), c.writesMade) << c.what;
    }
}

// Entries are stored most significant byte first at 4 × index; the bytes
// around them keep what the block held.
TEST_F(RleTables, FillStoresBigEndianEntriesAtTheirIndex) {
    const uint32_t m = 120;
    RleTablePair pair{nullptr, nullptr};
    ASSERT_EQ(rleTablesAllocate(&pair, m), FLT_OK);
    rleTablesFill(&pair, 0, 752, 5);
    rleTablesFill(&pair, 25, 0x01020304, 0xA0B0C0D0);
    rleTablesFill(&pair, 29, 0xFFFFFFFF, 0);

    const Bytes start(pair.startTable, pair.startTable + m);
    const Bytes length(pair.lengthTable, pair.lengthTable + m);
    EXPECT_EQ(Bytes(start.begin(), start.begin() + 4), (Bytes{0x00, 0x00, 0x02, 0xF0}));
    EXPECT_EQ(Bytes(length.begin(), length.begin() + 4), (Bytes{0x00, 0x00, 0x00, 0x05}));
    EXPECT_EQ(Bytes(start.begin() + 100, start.begin() + 104), (Bytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(Bytes(length.begin() + 100, length.begin() + 104), (Bytes{0xA0, 0xB0, 0xC0, 0xD0}));
    EXPECT_EQ(Bytes(start.begin() + 116, start.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(length.begin() + 116, length.end()), (Bytes{0, 0, 0, 0}));
    for (size_t i = 4; i < 100; ++i) {
        ASSERT_EQ(start[i], memkernel::FRESH_BLOCK_BYTE) << "start byte " << i;
        ASSERT_EQ(length[i], memkernel::FRESH_BLOCK_BYTE) << "length byte " << i;
    }

    uint32_t s = 0;
    uint32_t l = 0;
    rleTablesLookup(&pair, 25, &s, &l);
    EXPECT_EQ(s, 0x01020304u);
    EXPECT_EQ(l, 0xA0B0C0D0u);
    rleTablesRelease(&pair);
}

// The save's whole sequence on a new file: header, reservation, rows
// appended, tables written last over the reserved area.
TEST_F(RleTables, WriteSeeksBackAndOverwritesTheReservedArea) {
    const uint32_t channels = 3;
    const uint32_t height = 10;
    const uint32_t m = channels * height * 4;
    const FltFileHandle h = fileAt(Bytes(512, 0x22), 512);
    ASSERT_EQ(rleTablesReserve(m, h), FLT_OK);
    RleTablePair pair{nullptr, nullptr};
    ASSERT_EQ(rleTablesAllocate(&pair, m), FLT_OK);
    const Bytes row = {0x03, 0x41, 0x00};
    for (uint32_t index = 0; index < channels * height; ++index) {
        const auto position = static_cast<uint32_t>(positionOf(h));
        rleTablesFill(&pair, index, position, static_cast<uint32_t>(row.size()));
        ASSERT_EQ(kernelWrite(h, row.data(), static_cast<int32_t>(row.size())), 3);
    }
    memkernel::clearCalls();
    ASSERT_EQ(rleTablesWrite(&pair, m, h), FLT_OK);
    rleTablesRelease(&pair);

    const auto& log = memkernel::calls();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].op, Op::Seek);
    EXPECT_EQ(log[0].offset, 512);
    EXPECT_EQ(log[0].origin, KERNEL_SEEK_START);
    EXPECT_EQ(log[1].op, Op::Write);
    EXPECT_EQ(log[1].offset, 512);
    EXPECT_EQ(log[1].count, static_cast<int32_t>(m));
    EXPECT_EQ(log[2].op, Op::Write);
    EXPECT_EQ(log[2].offset, 512 + m);
    EXPECT_EQ(log[2].count, static_cast<int32_t>(m));

    const Bytes& file = memkernel::fileBytes(FILE_NAME);
    ASSERT_EQ(file.size(), 752u + 3 * channels * height);
    EXPECT_EQ(Bytes(file.begin() + 512, file.begin() + 516), (Bytes{0x00, 0x00, 0x02, 0xF0}));
    // Channel 2, row 5: index 25, its row the 26th appended.
    EXPECT_EQ(Bytes(file.begin() + 612, file.begin() + 616), (Bytes{0x00, 0x00, 0x03, 0x3B}));
    EXPECT_EQ(Bytes(file.begin() + 732, file.begin() + 736), (Bytes{0x00, 0x00, 0x00, 0x03}));
    // The reservation byte is now the last byte of the last length entry.
    EXPECT_EQ(file[751], 0x03);
    EXPECT_EQ(Bytes(file.begin() + 748, file.begin() + 752), (Bytes{0x00, 0x00, 0x00, 0x03}));
}

TEST_F(RleTables, WriteFailsOnAnyShortTableWrite) {
    const uint32_t m = 16;
    const std::vector<WriteFailure> cases = {
        {"start table write fails", Op::Write, 1, -1, FLT_WRITE_FAILED, 1},
        {"start table write short", Op::Write, 1, static_cast<int32_t>(m - 1), FLT_WRITE_FAILED, 1},
        {"length table write fails", Op::Write, 2, -1, FLT_WRITE_FAILED, 2},
        {"length table write short", Op::Write, 2, static_cast<int32_t>(m - 1), FLT_WRITE_FAILED, 2},
        {"seek fails", Op::Seek, 1, -1, FLT_OK, 2},
    };
    for (const WriteFailure& c : cases) {
        memkernel::reset();
        const FltFileHandle h = fileAt(Bytes(512 + 2 * m, 0), 512 + 2 * m);
        RleTablePair pair{nullptr, nullptr};
        ASSERT_EQ(rleTablesAllocate(&pair, m), FLT_OK);
        for (uint32_t i = 0; i < m / 4; ++i) rleTablesFill(&pair, i, i, i);
        if (c.shortCount >= 0) {
            memkernel::shortOp(c.failOp, c.failNth, c.shortCount);
        } else {
            memkernel::failOp(c.failOp, c.failNth);
        }
        EXPECT_EQ(rleTablesWrite(&pair, m, h), c.status) << c.what;
        EXPECT_EQ(memkernel::callsOf(Op::Write).size(), c.writesMade) << c.what;
        // The pair is still the caller's to release.
        EXPECT_EQ(memkernel::liveBlocks().size(), 2u) << c.what;
        rleTablesRelease(&pair);
    }
}

}  // namespace
