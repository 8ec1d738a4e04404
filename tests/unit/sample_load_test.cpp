// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Loading through the sample extension over the in-memory kernel: the checks
// before and right after the header, the image record, every sample as
// stored at either size and with 1 to 4 channels, the buffers and their
// release, and compressed rows that are short, long or hostile.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flt_entry_points.h"
#include "memory_kernel.h"
#include "support/canary.h"
#include "support/sample_calls.h"
#include "support/sgi_files.h"
#include "support/sgi_header_bytes.h"
#include "support/kernel_test.h"

using memkernel::Call;
using memkernel::Op;
using memkernel::ops;
using samplecalls::SampleLoad;
using sgifiles::HeaderFields;
using sgifiles::Planes;

namespace {

const std::u16string FILE_NAME = u"samples.sgi";

using SampleLoadTest = KernelTest;

// Taking int lets the tables below write plain literals without a cast for each. Only the low
// eight bits survive, so values are meant to stay within 0 to 255.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Native-order bytes of these 16-bit samples.
std::vector<uint8_t> words(std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> out(2 * values.size());
    size_t k = 0;
    // Copying the object's bytes keeps the host's own order: 0x1234 becomes 0x34 0x12 on a
    // little-endian machine. Expected rows built this way hold on any host, whereas the compressed
    // rows in the tests are spelled out high byte first, as the file stores them.
    for (uint16_t v : values) std::memcpy(&out[2 * k++], &v, 2);
    return out;
}

// The argument is the header's storage value: 1 selects run-length rows with their tables,
// anything else plain planes. Both writers get the same planes, so one expected result serves both
// kinds of file.
std::vector<uint8_t> fileOf(const Planes& planes, uint8_t storage) {
    return storage == 1 ? sgifiles::rleFile(planes) : sgifiles::uncompressedFile(planes);
}

}  // namespace

TEST_F(SampleLoadTest, RecordSizeThenFileNameAreCheckedBeforeAnyKernelCall) {
    struct Case {
        const char* what;
        uint32_t recordSize;
        bool nullName;
        FltStatus status;
        std::vector<Op> calls;
    };
    // The first entry is wrong in two ways, size 0 and no name, and must answer with the size
    // status; that fixes the order of the two checks. The last entry is the only one that gets as
    // far as a kernel call.
    const Case cases[] = {
        {"record size 0", 0, true, FLT_BAD_RECORD_SIZE, {}},
        {"record size one short", sizeof(FltSampleLoadRequest) - 1, false, FLT_BAD_RECORD_SIZE, {}},
        {"record size of the 8-bit request", sizeof(FltLoadRequest), false, FLT_BAD_RECORD_SIZE, {}},
        {"no file name", sizeof(FltSampleLoadRequest), true, FLT_NO_FILE_NAME, {}},
        {"no such file", sizeof(FltSampleLoadRequest), false, FLT_OPEN_FAILED, {Op::Open}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        SampleLoad load(u"missing.sgi");
        // The helper's constructor has already filled in a valid request, so each case spoils just
        // the fields it is about.
        load.request.recordSize = c.recordSize;
        if (c.nullName) load.request.fileName = nullptr;
        EXPECT_EQ(load.run(), c.status);
        EXPECT_EQ(ops(), c.calls);
        EXPECT_TRUE(load.imageUntouched());
        EXPECT_TRUE(load.rows.empty());
    }
    // The open asks for reading only, with the name as given.
    const Call open = memkernel::callsOf(Op::Open).at(0);
    // The log still holds the last case's calls, because reset() runs only when a case begins. The
    // case that reaches the open must stay last in the table, or at(0) would throw.
    EXPECT_EQ(open.name, u"missing.sgi");
    EXPECT_EQ(open.access, 0);
    EXPECT_EQ(open.permission, 0x100);
}

TEST_F(SampleLoadTest, EveryStorageChannelCountAndSampleSizeDeliversTheStoredSamples) {
    struct Case {
        uint32_t width, height, channels, bpc;
    };
    // Width 1 and widths on both sides of 127 and 128 meet one to four channels at either sample
    // size. The heights include 1, where the first row is also the last.
    const Case cases[] = {
        {1, 1, 1, 1}, {2, 3, 2, 1}, {129, 2, 3, 1}, {300, 3, 4, 1}, {1, 3, 1, 2},  {17, 2, 2, 2},
        {127, 3, 3, 2}, {128, 2, 4, 2}, {300, 4, 2, 2}, {33, 5, 1, 2}, {255, 1, 4, 2},
    };
    for (const Case& c : cases)
        for (uint8_t storage : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " bpc "
                                            << c.bpc << " storage " << int{storage});
            memkernel::reset();
            const Planes planes = sgifiles::makePlanes(c.width, c.height, c.channels, c.bpc, c.width * 3 + c.height);
            memkernel::setFile(FILE_NAME, fileOf(planes, storage));
            SampleLoad load(FILE_NAME);
            ASSERT_EQ(load.run(), FLT_OK);
            ASSERT_EQ(load.rows.size(), c.height);
            for (size_t k = 0; k < load.rows.size(); ++k) {
                // Delivery starts with the highest file row: for height 3 the calls k = 0, 1, 2
                // bring rows 2, 1, 0.
                const auto g = static_cast<uint32_t>(c.height - 1 - k);
                const samplecalls::SinkCall& row = load.rows[k];
                EXPECT_EQ(row.rowIndex, static_cast<int32_t>(g));
                // The test for row 0 comes first on purpose: a picture of height 1 delivers one
                // row, and it carries the last-row flag alone, without the first-row flag.
                EXPECT_EQ(row.flags, g == 0 ? FLT_ROWS_LAST : k == 0 ? FLT_ROWS_FIRST : 0);
                EXPECT_EQ(row.context, SampleLoad::CONTEXT);
                EXPECT_EQ(row.image, &load.image);
                EXPECT_EQ(row.row, samplecalls::nativeRow(planes, g)) << "row " << g;
            }
            // One seek and one read per channel row, nothing more.
            const size_t tableReads = storage == 1 ? 2 : 0;
            // For 300 x 3 with 4 channels, compressed, this is 1 header + 2 tables + 12 channel
            // rows = 15 reads, against 12 seeks. The tables follow the header directly and need no
            // seek of their own.
            EXPECT_EQ(memkernel::callsOf(Op::Read).size(), 1 + tableReads + c.height * c.channels);
            EXPECT_EQ(memkernel::callsOf(Op::Seek).size(), c.height * c.channels);
            EXPECT_TRUE(sgifiles::kernelClean());
        }
}

