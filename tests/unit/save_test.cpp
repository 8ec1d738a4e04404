// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Saving over the in-memory kernel: what is refused before the conversion
// begins, the conversion callbacks and their arguments, the layout of both
// kinds of file, the release order, and files that replace older ones.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

#include "support/allocation_log.h"
#include "memory_kernel.h"
#include "reference_codec.h"
#include "support/sgi_files.h"
#include "support/kernel_test.h"

using memkernel::Call;
using memkernel::Op;
using sgifiles::Planes;
using sgifiles::Save;

namespace {

// Every test saves under this one name, so the loops call memkernel::reset() before each case. The
// checks on the call log and on whether the file exists then speak for that case alone.
const std::u16string FILE_NAME = u"saved.sgi";

using SaveTest = KernelTest;

// Where one write call began and how many bytes it covered. The defaulted equality lets a whole
// list of writes be compared in one expectation, which checks order and count along with the
// values.
struct Access {
    int64_t offset;
    int32_t count;
    bool operator==(const Access&) const = default;
};

// GoogleTest prints values through this operator, so a failed comparison shows entries such as
// {512, 120} instead of raw object bytes.
std::ostream& operator<<(std::ostream& os, const Access& a) {
    return os << "{" << a.offset << ", " << a.count << "}";
}

// Keeps the order of the log and includes writes that were made to fall short: the short header
// write further down still counts as one entry.
std::vector<Access> writes() {
    std::vector<Access> out;
    for (const Call& c : memkernel::callsOf(Op::Write)) out.push_back(Access{c.offset, c.count});
    return out;
}

// Release lines with the finish callback in its place (0), encoder blocks left out.
std::vector<int32_t> releasesAroundFinish(const Save& save) {
    std::vector<int32_t> out;
    const auto& log = memkernel::calls();
    // SIZE_MAX matches no index, so a save without a finish callback yields no 0 in the list. Only
    // the first finish is placed; tests that care about the number check finishes.size()
    // themselves.
    size_t finishAt = save.finishes.empty() ? SIZE_MAX : save.finishes[0].kernelCallsBefore;
    // The bound includes log.size() itself because a finish that follows the last kernel call has
    // exactly that index. The inner test on k then keeps log[k] from reading past the end.
    for (size_t k = 0; k <= log.size(); ++k) {
        if (k == finishAt) out.push_back(0);
        if (k < log.size() && log[k].op == Op::Release && log[k].line != 313) out.push_back(log[k].line);
    }
    return out;
}

// Demands a single close that is also the last kernel call, so every buffer release has to come
// before it. An empty log gives false rather than reading back() of an empty container.
bool closedLast() {
    const auto& log = memkernel::calls();
    return !log.empty() && log.back().op == Op::Close && memkernel::callsOf(Op::Close).size() == 1;
}

// The file a save must leave: the tests' own header and planes.
std::vector<uint8_t> expectedUncompressed(const Save& save) {
    return sgifiles::uncompressedFile(save.expectedPlanes());
}

// Meant for the depths that can be saved: 8 gives 1, 24 gives 3 and 32 gives 4. Other depths are
// refused by the save and are not passed here.
uint32_t channelsOf(int32_t bitsPerPixel) { return static_cast<uint32_t>(bitsPerPixel / 8); }

}  // namespace

// ---------------------------------------------------------------------------
// Refused before the conversion begins

