// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Loading over the in-memory kernel: the order of the first checks, the
// description rewrite, the buffers and their release, the reads of every
// channel row, the row callback, and files that are short, hostile or unusual.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/allocation_log.h"
#include "support/canary.h"
#include "memory_kernel.h"
#include "support/sgi_files.h"
#include "support/kernel_test.h"

using memkernel::Call;
using memkernel::Op;
using memkernel::ops;
using sgifiles::HeaderFields;
using sgifiles::Load;
using sgifiles::Planes;

namespace {

// The name that both the in-memory file and the load use, so the open finds the file. The one test
// that needs a failing open asks for "missing.sgi" instead, which is not registered.
const std::u16string FILE_NAME = u"picture.sgi";

using LoadTest = KernelTest;

// One channel-row access after the header: where the load sought and how much it read.
struct Access {
    // Holds an offset only when that seek counted from the start of the file, so it can be
    // compared directly with offsets worked out from the header or the tables.
    int64_t seekTo;  // -1: no seek right before the read
    int32_t readCount;
    // Member-wise equality lets a test compare a whole vector of accesses in one expectation,
    // which checks order, offsets and lengths together.
    bool operator==(const Access&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of Access. Without it a mismatch would be printed as raw object bytes.
std::ostream& operator<<(std::ostream& os, const Access& a) {
    return os << "{seek " << a.seekTo << ", read " << a.readCount << "}";
}

// Every read after the header's (and after the tables' for run-length files).
std::vector<Access> rowAccesses(size_t skipReads) {
    // skipReads is 1 for an uncompressed file (the header) and 3 for a run-length one (header,
    // start table, length table). A wrong count would make a table read look like a channel row or
    // drop the first row.
    std::vector<Access> out;
    const auto& log = memkernel::calls();
    size_t reads = 0;
    for (size_t k = 0; k < log.size(); ++k) {
        if (log[k].op != Op::Read) continue;
        // The counter advances on each read, skipped or not. With skipReads 3, reads 0, 1 and 2
        // are dropped and the fourth is the first one kept.
        if (reads++ < skipReads) continue;
        // The seek must be the log entry directly before the read. A relative seek, or another
        // call in between, gives -1 and so fails a comparison with a real offset. The test for k >
        // 0 comes first because k - 1 would wrap around at zero.
        const bool sought = k > 0 && log[k - 1].op == Op::Seek && log[k - 1].origin == 0;
        out.push_back(Access{sought ? log[k - 1].offset : -1, log[k].count});
    }
    return out;
}

// The file is closed exactly once, as the very last call.
bool closedLast() {
    // Both conditions are needed: the last entry alone would miss an earlier second close, and the
    // count alone would miss a block released after the close. The empty test guards back().
    const auto& log = memkernel::calls();
    return !log.empty() && log.back().op == Op::Close && memkernel::callsOf(Op::Close).size() == 1;
}

// Delivery order is the reverse of file order, so the k-th delivered row is matched with picture
// row height - 1 - k. Both the row number passed to the sink and the pixels are checked. A failed
// ASSERT leaves this helper only; the calling test runs on.
void expectRowsMatch(const Load& load, const Planes& planes) {
    ASSERT_EQ(load.rows.size(), planes.height);
    for (size_t k = 0; k < load.rows.size(); ++k) {
        // For height 3 this gives 2, 1, 0. The size check above keeps k below the height, so the
        // unsigned subtraction cannot wrap.
        const auto g = static_cast<uint32_t>(planes.height - 1 - k);
        EXPECT_EQ(load.rows[k].rowIndex, static_cast<int32_t>(g));
        EXPECT_EQ(load.rows[k].row, sgifiles::expectedRow(planes, g)) << "row " << g;
    }
}

// Takes int so that tests can write plain literals such as 0x84 without a cast on each; the
// conversion keeps the low eight bits.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The checks before the file is read

TEST_F(LoadTest, BitsPerPixelIsCheckedBeforeTheFileNameAndTheFileNameBeforeTheOpen) {
    // The calls member is the complete kernel log expected, not a subset. An empty list therefore
    // means the load returned before touching the kernel at all.
    struct Case {
        int32_t bitsPerPixel;
        bool nullName;
        FltStatus status;
        std::vector<Op> calls;
    };
    // The order shows in the cases where two things are wrong at once. With 16 bits and no name
    // the depth status wins; with 8 bits and no name the bitmap has already been prepared, so
    // Prepare8Bit is logged although no open follows.
    const Case cases[] = {
        {16, true, FLT_BAD_BITS_PER_PIXEL, {}},
        {8, true, FLT_NO_FILE_NAME, {Op::Prepare8Bit}},
        {24, true, FLT_NO_FILE_NAME, {}},
        {32, true, FLT_NO_FILE_NAME, {}},
        {0, false, FLT_BAD_BITS_PER_PIXEL, {}},
        {1, false, FLT_BAD_BITS_PER_PIXEL, {}},
        {4, false, FLT_BAD_BITS_PER_PIXEL, {}},
        {48, false, FLT_BAD_BITS_PER_PIXEL, {}},
        {-8, false, FLT_BAD_BITS_PER_PIXEL, {}},
        {24, false, FLT_OPEN_FAILED, {Op::Open}},  // no such file
        {8, false, FLT_OPEN_FAILED, {Op::Prepare8Bit, Op::Open}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits per pixel " << c.bitsPerPixel << (c.nullName ? ", no name" : ""));
        // Each case compares the whole log, so calls left over from the case before would make it
        // fail.
        memkernel::reset();
        Load load(u"missing.sgi", c.bitsPerPixel);
        if (c.nullName) load.nullFileName();
        EXPECT_EQ(load.run(), c.status);
        EXPECT_EQ(ops(), c.calls);
        // A refusal this early must leave the caller's description as it was, in contrast to
        // failures that come after the header has been accepted.
        EXPECT_TRUE(load.descriptionUntouched());
        EXPECT_TRUE(load.rows.empty());
    }
}

// The single Read in the expected log is what pins the position of this check: the header has been
// read, but no table, no channel row and no allocation follows. The file is still closed on this
// path.
TEST_F(LoadTest, ChannelCountOtherThanTheHeadersIsRefusedRightAfterTheHeaderCheck) {
    struct Case {
        uint16_t zsize;
        uint8_t storage;
        int32_t bitsPerPixel;
    };
    // The depth asked for must be 8 x ZSIZE. Asking 32 of a file with ZSIZE 3 fails because 3 x 8
    // is 24. ZSIZE 0, 2 and 5 would need 0, 16 and 40 bits, which the load does not accept from
    // the caller either, so no request can match them.
    const Case cases[] = {
        {3, 0, 32}, {3, 1, 32}, {3, 0, 8}, {1, 0, 24}, {1, 1, 32}, {4, 1, 24}, {4, 0, 8},
        {0, 0, 8}, {2, 0, 8}, {2, 1, 24}, {5, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ZSIZE " << c.zsize << " storage " << int{c.storage}
                                        << " asked " << c.bitsPerPixel);
        memkernel::reset();
        HeaderFields f;
        f.storage = c.storage;
        f.xsize = 4;
        f.ysize = 3;
        f.zsize = c.zsize;
        std::vector<uint8_t> file = sgifiles::header(f);
        // With 4096 bytes available a read past the header would succeed, so the refusal cannot be
        // a short file in disguise, and a stray read would show up in the log.
        file.resize(4096, 0x11);  // plenty of bytes behind the header
        memkernel::setFile(FILE_NAME, file);
        Load load(FILE_NAME, c.bitsPerPixel, 4, 3);
        EXPECT_EQ(load.run(), FLT_BAD_BITS_PER_PIXEL);
        std::vector<Op> expected{Op::Open, Op::Read, Op::Close};
        // The 8-bit preparation depends on the depth asked for and happens before the open, so it
        // is logged even though the file turns out not to match.
        if (c.bitsPerPixel == 8) expected.insert(expected.begin(), Op::Prepare8Bit);
        EXPECT_EQ(ops(), expected);
        EXPECT_TRUE(load.descriptionUntouched());
        EXPECT_TRUE(load.rows.empty());
    }
}

// ---------------------------------------------------------------------------
// The description

TEST_F(LoadTest, DescriptionIsRewrittenFromTheHeaderAndNothingElseIsTouched) {
    // byteSize is the row length rounded up to a multiple of 4, times the height. For 7 x 3 with 4
    // channels: 28 bytes need no padding, and 28 x 3 is 84. For 6 x 2 grey: 6 becomes 8, and 8 x 2
    // is 16.
    struct Case {
        uint32_t width, height, channels;
        uint8_t storage;
        uint64_t byteSize;
    };
    const Case cases[] = {
        {5, 2, 3, 0, 32},   // 15 bytes of pixels padded to 16
        {3, 1, 3, 1, 12},
        {1, 1, 1, 0, 4},
        {7, 3, 4, 1, 84},
        {6, 2, 1, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels);
        memkernel::reset();
        const Planes planes = sgifiles::makePlanes(c.width, c.height, c.channels, 1, 3);
        memkernel::setFile(FILE_NAME, c.storage == 1 ? sgifiles::rleFile(planes) : sgifiles::uncompressedFile(planes));
        // A size that disagrees with the file: the header decides.
        Load load(FILE_NAME, static_cast<int32_t>(8 * c.channels), 1000, 1000);
        // Both fields start at values that differ from the expected results, so a load that forgot
        // to write them could not pass by luck.
        load.bitmap.orientation = 0;
        load.bitmap.colourOrder = 9;
        // The snapshot is taken again after the two edits, so that the comparison below starts
        // from exactly the record the load receives.
        load.bitmapBefore = load.bitmap;
        ASSERT_EQ(load.run(), FLT_OK);
        EXPECT_EQ(load.bitmap.width, static_cast<int32_t>(c.width));
        EXPECT_EQ(load.bitmap.height, static_cast<int32_t>(c.height));
        EXPECT_EQ(load.bitmap.bitsPerPixel, static_cast<int32_t>(8 * c.channels));
        EXPECT_EQ(load.bitmap.colourOrder, 0);
        EXPECT_EQ(load.bitmap.orientation, FLT_ORIENT_BOTTOM_UP);
        EXPECT_EQ(load.bitmap.byteSize, c.byteSize);
        // The listed fields are the ones the load may change. A difference anywhere else in the
        // record counts as a stray write and makes the result non-empty. A field the load newly
        // fills in has to be added here.
        EXPECT_TRUE(canary::strayWrites(load.bitmapBefore, load.bitmap,
                                        {CANARY_FIELD(FltBitmapDesc, width), CANARY_FIELD(FltBitmapDesc, height),
                                         CANARY_FIELD(FltBitmapDesc, bitsPerPixel),
                                         CANARY_FIELD(FltBitmapDesc, orientation),
                                         CANARY_FIELD(FltBitmapDesc, colourOrder),
                                         CANARY_FIELD(FltBitmapDesc, byteSize)})
                        .empty());
        expectRowsMatch(load, planes);
        // The sink sees the rewritten description with every row.
        for (const auto& row : load.rows) EXPECT_EQ(row.bitmap, &load.bitmap);
    }
}

// Fixes the order of two steps: the description is rewritten before the first buffer is requested.
// A caller therefore cannot rely on its old values after a failure that happens past the header
// checks.
TEST_F(LoadTest, RewrittenDescriptionStandsWhenTheLoadFailsLater) {
    const Planes planes = sgifiles::makePlanes(5, 2, 3, 1, 3);
    memkernel::setFile(FILE_NAME, sgifiles::uncompressedFile(planes));
    // The very first allocation fails, the earliest point at which memory can run out.
    memkernel::failOp(Op::Allocate, 1);
    Load load(FILE_NAME, 24, 1, 1);
    EXPECT_EQ(load.run(), FLT_OUT_OF_MEMORY);
    EXPECT_EQ(load.bitmap.width, 5);
    EXPECT_EQ(load.bitmap.height, 2);
    // Each row has 5 x 3 = 15 bytes, padded to 16, and there are two rows.
    EXPECT_EQ(load.bitmap.byteSize, 32u);
    EXPECT_TRUE(load.rows.empty());
}

// ---------------------------------------------------------------------------
// Buffers

TEST_F(LoadTest, BuffersAreSizedFromTheHeaderAndReleasedInTheFixedOrder) {
    struct Case {
        const char* what;
        uint32_t width, height, channels, bpc;
        uint8_t storage;
        // The middle number is the block's size in bytes. The first block holds one interleaved
        // row (9 x 3 = 27), the second one channel's row (9). Run-length files add two tables of 4
        // bytes per entry (4 rows x 3 channels x 4 = 48) and a compressed-row buffer of 2W + 1
        // bytes (19), or 4W + 2 for 16-bit samples (38 at width 9).
        std::vector<Allocation> allocations;
        // The order is fixed and is not the reverse of allocation: the two pixel blocks go first,
        // then the compressed-row buffer (559), and the two tables last (128 and 129).
        std::vector<int32_t> releases;
    };
    // The description passed says 1 x 1 each time; the blocks follow the file.
    const Case cases[] = {
        {"uncompressed RGB", 9, 4, 3, 1, 0, {{1, 27, 442}, {2, 9, 449}}, {555, 556}},
        {"uncompressed grey", 300, 2, 1, 1, 0, {{1, 300, 442}, {2, 300, 449}}, {555, 556}},
        {"run-length RGB", 9, 4, 3, 1, 1,
         {{1, 27, 442}, {2, 9, 449}, {1, 48, 88}, {1, 48, 91}, {1, 19, 479}},
         {555, 556, 559, 128, 129}},
        {"run-length RGBA", 2, 5, 4, 1, 1,
         {{1, 8, 442}, {2, 2, 449}, {1, 80, 88}, {1, 80, 91}, {1, 5, 479}},
         {555, 556, 559, 128, 129}},
        {"run-length 16-bit grey", 9, 3, 1, 2, 1,
         {{1, 9, 442}, {2, 9, 449}, {1, 12, 88}, {1, 12, 91}, {1, 38, 479}},
         {555, 556, 559, 128, 129}},
        {"uncompressed 16-bit RGBA", 3, 2, 4, 2, 0, {{1, 12, 442}, {2, 3, 449}}, {555, 556}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        const Planes planes = sgifiles::makePlanes(c.width, c.height, c.channels, c.bpc, 11);
        memkernel::setFile(FILE_NAME, c.storage == 1 ? sgifiles::rleFile(planes) : sgifiles::uncompressedFile(planes));
        Load load(FILE_NAME, static_cast<int32_t>(8 * c.channels), 1, 1);
        ASSERT_EQ(load.run(), FLT_OK);
        EXPECT_EQ(allocationLog(), c.allocations);
        EXPECT_EQ(memkernel::releaseLines(), c.releases);
        // Every block is allocated before the first row and released after the last.
        const auto& log = memkernel::calls();
        for (size_t k = 0; k < log.size(); ++k) {
            // kernelCallsBefore is a position in this same log: entries below it were made before
            // that row reached the sink, entries from it onwards came after. Comparing with the
            // first and the last row shows that no block is allocated or released between rows.
            if (log[k].op == Op::Allocate) {
                EXPECT_LT(k, load.rows.front().kernelCallsBefore);
            }
            if (log[k].op == Op::Release) {
                EXPECT_GE(k, load.rows.back().kernelCallsBefore);
            }
        }
        // Together with the release list this also places the close after the last release.
        EXPECT_TRUE(closedLast());
        expectRowsMatch(load, planes);
        EXPECT_TRUE(sgifiles::kernelClean());
    }
}

// ---------------------------------------------------------------------------
// Reading the channel rows

TEST_F(LoadTest, UncompressedRowsAreReadChannelByChannelTopRowFirst) {
    // 2 x 2 RGB: each byte holds the low byte of its own offset.
    std::vector<uint8_t> file = sgifiles::header([] {
        HeaderFields f;
        f.xsize = 2;
        f.ysize = 2;
        f.zsize = 3;
        return f;
    }());
    // Offsets run from 512 to 523. As 512 is a multiple of 256, the stored bytes are simply 0 to
    // 11, and a delivered value tells which offset it came from.
    for (size_t o = 512; o < 512 + 12; ++o) file.push_back(static_cast<uint8_t>(o));
    memkernel::setFile(FILE_NAME, file);
    Load load(FILE_NAME, 24, 2, 2);
    ASSERT_EQ(load.run(), FLT_OK);
    // Channel i of picture row g lies at 512 + (i x height + g) x width. For row 1 that is 512 + 1
    // x 2 = 514, 512 + 3 x 2 = 518 and 512 + 5 x 2 = 522. Row 0 follows with 512, 516 and 520.
    EXPECT_EQ(rowAccesses(1), (std::vector<Access>{{514, 2}, {518, 2}, {522, 2}, {512, 2}, {516, 2}, {520, 2}}));
    ASSERT_EQ(load.rows.size(), 2u);
    // Offsets 514, 518, 522, 515, 519, 523, then the bottom row.
    EXPECT_EQ(load.rows[0].row, bytes({2, 6, 10, 3, 7, 11}));
    // The bottom row interleaves the bytes from 512, 516 and 520, then those from 513, 517 and
    // 521, so the channels keep their file order within a pixel.
    EXPECT_EQ(load.rows[1].row, bytes({0, 4, 8, 1, 5, 9}));
}

// The depth asked for counts 8 bits per channel whatever the sample size in the file, so 24 fits a
// 16-bit RGB file. Only the reads and the distances between rows double; the delivered rows hold
// one byte per channel.
TEST_F(LoadTest, SixteenBitUncompressedRowsAreReadAsTwoBytesASample) {
    const Planes planes = sgifiles::makePlanes(3, 2, 3, 2, 5);
    memkernel::setFile(FILE_NAME, sgifiles::uncompressedFile(planes));
    Load load(FILE_NAME, 24);
    ASSERT_EQ(load.run(), FLT_OK);
    // Plane distance 3 x 2 samples of 2 bytes; row 1 first.
    EXPECT_EQ(rowAccesses(1), (std::vector<Access>{{518, 6}, {530, 6}, {542, 6}, {512, 6}, {524, 6}, {536, 6}}));
    expectRowsMatch(load, planes);
}

// A load that assumed the rows follow each other in entry order would still pass with an ordinary
// file. Reversing the stored order makes the table entries the only way to the right data.
TEST_F(LoadTest, RunLengthRowsAreFoundThroughTheirTableEntriesWhereverTheyLie) {
    // 3 x 2 RGB with the compressed rows stored in reverse order of their entries.
    const Planes planes = sgifiles::makePlanes(3, 2, 3, 1, 21);
    // One entry for each channel row: 3 channels x 2 rows.
    const uint32_t entries = 6;
    std::vector<uint8_t> file = sgifiles::header(sgifiles::headerFor(planes, 1));
    // Two tables of 6 x 4 = 24 bytes each follow the header, so the row data begins at 560. The
    // space has to be reserved before any row is appended, because the start offsets are taken
    // from the growing file size.
    file.resize(512 + entries * 8, 0);
    // Counts 5 down to 0. The decrement inside the condition lets an unsigned counter stop after
    // index 0 without wrapping.
    for (uint32_t index = entries; index-- > 0;) {
        const auto row = sgifiles::encodeRow(&planes.samples[index * 3], 3, 1);
        // Must run before the insert: at this moment the file size is the offset at which the row
        // is about to start.
        sgifiles::setTableEntry(&file, entries, index, static_cast<uint32_t>(file.size()),
                                static_cast<uint32_t>(row.size()));
        file.insert(file.end(), row.begin(), row.end());
    }
    memkernel::setFile(FILE_NAME, file);
    Load load(FILE_NAME, 24);
    ASSERT_EQ(load.run(), FLT_OK);

    // The tables first, whole, straight behind the header: no seek before them.
    const auto reads = memkernel::callsOf(Op::Read);
    ASSERT_GE(reads.size(), 3u);
    EXPECT_EQ(reads[1].offset, 512);
    EXPECT_EQ(reads[1].count, 24);
    EXPECT_EQ(reads[2].offset, 512 + 24);
    EXPECT_EQ(reads[2].count, 24);
    // Walks the log only up to the third read, the one for the length table. Seeks after it belong
    // to the channel rows and are expected.
    size_t readsSeen = 0;
    for (const Call& c : memkernel::calls()) {
        if (c.op == Op::Read && ++readsSeen == 3) break;
        EXPECT_NE(c.op, Op::Seek);
    }

    // Then entry i x H + g for picture rows 1 and 0, channels in order.
    std::vector<Access> expected;
    for (uint32_t g : {1u, 0u})
        for (uint32_t i = 0; i < 3; ++i) {
            // Entries are grouped by channel, so one picture row takes entries a whole height
            // apart: 1, 3, 5 for row 1 and then 0, 2, 4 for row 0.
            const uint32_t index = i * 2 + g;
            expected.push_back(Access{sgifiles::tableStart(file, entries, index),
                                      static_cast<int32_t>(sgifiles::tableLength(file, entries, index))});
        }
    EXPECT_EQ(rowAccesses(3), expected);
    expectRowsMatch(load, planes);
}

TEST_F(LoadTest, EveryStorageChannelCountAndSampleSizeDeliversTheFilesPixels) {
    struct Case {
        uint32_t width, height, channels, bpc;
    };
    // A run-length packet counts at most 127 samples, so widths 127, 128 and 129 lie on either
    // side of the point where a second packet is needed. The 300-wide images take several packets
    // in each channel row.
    const Case cases[] = {
        {1, 1, 1, 1}, {1, 5, 3, 1}, {2, 3, 4, 1}, {127, 2, 1, 1}, {128, 3, 3, 1}, {129, 1, 4, 1},
        {300, 4, 3, 1}, {1, 3, 1, 2}, {5, 3, 3, 2}, {300, 2, 4, 2},
    };
    for (const Case& c : cases)
        for (uint8_t storage : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " bpc "
                                            << c.bpc << " storage " << int{storage});
            memkernel::reset();
            // The seed changes with the size, so the images do not all share one pattern.
            const Planes planes = sgifiles::makePlanes(c.width, c.height, c.channels, c.bpc, c.width + c.height);
            memkernel::setFile(FILE_NAME, storage == 1 ? sgifiles::rleFile(planes) : sgifiles::uncompressedFile(planes));
            Load load(FILE_NAME, static_cast<int32_t>(8 * c.channels));
            ASSERT_EQ(load.run(), FLT_OK);
            expectRowsMatch(load, planes);
            // One seek and one read per channel row, nothing more.
            const size_t tableReads = storage == 1 ? 2 : 0;
            // One read for the header, two for the tables of a run-length file, then one per
            // channel row. A 2 x 3 image with 4 channels takes 1 + 2 + 12 = 15 reads when
            // compressed and 13 when not, with 12 seeks in both. Read-ahead or merged reads would
            // break these counts.
            EXPECT_EQ(memkernel::callsOf(Op::Read).size(), 1 + tableReads + c.height * c.channels);
            EXPECT_EQ(memkernel::callsOf(Op::Seek).size(), c.height * c.channels);
            EXPECT_TRUE(sgifiles::kernelClean());
        }
}

// ---------------------------------------------------------------------------
// The row callback

TEST_F(LoadTest, RowsGoToTheSinkTopFirstWithTheirFlagsAndPassThroughValues) {
    struct Case {
        uint32_t height;
        std::vector<std::pair<int32_t, int32_t>> flagsAndRows;
    };
    // 5 marks the first row delivered and 10 the last, and rows in between carry 0. With a single
    // row the last flag wins and stands alone; it is not combined with the first. Row numbers
    // count down because the top row is delivered first.
    const Case cases[] = {
        {1, {{10, 0}}},
        {2, {{5, 1}, {10, 0}}},
        {3, {{5, 2}, {0, 1}, {10, 0}}},
        {5, {{5, 4}, {0, 3}, {0, 2}, {0, 1}, {10, 0}}},
    };
    for (const Case& c : cases)
        for (uint8_t storage : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << "height " << c.height << " storage " << int{storage});
            memkernel::reset();
            const Planes planes = sgifiles::makePlanes(4, c.height, 1, 1, 2);
            memkernel::setFile(FILE_NAME, storage == 1 ? sgifiles::rleFile(planes) : sgifiles::uncompressedFile(planes));
            Load load(FILE_NAME, 8);
            ASSERT_EQ(load.run(), FLT_OK);
            std::vector<std::pair<int32_t, int32_t>> seen;
            for (const auto& row : load.rows) {
                seen.emplace_back(row.flags, row.rowIndex);
                // Each callback delivers one row, however many the image has. The context and the
                // user value have to come back exactly as the caller gave them.
                EXPECT_EQ(row.rowCount, 1);
                EXPECT_EQ(row.context, Load::CONTEXT);
                EXPECT_EQ(row.userValue, Load::USER_VALUE);
                EXPECT_EQ(row.bitmap, &load.bitmap);
            }
            EXPECT_EQ(seen, c.flagsAndRows);
        }
}

// Success is exactly FLT_OK, which is 1. Zero, 2 and 1000 therefore stop the load just as a
// negative status does, and reach the caller unaltered.
TEST_F(LoadTest, SinkStatusOtherThanOkEndsTheLoadWithExactlyThatStatus) {
    struct Case {
        size_t failingCall;
        FltStatus status;
    };
    const Case cases[] = {{1, 0}, {1, 2}, {1, -3}, {2, FLT_BAD_ROW_LENGTH}, {3, 1000}};
    for (uint8_t storage : {uint8_t{0}, uint8_t{1}})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "call " << c.failingCall << " returns " << c.status
                                            << " storage " << int{storage});
            memkernel::reset();
            const Planes planes = sgifiles::makePlanes(3, 4, 3, 1, 2);
            memkernel::setFile(FILE_NAME, storage == 1 ? sgifiles::rleFile(planes) : sgifiles::uncompressedFile(planes));
            Load load(FILE_NAME, 24);
            // Keyed by call number counted from 1, so failingCall is also the number of rows the
            // sink has seen when the load ends: the refused row itself is recorded.
            load.sinkResults[c.failingCall] = c.status;
            EXPECT_EQ(load.run(), c.status);
            EXPECT_EQ(load.rows.size(), c.failingCall);
            // Nothing is read after the sink said stop.
            const auto& log = memkernel::calls();
            // Starts at the log position where the last row was delivered. Only releases and the
            // close may follow, so a seek for the next row would be caught as well as a read.
            for (size_t k = load.rows.back().kernelCallsBefore; k < log.size(); ++k)
                EXPECT_TRUE(log[k].op == Op::Release || log[k].op == Op::Close) << memkernel::opName(log[k].op);
            // The same lists as after a complete load: stopping early skips no release and keeps
            // their order.
            EXPECT_EQ(memkernel::releaseLines(),
                      storage == 1 ? (std::vector<int32_t>{555, 556, 559, 128, 129}) : (std::vector<int32_t>{555, 556}));
            EXPECT_TRUE(closedLast());
            EXPECT_TRUE(sgifiles::kernelClean());
        }
}

// ---------------------------------------------------------------------------
// Compressed rows that supply fewer bytes than the width

TEST_F(LoadTest, BytesThatNoCompressedRowSuppliesReadAsZero) {
    // 4 x 2 RGB. Row 1: a full row, a row of length 0, a row that expands to
    // 2 samples. Row 0: a lone byte, a full literal, a literal claiming more
    // bytes than its row holds.
    HeaderFields f;
    // Both rows pass through the same buffers, so leftovers are the danger. Channel 1 of row 1 is
    // empty and must not repeat the 0x11 of channel 0 before it; channel 0 of row 0 has a count
    // but no value and must not show the 0x11 from the row above.
    f.storage = 1;
    f.xsize = 4;
    f.ysize = 2;
    f.zsize = 3;
    const std::vector<std::vector<uint8_t>> rows = {
        bytes({0x05}),                                // channel 0, row 0
        bytes({0x04, 0x11, 0x00}),                    // channel 0, row 1
        bytes({0x84, 0x01, 0x02, 0x03, 0x04, 0x00}),  // channel 1, row 0
        {},                                           // channel 1, row 1
        bytes({0x85, 0x41, 0x42}),                    // channel 2, row 0
        bytes({0x02, 0x22, 0x00}),                    // channel 2, row 1
    };
    // The list is in entry order, channel x height + row, with the bottom row first within each
    // channel. Delivery begins with the second row of each pair.
    memkernel::setFile(FILE_NAME, sgifiles::rleFileFromRows(f, rows));
    Load load(FILE_NAME, 24);
    ASSERT_EQ(load.run(), FLT_OK);
    ASSERT_EQ(load.rows.size(), 2u);
    // Channel 0 is a run of four 0x11, channel 1 is zero throughout, and channel 2 has 0x22 in two
    // pixels and zero in the other two.
    EXPECT_EQ(load.rows[0].row, bytes({0x11, 0, 0x22, 0x11, 0, 0x22, 0x11, 0, 0, 0x11, 0, 0}));
    // Channel 1 is the literal 1, 2, 3, 4. The literal in channel 2 claims five bytes but holds
    // two, so 0x41 and 0x42 arrive and the rest stays zero.
    EXPECT_EQ(load.rows[1].row, bytes({0, 1, 0x41, 0, 2, 0x42, 0, 3, 0, 0, 4, 0}));
    // The empty row is still sought to and read, as 0 bytes; the lone byte is read.
    const auto accesses = rowAccesses(3);
    // Accesses 0 to 2 belong to row 1 and 3 to 5 to row 0, channels in order. Index 1 is therefore
    // the empty entry and index 3 the lone byte 0x05.
    ASSERT_EQ(accesses.size(), 6u);
    EXPECT_EQ(accesses[1].readCount, 0);
    EXPECT_EQ(accesses[3].readCount, 1);
}

// ---------------------------------------------------------------------------
// Zero sizes

TEST_F(LoadTest, EmptyImagesLoadWithoutAllocatingOrReadingTables) {
    // The two kinds of emptiness behave differently. With height 0 the sink is not called at all;
    // with width 0 it is called for each row, with the usual flags and row numbers but no pixels.
    struct Case {
        uint16_t width, height, channels;
        uint8_t storage;
        std::vector<std::pair<int32_t, int32_t>> flagsAndRows;
    };
    const Case cases[] = {
        {3, 0, 3, 0, {}},
        {3, 0, 3, 1, {}},
        {0, 3, 1, 0, {{5, 2}, {0, 1}, {10, 0}}},
        {0, 2, 4, 1, {{5, 1}, {10, 0}}},
        {0, 0, 3, 1, {}},
        {0, 1, 3, 0, {{10, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " storage "
                                        << int{c.storage});
        memkernel::reset();
        HeaderFields f;
        f.storage = c.storage;
        f.xsize = c.width;
        f.ysize = c.height;
        f.zsize = c.channels;
        std::vector<uint8_t> file = sgifiles::header(f);
        file.resize(512 + 8u * c.height * c.channels, 0);  // tables, all zero
        memkernel::setFile(FILE_NAME, file);
        // The description says 5 x 5, so the zeros checked below can only have come from the
        // header.
        Load load(FILE_NAME, 8 * c.channels, 5, 5);
        ASSERT_EQ(load.run(), FLT_OK);
        EXPECT_EQ(load.bitmap.width, c.width);
        EXPECT_EQ(load.bitmap.height, c.height);
        EXPECT_EQ(load.bitmap.byteSize, 0u);
        // The complete log: no allocation, not even one of 0 bytes, no table read and no seek,
        // although a file of width 0 may still have rows to deliver.
        std::vector<Op> expected{Op::Open, Op::Read, Op::Close};
        if (c.channels == 1) expected.insert(expected.begin(), Op::Prepare8Bit);
        EXPECT_EQ(ops(), expected);
        std::vector<std::pair<int32_t, int32_t>> seen;
        for (const auto& row : load.rows) {
            seen.emplace_back(row.flags, row.rowIndex);
            EXPECT_TRUE(row.row.empty());
        }
        EXPECT_EQ(seen, c.flagsAndRows);
    }
}

// ---------------------------------------------------------------------------
// Compressed-row length limit

TEST_F(LoadTest, CompressedRowsUpToTwiceTheWidthPlusOneExpandAndLongerOnesEndTheLoad) {
    // The limit is 2W + 1 bytes, or 4W + 2 for 16-bit samples: a count and a value per sample plus
    // a closing zero, the costliest encoding that still has one packet per sample. At width 4 that
    // is 9 bytes, and 10 are refused.
    struct Case {
        const char* what;
        uint16_t width;
        uint8_t bpc;
        std::vector<uint8_t> row;  // stored for every channel row
        FltStatus status;
        std::vector<uint8_t> delivered;  // the one-channel row, when loaded
    };
    // A count byte with the high bit set starts a literal, one without it a run, and zero ends the
    // row. In the 16-bit rows both parts are big-endian words: 0x0001 then 0x0100 is a run of one
    // sample 256, which arrives as (256 + 128) / 257 = 1, and 0x0200 arrives as 2.
    const Case cases[] = {
        // Width 1 as other writers store it: three bytes, 2W + 1.
        {"width 1, run of one", 1, 1, bytes({0x01, 0x7B, 0x00}), FLT_OK, bytes({0x7B})},
        {"width 1, literal of one", 1, 1, bytes({0x81, 0x7B, 0x00}), FLT_OK, bytes({0x7B})},
        {"width 1, 2W + 2", 1, 1, bytes({0x01, 0x7B, 0x00, 0x00}), FLT_BAD_ROW_LENGTH, {}},
        {"width 4, 2W + 1", 4, 1, bytes({0x01, 1, 0x01, 2, 0x01, 3, 0x01, 4, 0x00}), FLT_OK, bytes({1, 2, 3, 4})},
        {"width 4, 2W + 2", 4, 1, bytes({0x01, 1, 0x01, 2, 0x01, 3, 0x01, 4, 0x00, 0x00}), FLT_BAD_ROW_LENGTH, {}},
        // 16-bit samples: words, up to 4W + 2 bytes.
        {"16-bit width 2, 4W + 2", 2, 2, bytes({0, 1, 0x01, 0x00, 0, 1, 0x02, 0x00, 0, 0}), FLT_OK, bytes({1, 2})},
        {"16-bit width 2, 4W + 3", 2, 2, bytes({0, 1, 0x01, 0x00, 0, 1, 0x02, 0x00, 0, 0, 0}), FLT_BAD_ROW_LENGTH, {}},
        {"16-bit width 1, literal word", 1, 2, bytes({0, 0x81, 0xFF, 0xFF, 0, 0}), FLT_OK, bytes({0xFF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        HeaderFields f;
        f.storage = 1;
        f.bpc = c.bpc;
        f.dimension = 2;
        f.xsize = c.width;
        f.ysize = 2;
        f.zsize = 1;
        // Both picture rows store the same bytes, so a row that is too long is met at the first
        // delivery and no row reaches the sink.
        memkernel::setFile(FILE_NAME, sgifiles::rleFileFromRows(f, {c.row, c.row}));
        Load load(FILE_NAME, 8);
        EXPECT_EQ(load.run(), c.status);
        if (c.status == FLT_OK) {
            ASSERT_EQ(load.rows.size(), 2u);
            EXPECT_EQ(load.rows[0].row, c.delivered);
            EXPECT_EQ(load.rows[1].row, c.delivered);
        } else {
            EXPECT_TRUE(load.rows.empty());
            EXPECT_TRUE(rowAccesses(3).empty());  // refused before the row is sought or read
        }
        EXPECT_TRUE(sgifiles::kernelClean());
    }
}

// Lengths are checked one by one as each channel row comes up, not for the whole table in advance.
// That is why a bad entry lower in the picture still lets the rows above it through.
TEST_F(LoadTest, RowTooLongEndsTheLoadBeforeItIsReadAndAfterTheRowsAbove) {
    // 3 x 3 RGB; the row of channel 1 in picture row 1 claims 2W + 2 bytes.
    const Planes planes = sgifiles::makePlanes(3, 3, 3, 1, 9);
    std::vector<uint8_t> file = sgifiles::rleFile(planes);
    const uint32_t entries = 9;
    // Entry channel x height + row for channel 1, row 1: 4.
    const uint32_t bad = 1 * 3 + 1;
    // Only the length changes; the start stays valid. The limit at width 3 is 7, so 8 is the
    // smallest length that is refused.
    sgifiles::setTableEntry(&file, entries, bad, sgifiles::tableStart(file, entries, bad), 8);
    memkernel::setFile(FILE_NAME, file);
    Load load(FILE_NAME, 24);
    EXPECT_EQ(load.run(), FLT_BAD_ROW_LENGTH);
    ASSERT_EQ(load.rows.size(), 1u);
    EXPECT_EQ(load.rows[0].row, sgifiles::expectedRow(planes, 2));
    // Row 2's three channel rows, then channel 0 of row 1, then nothing.
    const auto accesses = rowAccesses(3);
    // Channel 0 of row 1 was already read when channel 1 was refused, yet that row is not
    // delivered: the sink receives complete rows only.
    ASSERT_EQ(accesses.size(), 4u);
    EXPECT_EQ(accesses[3].seekTo, sgifiles::tableStart(file, entries, 0 * 3 + 1));
    EXPECT_EQ(memkernel::releaseLines(), (std::vector<int32_t>{555, 556, 559, 128, 129}));
    EXPECT_TRUE(closedLast());
}

// ---------------------------------------------------------------------------
// 16-bit samples

TEST_F(LoadTest, SixteenBitSamplesAreBigEndianAndScaledWithRounding) {
    // Sample, and the 8-bit value (v + 128) / 257 it must arrive as.
    const std::pair<uint16_t, uint8_t> samples[] = {
        {0, 0},      {128, 0},     {129, 1},     {255, 1},     {256, 1},     {385, 1},
        {386, 2},    {0x7F80, 127}, {0x8000, 128}, {65279, 254}, {65407, 255}, {65535, 255},
    };
    // The samples sit on either side of rounding steps: 128 gives 256 / 257 = 0 and 129 gives 257
    // / 257 = 1; 385 gives 513 / 257 = 1 and 386 gives 514 / 257 = 2. They also expose swapped
    // bytes, since 256 read the wrong way round would be 1 and arrive as 0.
    const auto W = static_cast<uint32_t>(std::size(samples));
    Planes planes;
    planes.width = W;
    planes.height = 2;
    planes.channels = 1;
    planes.bytesPerSample = 2;
    std::vector<uint8_t> expected;
    for (const auto& [v, d] : samples) {
        // Samples are stored bottom row first, so this list becomes picture row 0 and is delivered
        // second.
        planes.samples.push_back(v);
        expected.push_back(d);
    }
    // Row 1 as a run of the largest sample, in the compressed file.
    for (uint32_t x = 0; x < W; ++x) planes.samples.push_back(0xFFFF);
    for (uint8_t storage : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(testing::Message() << "storage " << int{storage});
        memkernel::reset();
        memkernel::setFile(FILE_NAME, storage == 1 ? sgifiles::rleFile(planes) : sgifiles::uncompressedFile(planes));
        Load load(FILE_NAME, 8);
        ASSERT_EQ(load.run(), FLT_OK);
        ASSERT_EQ(load.rows.size(), 2u);
        // Row 1 comes first: (65535 + 128) / 257 is 255, so the largest sample reaches full white
        // and does not overflow a byte.
        EXPECT_EQ(load.rows[0].row, std::vector<uint8_t>(W, 255));
        EXPECT_EQ(load.rows[1].row, expected);
    }
}

// ---------------------------------------------------------------------------
// Truncated and hostile files

TEST_F(LoadTest, TruncatedFilesEndWithReadFailed) {
    // The size of the file is not compared with the header beforehand: the shortage shows only
    // when a read returns too few bytes. By then the buffers exist and have to be released.
    const Planes planes = sgifiles::makePlanes(4, 3, 3, 1, 13);
    const std::vector<uint8_t> raw = sgifiles::uncompressedFile(planes);
    const std::vector<uint8_t> rle = sgifiles::rleFile(planes);
    // The last bytes of either file belong to channel 2 of picture row 2, which
    // is read first: no row is delivered, and a cut table gives no row buffer.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        // The lists show how far the load got. With a cut table 559 is absent, because the
        // compressed-row buffer is allocated only after both tables have been read.
        std::vector<int32_t> releases;
    };
    // The size must not exceed that of the file, as the end iterator is formed without a check.
    auto cut = [](const std::vector<uint8_t>& f, size_t size) { return std::vector<uint8_t>(f.begin(), f.begin() + static_cast<ptrdiff_t>(size)); };
    // Nine entries make each table 36 bytes, so 512 + 20 ends inside the first table, 512 + 36 +
    // 20 inside the second, and 512 + 72 right behind both. The uncompressed file is 548 bytes
    // long; without its last byte the first pass still fails, as channel 2 of row 2 needs bytes
    // 544 to 547.
    const Case cases[] = {
        {"uncompressed, header only", cut(raw, 512), {555, 556}},
        {"uncompressed, last byte missing", cut(raw, raw.size() - 1), {555, 556}},
        {"run-length, cut inside the start table", cut(rle, 512 + 20), {555, 556, 128, 129}},
        {"run-length, cut inside the length table", cut(rle, 512 + 36 + 20), {555, 556, 128, 129}},
        {"run-length, tables only", cut(rle, 512 + 72), {555, 556, 559, 128, 129}},
        {"run-length, last row short", cut(rle, rle.size() - 1), {555, 556, 559, 128, 129}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        memkernel::setFile(FILE_NAME, c.file);
        Load load(FILE_NAME, 24);
        EXPECT_EQ(load.run(), FLT_READ_FAILED);
        EXPECT_TRUE(load.rows.empty());
        EXPECT_EQ(memkernel::releaseLines(), c.releases);
        EXPECT_TRUE(closedLast());
        EXPECT_TRUE(sgifiles::kernelClean());
    }
}

TEST_F(LoadTest, HostileTableEntriesNeverReadOrWriteOutOfBounds) {
    // 4 x 3 grey; entry 1 (picture row 1) is patched. Row 2 is always delivered first.
    const Planes planes = sgifiles::makePlanes(4, 3, 1, 1, 17);
    const std::vector<uint8_t> good = sgifiles::rleFile(planes);
    // The size of the unpatched file, from which the cases derive offsets just inside and beyond
    // its end.
    const auto size = static_cast<uint32_t>(good.size());
    struct Case {
        const char* what;
        uint32_t start, length;
        FltStatus status;
        size_t rows;
    };
    // The limit at width 4 is 9 bytes. Lengths 0x80000000 and 0xFFFFFFFF would be negative as
    // signed numbers and slip under it, so the comparison has to be unsigned. A length of 9
    // passes, and then the 4 bytes left in the file make the read fail. A start past the end does
    // no harm with length 0, since nothing is read there.
    const Case cases[] = {
        {"start past the end", size + 100, 3, FLT_READ_FAILED, 1},
        {"start at 4 GiB - 1", 0xFFFFFFFFu, 2, FLT_READ_FAILED, 1},
        {"start past the end, length 0", size + 100, 0, FLT_OK, 3},
        {"length far too big", 600, 0xFFFFFFFFu, FLT_BAD_ROW_LENGTH, 1},
        {"length 2^31", 600, 0x80000000u, FLT_BAD_ROW_LENGTH, 1},
        {"start inside the header", 0, 9, FLT_OK, 3},
        {"row running past the end of the file", size - 4, 9, FLT_READ_FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        std::vector<uint8_t> file = good;
        // The other two entries stay intact, so picture rows 2 and 0 can still be compared with
        // the original pixels.
        sgifiles::setTableEntry(&file, 3, 1, c.start, c.length);
        memkernel::setFile(FILE_NAME, file);
        Load load(FILE_NAME, 8);
        EXPECT_EQ(load.run(), c.status);
        ASSERT_EQ(load.rows.size(), c.rows);
        EXPECT_EQ(load.rows[0].row, sgifiles::expectedRow(planes, 2));
        if (c.rows == 3) {
            // An odd but acceptable entry affects its own row only; the row after it decodes as
            // usual. For the start inside the header the content of row 1 is left unchecked.
            EXPECT_EQ(load.rows[2].row, sgifiles::expectedRow(planes, 0));
            if (c.length == 0) {
                EXPECT_EQ(load.rows[1].row, std::vector<uint8_t>(4, 0));
            }
        }
        // Start offsets are unsigned: never a seek to a negative offset.
        for (const Call& s : memkernel::callsOf(Op::Seek)) EXPECT_GE(s.offset, 0);
        if (c.start == 0xFFFFFFFFu) {
            // Seek 0 belongs to row 2 and seek 1 to the patched row 1. The start has to be widened
            // from 32 to 64 bits without a sign, giving 4294967295 and not -1.
            EXPECT_EQ(memkernel::callsOf(Op::Seek)[1].offset, int64_t{0xFFFFFFFF});
        }
        EXPECT_TRUE(sgifiles::kernelClean());
    }
}