TEST_F(SampleLoadTest, ImageRecordIsFilledFromTheHeaderBeforeTheFirstRow) {
    // PIXMIN and PIXMAX are reported as stored and change no sample.
    const Planes planes = sgifiles::makePlanes(5, 3, 2, 2, 11);
    std::vector<uint8_t> file = sgifiles::rleFile(planes);
    // Offsets 12 and 16 hold the two limits as big-endian 32-bit values. 17 and 4095 are not the
    // ends of the 16-bit range, so a loader that derived the limits from the sample size would be
    // noticed.
    sgitest::putBig32(file, 12, 17);
    sgitest::putBig32(file, 16, 4095);
    memkernel::setFile(FILE_NAME, file);
    SampleLoad load(FILE_NAME);
    ASSERT_EQ(load.run(), FLT_OK);
    ASSERT_EQ(load.rows.size(), 3u);
    // This is the record as it stood when the sink got its first row. Comparing it as a whole with
    // the record after the load, further down, shows that it was complete by then and did not
    // change afterwards.
    const FltSampleImage& seen = load.rows[0].imageAtCall;
    EXPECT_EQ(seen.format, FLT_FORMAT_SGI_RLE);
    EXPECT_EQ(seen.width, 5);
    EXPECT_EQ(seen.height, 3);
    EXPECT_EQ(seen.channels, 2);
    EXPECT_EQ(seen.bytesPerSample, 2);
    EXPECT_EQ(seen.bitsPerPixel, 32);
    EXPECT_EQ(seen.pixelMin, 17u);
    EXPECT_EQ(seen.pixelMax, 4095u);
    // 5 pixels * 2 channels * 2 bytes give 20 bytes per row, and three rows give 60. The 32 bits
    // per pixel above come from the same product, 2 * 16.
    EXPECT_EQ(seen.rowBytes, 20u);
    EXPECT_EQ(seen.imageBytes, 60u);
    EXPECT_EQ(std::memcmp(&seen, &load.image, sizeof seen), 0);
    EXPECT_EQ(load.rows[0].row, samplecalls::nativeRow(planes, 2));
}