TEST_F(SaveTest, RequestsNoSgiFileCanHoldAreRefusedBeforeAnyCallbackOrFile) {
    struct Case {
        const char* what;
        int32_t width, height, bitsPerPixel, format;
        FltStatus status;
    };
    // Width and height are stored in two bytes each, so 65535 is the limit. The 65539 case catches
    // a check made after truncation: its low 16 bits are 3, which would pass as a valid width. The
    // case with 16 bits and format 0 is wrong in both respects and fixes which status wins.
    const Case cases[] = {
        {"16 bits per pixel", 2, 2, 16, FLT_FORMAT_SGI, FLT_BAD_BITS_PER_PIXEL},
        {"0 bits per pixel", 2, 2, 0, FLT_FORMAT_SGI_RLE, FLT_BAD_BITS_PER_PIXEL},
        {"1 bit per pixel", 2, 2, 1, FLT_FORMAT_SGI, FLT_BAD_BITS_PER_PIXEL},
        {"4 bits per pixel", 2, 2, 4, FLT_FORMAT_SGI, FLT_BAD_BITS_PER_PIXEL},
        {"48 bits per pixel", 2, 2, 48, FLT_FORMAT_SGI_RLE, FLT_BAD_BITS_PER_PIXEL},
        {"-8 bits per pixel", 2, 2, -8, FLT_FORMAT_SGI, FLT_BAD_BITS_PER_PIXEL},
        {"bits per pixel before format", 2, 2, 16, 0, FLT_BAD_BITS_PER_PIXEL},
        {"format 0", 2, 2, 24, 0, FLT_BAD_HEADER},
        {"format 141", 2, 2, 24, 141, FLT_BAD_HEADER},
        {"format 144", 2, 2, 8, 144, FLT_BAD_HEADER},
        {"width 65536", 65536, 1, 8, FLT_FORMAT_SGI, FLT_BAD_HEADER},
        {"height 65536", 1, 65536, 8, FLT_FORMAT_SGI_RLE, FLT_BAD_HEADER},
        {"width 65536 + 3, whose low bits fit", 65539, 1, 24, FLT_FORMAT_SGI, FLT_BAD_HEADER},
        {"largest width", INT32_MAX, 1, 32, FLT_FORMAT_SGI, FLT_BAD_HEADER},
        {"negative width", -1, 2, 24, FLT_FORMAT_SGI, FLT_BAD_HEADER},
        {"negative height", 2, -5, 24, FLT_FORMAT_SGI_RLE, FLT_BAD_HEADER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        Save save(FILE_NAME, c.width, c.height, c.bitsPerPixel, c.format);
        EXPECT_EQ(save.run(), c.status);
        EXPECT_TRUE(save.prepares.empty());
        EXPECT_TRUE(save.getRows.empty());
        // No finish is owed here because prepare has not been called. Once prepare has been
        // called, even if it fails, exactly one finish is expected, as the tests below check.
        EXPECT_TRUE(save.finishes.empty());
        EXPECT_TRUE(memkernel::calls().empty());
        EXPECT_FALSE(memkernel::hasFile(FILE_NAME));
    }
}

TEST_F(SaveTest, LargestSizeTheHeaderHoldsIsSaved) {
    Save save(FILE_NAME, 65535, 2, 8, FLT_FORMAT_SGI_RLE);
    ASSERT_EQ(save.run(), FLT_OK);
    const std::vector<uint8_t>& file = memkernel::fileBytes(FILE_NAME);
    // The width occupies bytes 6 and 7, high byte first, and 65535 fills both. Byte 9 is the low
    // byte of the height.
    EXPECT_EQ(file[6], 0xFF);
    EXPECT_EQ(file[7], 0xFF);
    EXPECT_EQ(file[9], 2);
}

// ---------------------------------------------------------------------------
// The conversion callbacks

TEST_F(SaveTest, PrepareFailingEndsTheSaveWithItsStatusAfterOneFinishAndNoFile) {
    // The values 0 and 2 matter as much as the negative one: they must end the save too. A caller
    // that tested only for a negative result would carry on to the rows.
    for (FltStatus status : {0, 2, -3, FLT_OUT_OF_MEMORY}) {
        SCOPED_TRACE(testing::Message() << "prepare returns " << status);
        memkernel::reset();
        Save save(FILE_NAME, 3, 2, 24, FLT_FORMAT_SGI_RLE);
        save.prepareResult = status;
        EXPECT_EQ(save.run(), status);
        ASSERT_EQ(save.prepares.size(), 1u);
        EXPECT_TRUE(save.getRows.empty());
        ASSERT_EQ(save.finishes.size(), 1u);
        // The conversion state as it started: prepare changed nothing.
        const auto& f = save.finishes[0];
        EXPECT_EQ(f.handle, 0u);
        EXPECT_EQ(f.workingValue, Save::CONVERSION_VALUE);
        EXPECT_EQ(f.rowBuffer, nullptr);
        EXPECT_EQ(f.auxiliary, 0u);
        EXPECT_TRUE(f.pointersToSaveState);
        EXPECT_EQ(f.bitmap, &save.bitmap);
        // Prepare runs before the file is opened, so its failure leaves no trace in the kernel log
        // and could not have disturbed a file already stored under the name.
        EXPECT_TRUE(memkernel::calls().empty());
        EXPECT_FALSE(memkernel::hasFile(FILE_NAME));
    }
}

TEST_F(SaveTest, OpenFailingGivesCreateFailedAfterOneFinish) {
    for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE}) {
        SCOPED_TRACE(format);
        memkernel::reset();
        memkernel::failOp(Op::Open, 1);
        Save save(FILE_NAME, 3, 2, 32, format);
        EXPECT_EQ(save.run(), FLT_CREATE_FAILED);
        EXPECT_EQ(save.finishes.size(), 1u);
        EXPECT_TRUE(save.getRows.empty());
        // The failed open is the whole log: no buffer has been allocated by then, and no close is
        // made for a file that did not open. Finish is still due because prepare had succeeded.
        ASSERT_EQ(memkernel::calls().size(), 1u);
        EXPECT_EQ(memkernel::calls()[0].op, Op::Open);
        EXPECT_FALSE(memkernel::hasFile(FILE_NAME));
    }
}