TEST_F(SampleLoadTest, BuffersHaveTheExtensionsLinesAndAreReleasedInTheFixedOrder) {
    struct Case {
        uint32_t channels, bpc;
        uint8_t storage;
        std::vector<std::pair<int32_t, uint64_t>> allocations;  // (count × size as count, size), by line order
        std::vector<int32_t> lines;
        std::vector<int32_t> releases;
    };
    // 6 x 4 pixels.
    const Case cases[] = {
        {2, 2, 1, {{1, 24}, {2, 6}, {1, 32}, {1, 32}, {1, 26}}, {1442, 1449, 88, 91, 1479},
         {1555, 1556, 1559, 128, 129}},
        {3, 1, 1, {{1, 18}, {1, 6}, {1, 48}, {1, 48}, {1, 13}}, {1442, 1449, 88, 91, 1479},
         {1555, 1556, 1559, 128, 129}},
        {4, 2, 0, {{1, 48}, {2, 6}}, {1442, 1449}, {1555, 1556}},
        {1, 1, 0, {{1, 6}, {1, 6}}, {1442, 1449}, {1555, 1556}},
    };
    // With W = 6 and two 16-bit channels the sizes are 6 * 2 * 2 = 24 for the interleaved row, 2 *
    // 6 for one channel's row, 2 * 4 entries of 4 bytes = 32 for each table and 4 * 6 + 2 = 26 for
    // a compressed row. At 8 bits the last becomes 2 * 6 + 1 = 13. Uncompressed files need the
    // first two buffers only.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, bpc " << c.bpc << ", storage " << int{c.storage});
        memkernel::reset();
        const Planes planes = sgifiles::makePlanes(6, 4, c.channels, c.bpc, 5);
        memkernel::setFile(FILE_NAME, fileOf(planes, c.storage));
        SampleLoad load(FILE_NAME);
        ASSERT_EQ(load.run(), FLT_OK);
        std::vector<std::pair<int32_t, uint64_t>> allocations;
        for (const Call& a : memkernel::callsOf(Op::Allocate)) allocations.emplace_back(a.count, a.size);
        EXPECT_EQ(allocations, c.allocations);
        // Call lines are compared as exact numbers, so the order of allocations and of releases is
        // part of the expected behaviour, not just their count.
        EXPECT_EQ(memkernel::allocateLines(), c.lines);
        EXPECT_EQ(memkernel::releaseLines(), c.releases);
        // The file is closed after the last buffer has gone, so a release that slipped behind the
        // close would show here.
        EXPECT_EQ(ops().back(), Op::Close);
    }
}

TEST_F(SampleLoadTest, CompressedRowsUpToTheirLimitExpandAndLongerOnesEndTheLoadBeforeTheyAreRead) {
    struct Case {
        const char* what;
        uint16_t width;
        uint8_t bpc;
        std::vector<uint8_t> row;  // stored for both rows of the one channel
        FltStatus status;
        std::vector<uint8_t> delivered;
    };
    // The limits are inclusive: for W = 2, 4W + 2 = 10 bytes at 16 bits and 2W + 1 = 5 bytes at 8
    // bits still load, while 11 and 6 do not. In the first row the word 0x0002 has bit 0x80 clear
    // and repeats 0x1234 twice; 0x0082 has it set and copies two words. In 0xFF03 the high byte is
    // ignored, leaving a run of three.
    const Case cases[] = {
        {"16-bit, run of two and the end word", 2, 2, bytes({0, 2, 0x12, 0x34, 0, 0}), FLT_OK, words({0x1234, 0x1234})},
        {"16-bit, 4W + 2 with padding", 2, 2, bytes({0, 0x82, 0xAB, 0xCD, 0x00, 0x01, 0, 0, 0, 0}), FLT_OK,
         words({0xABCD, 0x0001})},
        {"16-bit, 4W + 3", 2, 2, bytes({0, 0x82, 0xAB, 0xCD, 0x00, 0x01, 0, 0, 0, 0, 0}), FLT_BAD_ROW_LENGTH, {}},
        {"16-bit, count in the low byte only", 3, 2, bytes({0xFF, 0x03, 0xFE, 0xDC, 0, 0}), FLT_OK,
         words({0xFEDC, 0xFEDC, 0xFEDC})},
        {"8-bit, 2W + 1", 2, 1, bytes({0x82, 7, 9, 0, 0}), FLT_OK, bytes({7, 9})},
        {"8-bit, 2W + 2", 2, 1, bytes({0x82, 7, 9, 0, 0, 0}), FLT_BAD_ROW_LENGTH, {}},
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
        // Both picture rows use the same stored row, so the second delivery also shows that
        // nothing of the first expansion affects the next one.
        memkernel::setFile(FILE_NAME, sgifiles::rleFileFromRows(f, {c.row, c.row}));
        SampleLoad load(FILE_NAME);
        EXPECT_EQ(load.run(), c.status);
        if (c.status == FLT_OK) {
            ASSERT_EQ(load.rows.size(), 2u);
            EXPECT_EQ(load.rows[0].row, c.delivered);
            EXPECT_EQ(load.rows[1].row, c.delivered);
        } else {
            EXPECT_TRUE(load.rows.empty());
            // The header and the tables only: the row is neither sought nor read.
            EXPECT_EQ(memkernel::callsOf(Op::Read).size(), 3u);
            EXPECT_TRUE(memkernel::callsOf(Op::Seek).empty());
        }
    }
}