TEST_F(SaveTest, CallbacksReceiveTheConversionStateAndRowsInAscendingOrderOncePerChannel) {
    struct Case {
        int32_t bitsPerPixel, format, orientation;
    };
    const Case cases[] = {
        {8, FLT_FORMAT_SGI, FLT_ORIENT_BOTTOM_UP}, {24, FLT_FORMAT_SGI, 0},
        {32, FLT_FORMAT_SGI_RLE, FLT_ORIENT_BOTTOM_UP}, {24, FLT_FORMAT_SGI_RLE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitsPerPixel << " bpp, format " << c.format);
        memkernel::reset();
        const int32_t W = 5, H = 3;
        Save save(FILE_NAME, W, H, c.bitsPerPixel, c.format, c.orientation);
        ASSERT_EQ(save.run(), FLT_OK);

        ASSERT_EQ(save.prepares.size(), 1u);
        const auto& p = save.prepares[0];
        EXPECT_EQ(p.bitmap, &save.bitmap);
        EXPECT_EQ(p.outBitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(p.handle, 0u);
        EXPECT_EQ(p.workingValue, Save::CONVERSION_VALUE);
        EXPECT_EQ(p.rowBuffer, nullptr);
        EXPECT_EQ(p.auxiliary, 0u);
        EXPECT_EQ(p.rowCount, 1);
        EXPECT_EQ(p.param1, Save::PARAM1);
        EXPECT_EQ(p.param2, Save::PARAM2);
        EXPECT_EQ(p.kernelCallsBefore, 0u);  // before the file is created

        std::vector<int32_t> indices;
        for (const auto& g : save.getRows) {
            indices.push_back(g.rowIndex);
            EXPECT_EQ(g.bitmap, &save.bitmap);
            // The handle and row buffer were 0 and null when prepare was called. Seeing the new
            // values here shows that the save passes on the state as prepare left it, not a copy
            // taken earlier.
            EXPECT_EQ(g.handle, Save::HANDLE);
            EXPECT_EQ(g.rowBuffer, save.rowBuffer.data());
            EXPECT_EQ(g.rowCount, 1);
            EXPECT_EQ(g.workingValue, Save::WORKING_VALUE);  // as prepare changed it
            EXPECT_EQ(g.param1, Save::PARAM1);
            EXPECT_EQ(g.param2, Save::PARAM2);
            EXPECT_EQ(g.auxiliary, Save::AUXILIARY);
        }
        // The bitmap is walked once for each channel, because the file stores whole planes one
        // after another. For 24 bits and 3 rows the indexes are 0, 1, 2, 0, 1, 2, 0, 1, 2.
        // Orientation changes only where a row lands in the file, not the order in which rows are
        // requested.
        std::vector<int32_t> expected;
        for (uint32_t i = 0; i < channelsOf(c.bitsPerPixel); ++i)
            for (int32_t j = 0; j < H; ++j) expected.push_back(j);
        EXPECT_EQ(indices, expected);

        ASSERT_EQ(save.finishes.size(), 1u);
        const auto& f = save.finishes[0];
        EXPECT_TRUE(f.pointersToSaveState);
        EXPECT_EQ(f.handle, Save::HANDLE);
        EXPECT_EQ(f.workingValue, Save::WORKING_VALUE);
        EXPECT_EQ(f.rowBuffer, save.rowBuffer.data());
        EXPECT_EQ(f.auxiliary, Save::AUXILIARY);
        // Strictly greater, since the row fetched by the last getRow call still has to be written
        // before finish may run.
        EXPECT_GT(f.kernelCallsBefore, save.getRows.back().kernelCallsBefore);
        // The request's own value never changes.
        EXPECT_EQ(save.request.conversionValue, Save::CONVERSION_VALUE);
    }
}

TEST_F(SaveTest, FinishResultNeverChangesTheStatus) {
    for (int32_t finishResult : {0, -3, FLT_WRITE_FAILED}) {
        memkernel::reset();
        Save save(FILE_NAME, 4, 2, 24, FLT_FORMAT_SGI_RLE);
        save.finishResult = finishResult;
        EXPECT_EQ(save.run(), FLT_OK);
        // The same Save object runs a second time, now with its second getRow call failing. The
        // keys of getRowResults count calls from 1. Finish returns the same value as before, so
        // its result is shown to affect neither a successful nor a failed save.
        save.getRowResults[2] = -4;
        // The records of the first run are dropped so that the count of one finish below refers to
        // the second run alone.
        save.prepares.clear();
        save.getRows.clear();
        save.finishes.clear();
        EXPECT_EQ(save.run(), -4);
        EXPECT_EQ(save.finishes.size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// Buffers

TEST_F(SaveTest, BuffersAreSizedFromTheBitmapAndReleasedInTheFixedOrder) {
    struct Case {
        const char* what;
        int32_t width, height, bitsPerPixel, format;
        // Before the first row, in order: the channel buffer, and for run-length
        // files the two tables and the compressed-row buffer.
        std::vector<Allocation> allocations;
        // Then one encoder block of 1 x width per compressed row.
        size_t encoderBlocks;
        // After the last row, with the finish callback as 0.
        std::vector<int32_t> releases;
    };
    // The sizes follow from the request. The channel buffer holds one row of width bytes, each
    // table takes 4 bytes per channel and row, and the compressed-row buffer takes 2 x width + 1.
    // For 9 x 4 RGB that is 9, then 4 x 3 x 4 = 48 twice, then 19. The encoder makes one block per
    // compressed row, here 3 x 4 = 12.
    const Case cases[] = {
        {"uncompressed grey", 300, 2, 8, FLT_FORMAT_SGI, {{1, 300, 627}}, 0, {0, 753}},
        {"uncompressed RGB", 9, 4, 24, FLT_FORMAT_SGI, {{1, 9, 627}}, 0, {0, 753}},
        {"uncompressed RGBA, one column", 1, 3, 32, FLT_FORMAT_SGI, {{1, 1, 627}}, 0, {0, 753}},
        {"run-length grey", 300, 2, 8, FLT_FORMAT_SGI_RLE,
         {{1, 300, 627}, {1, 8, 88}, {1, 8, 91}, {1, 601, 654}}, 2, {128, 129, 0, 753, 756}},
        {"run-length RGB", 9, 4, 24, FLT_FORMAT_SGI_RLE,
         {{1, 9, 627}, {1, 48, 88}, {1, 48, 91}, {1, 19, 654}}, 12, {128, 129, 0, 753, 756}},
        {"run-length RGBA, one column", 1, 3, 32, FLT_FORMAT_SGI_RLE,
         {{1, 1, 627}, {1, 48, 88}, {1, 48, 91}, {1, 3, 654}}, 12, {128, 129, 0, 753, 756}},
        {"run-length RGBA", 130, 2, 32, FLT_FORMAT_SGI_RLE,
         {{1, 130, 627}, {1, 32, 88}, {1, 32, 91}, {1, 261, 654}}, 8, {128, 129, 0, 753, 756}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        Save save(FILE_NAME, c.width, c.height, c.bitsPerPixel, c.format);
        ASSERT_EQ(save.run(), FLT_OK);

        std::vector<Allocation> expected = c.allocations;
        // The encoder blocks can simply be appended because they are first needed when a row is
        // compressed, after all the fixed buffers exist.
        expected.insert(expected.end(), c.encoderBlocks,
                        Allocation{1, static_cast<uint64_t>(c.width), 222});
        std::vector<Allocation> made;
        for (const Call& a : memkernel::callsOf(Op::Allocate)) {
            made.push_back(Allocation{a.count, a.size, a.line});
        }
        EXPECT_EQ(made, expected);
        EXPECT_EQ(releasesAroundFinish(save), c.releases);

        const auto& log = memkernel::calls();
        // These counts double as log indexes: a call at k < firstRow happened before the first
        // getRow, and one at k >= lastRow after the last getRow. The loop uses them to show that
        // the fixed buffers live through the whole row phase.
        const size_t firstRow = save.getRows.front().kernelCallsBefore;
        const size_t lastRow = save.getRows.back().kernelCallsBefore;
        std::map<int32_t, const void*> blockOf;  // allocation line -> block
        for (size_t k = 0; k < log.size(); ++k) {
            const Call& call = log[k];
            if (call.op == Op::Allocate && call.line != 222) {
                EXPECT_LT(k, firstRow) << "line " << call.line;
                blockOf[call.line] = call.block;
            } else if (call.op == Op::Release && call.line != 313) {
                EXPECT_GE(k, lastRow) << "line " << call.line;
            } else if (call.op == Op::Allocate) {
                // An encoder block is released before the next kernel call.
                ASSERT_LT(k + 1, log.size());
                EXPECT_EQ(log[k + 1].op, Op::Release);
                EXPECT_EQ(log[k + 1].line, 313);
                EXPECT_EQ(log[k + 1].block, call.block);
            }
        }
        // Each block is released at its own line: release line -> allocation line.
        const std::map<int32_t, int32_t> allocatedAt = {{753, 627}, {756, 654}, {128, 88}, {129, 91}};
        for (const Call& call : memkernel::callsOf(Op::Release)) {
            if (call.line == 313) continue;
            // Must be an ASSERT, because at() below throws for a release line that is not in the
            // map.
            ASSERT_EQ(allocatedAt.count(call.line), 1u) << "line " << call.line;
            EXPECT_EQ(call.block, blockOf[allocatedAt.at(call.line)]) << "line " << call.line;
        }
        EXPECT_TRUE(closedLast());
    }
}

// ---------------------------------------------------------------------------
// Uncompressed files

TEST_F(SaveTest, TopDownTwoByTwoRgbRowsGoToTheirPlanesBottomRowFirst) {
    Save save(FILE_NAME, 2, 2, 24, FLT_FORMAT_SGI, 0);
    ASSERT_EQ(save.run(), FLT_OK);
    // The header, the pre-extension byte at the last pixel byte, then channel 0
    // of bitmap rows 0 and 1 (file rows 1 and 0), channel 1, channel 2.
    EXPECT_EQ(writes(), (std::vector<Access>{{0, 512}, {523, 1}, {514, 2}, {512, 2}, {518, 2}, {516, 2},
                                             {522, 2}, {520, 2}}));
    const auto seeks = memkernel::callsOf(Op::Seek);
    // One seek for the pre-extension and one for each of the 3 x 2 rows. The first is relative:
    // after the 512-byte header, moving on by 11 reaches 523. The others are counted from the
    // start of the file, so they do not depend on where the last write ended.
    ASSERT_EQ(seeks.size(), 7u);
    EXPECT_EQ(seeks[0].offset, 11);  // W x H x Z - 1 from the current position
    EXPECT_EQ(seeks[0].origin, 1);
    for (size_t k = 1; k < seeks.size(); ++k) EXPECT_EQ(seeks[k].origin, 0);
    EXPECT_EQ(memkernel::fileBytes(FILE_NAME), expectedUncompressed(save));
}

TEST_F(SaveTest, UncompressedFilesHoldTheHeaderAndEveryPlaneInEitherOrientation) {
    struct Case {
        int32_t width, height, bitsPerPixel, orientation;
    };
    const Case cases[] = {
        {1, 1, 8, FLT_ORIENT_BOTTOM_UP}, {3, 5, 8, 0},  {7, 2, 24, FLT_ORIENT_BOTTOM_UP},
        {7, 3, 24, 5},                   {4, 4, 32, FLT_ORIENT_BOTTOM_UP}, {130, 3, 32, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bitsPerPixel
                                        << " bpp, orientation " << c.orientation);
        memkernel::reset();
        Save save(FILE_NAME, c.width, c.height, c.bitsPerPixel, FLT_FORMAT_SGI, c.orientation);
        ASSERT_EQ(save.run(), FLT_OK);
        const auto& file = memkernel::fileBytes(FILE_NAME);
        // For 7 x 2 at 24 bits this is 512 + 3 x 14 = 554. The length is checked on its own so
        // that a missing or surplus tail is reported as a size and not as a long byte difference.
        EXPECT_EQ(file.size(), 512u + channelsOf(c.bitsPerPixel) * static_cast<size_t>(c.width * c.height));
        EXPECT_EQ(file, expectedUncompressed(save));
        // The pre-extension, the only seek from the current position, only for
        // more than one channel.
        size_t extensions = 0;
        for (const Call& seek : memkernel::callsOf(Op::Seek)) {
            if (seek.origin == 1) ++extensions;
        }
        // The rule depends on channels, not on orientation. The 3 x 5 grey case is top-down, so
        // its first row already lands at 512 + 4 x 3 = 524, past the end of the header, and still
        // no pre-extension is made.
        EXPECT_EQ(extensions, c.bitsPerPixel == 8 ? 0u : 1u);
        EXPECT_EQ(releasesAroundFinish(save), (std::vector<int32_t>{0, 753}));
        EXPECT_TRUE(closedLast());
    }
}

TEST_F(SaveTest, HeaderBytesFollowTheRequest) {
    struct Case {
        int32_t width, height, bitsPerPixel, format;
        std::vector<uint8_t> first20;
    };
    // Multi-byte fields have the high byte first: 640 is 02 80, 480 is 01 E0 and 258 is 01 02,
    // where swapped bytes would show. Byte 2 tells run-length from uncompressed, bytes 4 and 5
    // hold 2 for a single channel and 3 otherwise, and bytes 10 and 11 hold the channel count.
    const Case cases[] = {
        {640, 480, 24, FLT_FORMAT_SGI_RLE,
         {0x01, 0xDA, 0x01, 0x01, 0x00, 0x03, 0x02, 0x80, 0x01, 0xE0, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
        {640, 480, 8, FLT_FORMAT_SGI,
         {0x01, 0xDA, 0x00, 0x01, 0x00, 0x02, 0x02, 0x80, 0x01, 0xE0, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
        {258, 1, 32, FLT_FORMAT_SGI_RLE,
         {0x01, 0xDA, 0x01, 0x01, 0x00, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bitsPerPixel);
        memkernel::reset();
        Save save(FILE_NAME, c.width, c.height, c.bitsPerPixel, c.format);
        // The header is complete before the first row is requested, so failing at once leaves all
        // 512 bytes to inspect without converting a 640 x 480 image.
        save.getRowResults[1] = -3;  // the header is all that matters here
        EXPECT_EQ(save.run(), -3);
        const auto& file = memkernel::fileBytes(FILE_NAME);
        ASSERT_GE(file.size(), 512u);
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 20), c.first20);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 20, file.begin() + 512), std::vector<uint8_t>(492, 0));
    }
}

TEST_F(SaveTest, GetRowFailingKeepsTheRowsAlreadyWritten) {
    // 8 bits, no pre-extension: the file grows with each row.
    Save save(FILE_NAME, 3, 4, 8, FLT_FORMAT_SGI);
    save.getRowResults[3] = 2;
    EXPECT_EQ(save.run(), 2);
    EXPECT_EQ(save.getRows.size(), 3u);
    const auto expected = expectedUncompressed(save);
    // The third getRow fails, so two rows of 3 bytes stand behind the header. This relies on the
    // default orientation writing file row 0 first. In a top-down save the first row would land at
    // 512 + 9, and the file would have its full length from the start.
    EXPECT_EQ(memkernel::fileBytes(FILE_NAME), std::vector<uint8_t>(expected.begin(), expected.begin() + 512 + 6));
    EXPECT_EQ(releasesAroundFinish(save), (std::vector<int32_t>{0, 753}));
    EXPECT_TRUE(closedLast());
}

// ---------------------------------------------------------------------------
// Run-length files

TEST_F(SaveTest, RunLengthRowsFollowTheTablesBackToBackAndTheTablesComeLast) {
    struct Case {
        int32_t width, height, bitsPerPixel, orientation;
    };
    const Case cases[] = {
        {3, 10, 24, FLT_ORIENT_BOTTOM_UP}, {3, 10, 24, 0}, {1, 1, 8, FLT_ORIENT_BOTTOM_UP},
        {300, 3, 32, 0},                   {2, 5, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bitsPerPixel
                                        << " bpp, orientation " << c.orientation);
        memkernel::reset();
        Save save(FILE_NAME, c.width, c.height, c.bitsPerPixel, FLT_FORMAT_SGI_RLE, c.orientation);
        ASSERT_EQ(save.run(), FLT_OK);
        const auto& file = memkernel::fileBytes(FILE_NAME);
        const auto H = static_cast<uint32_t>(c.height);
        const uint32_t Z = channelsOf(c.bitsPerPixel);
        const uint32_t entries = Z * H;
        // m is the size in bytes of one table. For 3 x 10 at 24 bits there are 30 entries, so m is
        // 120: the start table begins at 512, the length table at 632 and the rows at 752.
        const uint32_t m = 4 * entries;

        // Rows in the order of production: getRow call k is channel k / H, bitmap row k % H.
        const bool bottomUp = c.orientation == FLT_ORIENT_BOTTOM_UP;
        uint32_t expectedStart = 512 + 2 * m;
        const auto w = writes();
        ASSERT_EQ(w.size(), 2 + entries + 2);  // header, reservation, rows, two tables
        // A single byte written at the last position of the table area, 751 in the 3 x 10 example,
        // makes the file long enough for the rows to be appended behind the tables before the
        // tables' contents are known.
        EXPECT_EQ(w[1], (Access{512 + 2 * m - 1, 1}));
        for (uint32_t k = 0; k < entries; ++k) {
            const uint32_t i = k / H;
            const uint32_t j = k % H;
            const uint32_t r = bottomUp ? j : H - 1 - j;
            // Tables are indexed by channel and file row, while rows are written in bitmap order.
            // In the top-down 3 x 10 case k = 13 is channel 1, bitmap row 3, thus file row 6 and
            // entry 16. Starts therefore grow with k but not with the index.
            const uint32_t index = i * H + r;
            const uint32_t start = sgifiles::tableStart(file, entries, index);
            const uint32_t length = sgifiles::tableLength(file, entries, index);
            EXPECT_EQ(start, expectedStart) << "row " << k;
            EXPECT_EQ(w[2 + k], (Access{start, static_cast<int32_t>(length)}));
            // Every row ends with the zero count that ends a row.
            ASSERT_GE(length, 1u);
            EXPECT_EQ(file[start + length - 1], 0);
            expectedStart += length;
        }
        EXPECT_EQ(file.size(), expectedStart);  // no gap, nothing behind the last row
        // The tables last, from offset 512.
        EXPECT_EQ(w[2 + entries], (Access{512, static_cast<int32_t>(m)}));
        EXPECT_EQ(w[3 + entries], (Access{512 + m, static_cast<int32_t>(m)}));
        const auto& log = memkernel::calls();
        // Only the start table needs a seek. The length table goes directly after it, so the last
        // seek of the save is the one to 512.
        const auto lastSeek = memkernel::callsOf(Op::Seek).back();
        EXPECT_EQ(lastSeek.offset, 512);
        EXPECT_EQ(lastSeek.origin, 0);
        // A position query before each row.
        size_t queries = 0;
        for (const Call& call : log) {
            // A move of 0 from the current position changes nothing and only reports where the
            // file stands. The save stores that answer as the row's start. The test on the offset
            // keeps real moves from the current position out of the count.
            if (call.op == Op::Seek && call.origin == 1 && call.offset == 0) ++queries;
        }
        EXPECT_EQ(queries, entries);

        Planes read;
        ASSERT_TRUE(sgifiles::readFile(file, &read));
        EXPECT_EQ(read.samples, save.expectedPlanes().samples);
        EXPECT_EQ(releasesAroundFinish(save), (std::vector<int32_t>{128, 129, 0, 753, 756}));
        EXPECT_TRUE(closedLast());
    }
}

TEST_F(SaveTest, ThreeChannelsTenRowsPutTheFirstRowAt752) {
    Save save(FILE_NAME, 4, 10, 24, FLT_FORMAT_SGI_RLE);
    ASSERT_EQ(save.run(), FLT_OK);
    const auto& file = memkernel::fileBytes(FILE_NAME);
    // 752 is 0x2F0, and the four bytes of a table entry are stored high byte first. The value is
    // 512 plus two tables of 4 x 30 bytes.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.begin() + 516), (std::vector<uint8_t>{0, 0, 2, 0xF0}));
    // Channel 2, row 5: entry 25, its start at 612 and its length at 732. Rows
    // follow each other from 752 in entry order, each as long as the encoder
    // makes it.
    const Planes planes = save.expectedPlanes();
    uint32_t at = 752;
    // Entry 25 is 2 x 10 + 5, so the lengths of the 25 entries before it add up to its distance
    // from 752. This holds because the default orientation writes the rows in entry order.
    for (uint32_t i = 0; i < 25; ++i) at += sgifiles::tableLength(file, 30, i);
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < 4; ++x) row.push_back(static_cast<uint8_t>(planes.at(2, 5, x)));
    EXPECT_EQ(sgifiles::readBig32(file.data() + 612), at);
    EXPECT_EQ(sgifiles::readBig32(file.data() + 732), refcodec::encode(row.data(), 4).size());
}

TEST_F(SaveTest, TableAreaStaysReservedAndUnwrittenWhenTheSaveFailsBeforeTheTables) {
    // 3 channels, height 10: m = 120, tables at 512..751.
    for (size_t failing : {size_t{1}, size_t{17}, size_t{30}}) {
        SCOPED_TRACE(testing::Message() << "getRow call " << failing << " fails");
        memkernel::reset();
        Save save(FILE_NAME, 6, 10, 24, FLT_FORMAT_SGI_RLE);
        save.getRowResults[failing] = -3;
        EXPECT_EQ(save.run(), -3);
        const auto& file = memkernel::fileBytes(FILE_NAME);
        ASSERT_GE(file.size(), 752u);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.begin() + 751), std::vector<uint8_t>(239, 0));
        // The reservation byte has a value of its own, 0x30. In a completed save the length table
        // covers it; here it survives and shows that the table was not written.
        EXPECT_EQ(file[751], 0x30);
        // With the first getRow failing no row follows, so the file ends at the reservation byte.
        // The later failures leave rows behind it.
        if (failing == 1) {
            EXPECT_EQ(file.size(), 752u);
        }
        EXPECT_EQ(releasesAroundFinish(save), (std::vector<int32_t>{128, 129, 0, 753, 756}));
        EXPECT_TRUE(closedLast());
    }
}

TEST_F(SaveTest, ShortWritesEndTheSaveWithWriteFailed) {
    struct Case {
        const char* what;
        int32_t format;
        int nthWrite;
        FltStatus status;
        // Shows how far the allocations had got. A failed header leaves nothing to release, a
        // failed reservation byte only the channel buffer, and from the first run-length row on
        // all four buffers are in use.
        std::vector<int32_t> releases;
        size_t writesMade;
    };
    // 2 x 2 RGB: writes are the header, the reservation or pre-extension byte,
    // 6 rows and, for run-length files, 2 tables.
    const Case cases[] = {
        {"header", FLT_FORMAT_SGI, 1, FLT_WRITE_FAILED, {0}, 1},
        {"header, run-length", FLT_FORMAT_SGI_RLE, 1, FLT_WRITE_FAILED, {0}, 1},
        {"reservation byte", FLT_FORMAT_SGI_RLE, 2, FLT_WRITE_FAILED, {0, 753}, 2},
        {"pre-extension byte is not checked", FLT_FORMAT_SGI, 2, FLT_OK, {0, 753}, 8},
        {"first row", FLT_FORMAT_SGI, 3, FLT_WRITE_FAILED, {0, 753}, 3},
        {"last row", FLT_FORMAT_SGI_RLE, 8, FLT_WRITE_FAILED, {128, 129, 0, 753, 756}, 8},
        {"start table: the length table is not written", FLT_FORMAT_SGI_RLE, 9, FLT_WRITE_FAILED,
         {128, 129, 0, 753, 756}, 9},
        {"length table", FLT_FORMAT_SGI_RLE, 10, FLT_WRITE_FAILED, {128, 129, 0, 753, 756}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        memkernel::shortOp(Op::Write, c.nthWrite, 0);
        Save save(FILE_NAME, 2, 2, 24, c.format);
        // Every write asks for at least one byte; this one reports none.
        EXPECT_EQ(save.run(), c.status);
        // A checked write that falls short must be the last one, so the count equals nthWrite. The
        // pre-extension case is the exception: its byte is ignored and all 8 writes are made.
        EXPECT_EQ(writes().size(), c.writesMade);
        EXPECT_EQ(releasesAroundFinish(save), c.releases);
        EXPECT_EQ(save.finishes.size(), 1u);
        EXPECT_TRUE(closedLast());
    }
}

TEST_F(SaveTest, RowStartBeyondWhatTheTablesCanAddressFailsTheSave) {
    struct Case {
        int64_t position;  // what the position query before the first row reports
        FltStatus status;
    };
    // A table entry has 32 bits, so 2^32 - 1 is the last start it can hold. Cut to 32 bits, 2^32 +
    // 600 would become 600, a believable but wrong offset. Likewise -1 would become 0xFFFFFFFF,
    // the very value the first case accepts, so it has to be refused before the conversion to 32
    // bits.
    const Case cases[] = {
        {(int64_t{1} << 32) - 1, FLT_OK},
        {int64_t{1} << 32, FLT_WRITE_FAILED},
        {(int64_t{1} << 32) + 600, FLT_WRITE_FAILED},
        {-1, FLT_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        memkernel::reset();
        // Only the answer to the second seek is replaced, so the next row's query is not affected
        // and the first case can still complete.
        memkernel::seekResultOp(2, c.position);  // seek 1 is the reservation
        Save save(FILE_NAME, 3, 2, 8, FLT_FORMAT_SGI_RLE);
        EXPECT_EQ(save.run(), c.status);
        const auto& file = memkernel::fileBytes(FILE_NAME);
        if (c.status == FLT_OK) {
            EXPECT_EQ(sgifiles::tableStart(file, 2, 0), 0xFFFFFFFFu);
        } else {
            // Refused before the row is written.
            EXPECT_EQ(writes().size(), 2u);
            EXPECT_EQ(save.getRows.size(), 1u);
        }
        EXPECT_EQ(releasesAroundFinish(save), (std::vector<int32_t>{128, 129, 0, 753, 756}));
    }
}

TEST_F(SaveTest, PreExtensionOffsetIsFormedInSixtyFourBits) {
    // 65535 x 65535 x 4 bytes of planes: the pre-extension seek lies far beyond
    // 4 GiB. The one-byte write is made to fail (it is not checked), and so is
    // the first row, so that nothing that large is ever stored.
    memkernel::failOp(Op::Write, 2);
    memkernel::failOp(Op::Write, 3);
    Save save(FILE_NAME, 65535, 65535, 32, FLT_FORMAT_SGI);
    EXPECT_EQ(save.run(), FLT_WRITE_FAILED);
    const auto seeks = memkernel::callsOf(Op::Seek);
    ASSERT_EQ(seeks.size(), 2u);
    // The product is 17179344900. 65535 x 65535 still fits in 32 unsigned bits, but multiplying it
    // by 4 does not, so the widening must come before that step.
    EXPECT_EQ(seeks[0].offset, int64_t{65535} * 65535 * 4 - 1);
    EXPECT_EQ(seeks[0].origin, 1);
    // The failed pre-extension write did not stop the save: it went on to seek to the first row,
    // which is at 512 in the default orientation.
    EXPECT_EQ(seeks[1].offset, 512);
}

// ---------------------------------------------------------------------------
// Saving over an existing file, and empty bitmaps

TEST_F(SaveTest, SavingOverALongerFileLeavesNothingOfIt) {
    for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE}) {
        SCOPED_TRACE(format);
        memkernel::reset();
        // The old file is far longer than either result, 557 bytes for the uncompressed one, and
        // its filler value makes any leftover easy to spot.
        memkernel::setFile(FILE_NAME, std::vector<uint8_t>(20000, 0xEE));
        Save save(FILE_NAME, 5, 3, 24, format);
        ASSERT_EQ(save.run(), FLT_OK);
        const auto opens = memkernel::callsOf(Op::Open);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].access, 0x302);
        EXPECT_EQ(opens[0].permission, 0x80);
        EXPECT_EQ(opens[0].name, FILE_NAME);
        const auto& file = memkernel::fileBytes(FILE_NAME);
        if (format == FLT_FORMAT_SGI) {
            EXPECT_EQ(file, expectedUncompressed(save));
        } else {
            Planes read;
            ASSERT_TRUE(sgifiles::readFile(file, &read));
            EXPECT_EQ(read.samples, save.expectedPlanes().samples);
            // Entry 8 is the last of 3 x 3 and, in the default orientation, the last row written.
            // The file must end exactly where that row does. Decoding alone would not notice old
            // bytes behind it.
            EXPECT_EQ(file.size(), sgifiles::tableStart(file, 9, 8) + sgifiles::tableLength(file, 9, 8));
        }
    }
}

TEST_F(SaveTest, EmptyBitmapGivesAHeaderOnlyFileThatLoadsBackEmpty) {
    struct Case {
        int32_t width, height, bitsPerPixel, format;
    };
    const Case cases[] = {
        {0, 3, 24, FLT_FORMAT_SGI}, {0, 3, 8, FLT_FORMAT_SGI_RLE}, {4, 0, 32, FLT_FORMAT_SGI},
        {4, 0, 24, FLT_FORMAT_SGI_RLE}, {0, 0, 8, FLT_FORMAT_SGI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bitsPerPixel << " bpp, format "
                                        << c.format);
        memkernel::reset();
        {
            Save save(FILE_NAME, c.width, c.height, c.bitsPerPixel, c.format);
            ASSERT_EQ(save.run(), FLT_OK);
            EXPECT_EQ(save.finishes.size(), 1u);
            EXPECT_TRUE(save.getRows.empty());
            std::vector<Op> seen;
            for (const Call& call : memkernel::calls()) seen.push_back(call.op);
            // An empty bitmap takes the short path: no seek, no buffer and, even for run-length
            // files, no tables. Finish still runs once, as in other saves whose prepare succeeded.
            EXPECT_EQ(seen, (std::vector<Op>{Op::Open, Op::Write, Op::Close}));
        }
        const auto file = memkernel::fileBytes(FILE_NAME);
        ASSERT_EQ(file.size(), 512u);
        EXPECT_EQ(file[2], c.format == FLT_FORMAT_SGI_RLE ? 1 : 0);
        // Comparing one byte is enough because the sizes here are at most 4, so the high bytes are
        // zero.
        EXPECT_EQ(file[7], c.width);
        EXPECT_EQ(file[9], c.height);
        EXPECT_EQ(file[11], channelsOf(c.bitsPerPixel));

        sgifiles::Load load(FILE_NAME, c.bitsPerPixel);
        EXPECT_EQ(load.run(), FLT_OK);
        // With width 0 the loader still delivers one row per line of height, each without samples,
        // so the 0 x 3 file gives 3 rows. With height 0 there are none.
        EXPECT_EQ(load.rows.size(), static_cast<size_t>(c.width == 0 ? c.height : 0));
        EXPECT_EQ(load.bitmap.byteSize, 0u);
    }
}

TEST_F(SaveTest, OnePixelWideRunLengthRowsKeepTheirSample) {
    Save save(FILE_NAME, 1, 3, 24, FLT_FORMAT_SGI_RLE);
    ASSERT_EQ(save.run(), FLT_OK);
    const auto file = memkernel::fileBytes(FILE_NAME);
    const Planes expected = save.expectedPlanes();
    for (uint32_t index = 0; index < 9; ++index) {
        SCOPED_TRACE(index);
        const uint32_t start = sgifiles::tableStart(file, 9, index);
        ASSERT_EQ(sgifiles::tableLength(file, 9, index), 3u);
        const std::vector<uint8_t> row(file.begin() + start, file.begin() + start + 3);
        // The smallest row there is: a count byte for a run of one, the sample, and the zero count
        // that ends the row. At 3 bytes it also fills the 2 x 1 + 1 bytes of the compressed-row
        // buffer exactly.
        EXPECT_EQ(row, (std::vector<uint8_t>{0x01, static_cast<uint8_t>(expected.samples[index]), 0x00}));
    }
    sgifiles::Load load(FILE_NAME, 24);
    ASSERT_EQ(load.run(), FLT_OK);
    ASSERT_EQ(load.rows.size(), 3u);
    // The loader hands out the top row first, while the planes are numbered from the bottom, so
    // loaded row 0 is plane row 2.
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(load.rows[k].row, sgifiles::expectedRow(expected, 2 - k));
}