TEST_F(SampleLoadTest, SamplesThatNoCompressedRowSuppliesReadAsZero) {
    // 3 x 1, grey with alpha, 16-bit: the grey row stops after one sample, the
    // alpha row is a literal that claims more words than its row holds.
    HeaderFields f;
    f.storage = 1;
    f.bpc = 2;
    f.xsize = 3;
    f.ysize = 1;
    f.zsize = 2;
    // The first row is a run of one, 0xAABB, followed by the end word. The second announces three
    // literal words but holds 0x0102 and a lone byte 0x03, which is too little for a sample and is
    // dropped.
    const std::vector<std::vector<uint8_t>> rows = {
        bytes({0, 1, 0xAA, 0xBB, 0, 0}),
        bytes({0, 0x83, 0x01, 0x02, 0x03}),  // a word and a half
    };
    memkernel::setFile(FILE_NAME, sgifiles::rleFileFromRows(f, rows));
    SampleLoad load(FILE_NAME);
    ASSERT_EQ(load.run(), FLT_OK);
    ASSERT_EQ(load.rows.size(), 1u);
    // Interleaved as grey, alpha for each pixel: pixel 0 gets 0xAABB and 0x0102, and the other
    // four samples are 0. A short row is thus not an error, and no leftover buffer content may
    // reach the sink.
    EXPECT_EQ(load.rows[0].row, words({0xAABB, 0x0102, 0, 0, 0, 0}));
}

TEST_F(SampleLoadTest, SinkStatusOtherThanOkEndsTheLoadWithExactlyThatStatus) {
    // Height 3 lets the call numbers 1, 2 and 3 below stand for the first, a middle and the last
    // row; a refusal of the last row must count as well.
    const Planes planes = sgifiles::makePlanes(4, 3, 2, 2, 3);
    for (uint8_t storage : {uint8_t{0}, uint8_t{1}})
        for (FltStatus status : {0, 2, -3, FLT_WRITE_FAILED})
            for (size_t call = 1; call <= 3; ++call) {
                SCOPED_TRACE(testing::Message() << "storage " << int{storage} << ", sink answers " << status
                                                << " on call " << call);
                memkernel::reset();
                memkernel::setFile(FILE_NAME, fileOf(planes, storage));
                SampleLoad load(FILE_NAME);
                // The index counts sink calls from 1. Status 0 is among the values tried, so a
                // sink that returns 0 ends the load just as a negative status does.
                load.sinkResults[call] = status;
                EXPECT_EQ(load.run(), status);
                EXPECT_EQ(load.rows.size(), call);
                // Nothing but releases and the close after the sink.
                const auto& log = memkernel::calls();
                // The value noted with the last row is the length of the kernel log when the sink
                // was entered. Everything logged from there on happened after the refusal, so a
                // further seek or read would be caught.
                for (size_t k = load.rows.back().kernelCallsBefore; k < log.size(); ++k)
                    EXPECT_TRUE(log[k].op == Op::Release || log[k].op == Op::Close) << memkernel::opName(log[k].op);
                EXPECT_TRUE(sgifiles::kernelClean());
            }
}

TEST_F(SampleLoadTest, EightBitLoadOfTheSameFileDeliversTheStoredSamplesScaled) {
    // The four entry points narrow two-byte samples, (v + 128) / 257, from
    // the very same walk through the file.
    for (uint8_t storage : {uint8_t{0}, uint8_t{1}})
        for (uint32_t channels : {1u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, storage " << int{storage});
            memkernel::reset();
            const Planes planes = sgifiles::makePlanes(70, 4, channels, 2, channels + storage);
            memkernel::setFile(FILE_NAME, fileOf(planes, storage));
            SampleLoad wide(FILE_NAME);
            ASSERT_EQ(wide.run(), FLT_OK);
            // The depth handed over must fit the file: 1, 3 and 4 channels are 8, 24 and 32 bits
            // per pixel.
            sgifiles::Load narrow(FILE_NAME, static_cast<int32_t>(8 * channels));
            ASSERT_EQ(narrow.run(), FLT_OK);
            ASSERT_EQ(wide.rows.size(), narrow.rows.size());
            for (size_t k = 0; k < wide.rows.size(); ++k) {
                std::vector<uint8_t> scaled;
                // The division rounds to the nearest eight-bit value: 128 gives 256 / 257 = 0, 129
                // gives 257 / 257 = 1 and 65535 gives 65663 / 257 = 255. The sum can exceed 16
                // bits, hence the wider type.
                for (uint16_t v : samplecalls::samplesOf(wide.rows[k].row, 2))
                    scaled.push_back(static_cast<uint8_t>((uint32_t{v} + 128) / 257));
                EXPECT_EQ(narrow.rows[k].row, scaled) << "row " << k;
            }
        }
}

TEST_F(SampleLoadTest, EmptyImagesDeliverTheirRowsWithoutAllocating) {
    struct Case {
        uint16_t width, height, channels;
        uint8_t storage;
        std::vector<std::pair<int32_t, int32_t>> flagsAndRows;
    };
    // Height 0 delivers no rows at all. Width 0 still delivers every row, top first, each with no
    // bytes: flags 5 for the first, 0 between and 10 for the last. A single row gets 10 alone.
    const Case cases[] = {
        {3, 0, 2, 0, {}},
        {0, 3, 2, 1, {{5, 2}, {0, 1}, {10, 0}}},
        {0, 1, 4, 0, {{10, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels);
        memkernel::reset();
        HeaderFields f;
        f.storage = c.storage;
        f.bpc = 2;
        f.xsize = c.width;
        f.ysize = c.height;
        f.zsize = c.channels;
        std::vector<uint8_t> file = sgifiles::header(f);
        // Room for both tables is appended, 4 + 4 bytes for each channel row, so 0 x 3 with two
        // channels makes 512 + 48 = 560 bytes. The tables are present, yet the call list below
        // allows only the header read.
        file.resize(512 + 8u * c.height * c.channels, 0);
        memkernel::setFile(FILE_NAME, file);
        SampleLoad load(FILE_NAME);
        ASSERT_EQ(load.run(), FLT_OK);
        EXPECT_EQ(ops(), (std::vector<Op>{Op::Open, Op::Read, Op::Close}));
        std::vector<std::pair<int32_t, int32_t>> seen;
        for (const auto& row : load.rows) {
            seen.emplace_back(row.flags, row.rowIndex);
            EXPECT_TRUE(row.row.empty());
        }
        EXPECT_EQ(seen, c.flagsAndRows);
        EXPECT_EQ(load.image.imageBytes, 0u);
    }
}

TEST_F(SampleLoadTest, HostileTableEntriesNeverReadOrWriteOutOfBounds) {
    // 4 x 3 grey with alpha at 16 bits; entry 1 (channel 0, picture row 1) is patched.
    const Planes planes = sgifiles::makePlanes(4, 3, 2, 2, 17);
    const std::vector<uint8_t> good = sgifiles::rleFile(planes);
    const auto size = static_cast<uint32_t>(good.size());
    struct Case {
        const char* what;
        uint32_t start, length;
        FltStatus status;
        size_t rows;
    };
    // Each case breaks a different step. For width 4 the length limit is 4 * 4 + 2 = 18, so
    // 0xFFFFFFFF is refused by length, while 17 is accepted and header bytes are expanded as if
    // they were a row. With start size - 4 only 4 of the 9 bytes exist, and the read fails.
    const Case cases[] = {
        {"start past the end", size + 100, 3, FLT_READ_FAILED, 1},
        {"start at 4 GiB - 1", 0xFFFFFFFFu, 2, FLT_READ_FAILED, 1},
        {"length far too big", 600, 0xFFFFFFFFu, FLT_BAD_ROW_LENGTH, 1},
        {"start inside the header, odd length", 1, 17, FLT_OK, 3},
        {"row running past the end of the file", size - 4, 9, FLT_READ_FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        std::vector<uint8_t> file = good;
        // The table has 2 channels * 3 rows = 6 entries. Entry 1 belongs to the row delivered
        // second, since the order is 2, 1, 0; a failure therefore leaves exactly one delivered
        // row.
        sgifiles::setTableEntry(&file, 6, 1, c.start, c.length);
        memkernel::setFile(FILE_NAME, file);
        SampleLoad load(FILE_NAME);
        EXPECT_EQ(load.run(), c.status);
        ASSERT_EQ(load.rows.size(), c.rows);
        EXPECT_EQ(load.rows[0].row, samplecalls::nativeRow(planes, 2));
        // The middle row holds whatever the header bytes expand to and is not compared. The row
        // after it must be intact, which shows that the odd row did not disturb the ones around
        // it.
        if (c.rows == 3) {
            EXPECT_EQ(load.rows[2].row, samplecalls::nativeRow(planes, 0));
        }
        EXPECT_TRUE(sgifiles::kernelClean());
    }
}
