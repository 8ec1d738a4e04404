// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Saving through the sample extension over the in-memory kernel: what is
// refused before anything happens, the header, the layout of both kinds of
// file at either sample size and with 1 to 4 channels, the row source's calls,
// the run-length rows against the reference encoder, and failures.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "memory_kernel.h"
#include "reference_codec.h"
#include "support/sample_calls.h"
#include "support/sgi_files.h"
#include "support/kernel_test.h"

using memkernel::Call;
using memkernel::Op;
using samplecalls::SampleSave;
using sgifiles::Planes;

namespace {

const std::u16string FILE_NAME = u"saved16.sgi";

using SampleSaveTest = KernelTest;

// True when the log holds exactly one close and nothing follows it. The empty check comes first
// because back() on an empty log is undefined; a save that made no calls thus gives false.
bool closedLast() {
    const auto& log = memkernel::calls();
    return !log.empty() && log.back().op == Op::Close && memkernel::callsOf(Op::Close).size() == 1;
}

// Release lines, the encoder's literal blocks left out.
std::vector<int32_t> releases() {
    std::vector<int32_t> out;
    for (int32_t line : memkernel::releaseLines()) {
        // How many literal blocks the encoder frees depends on the picture's content. Without them
        // one fixed list per format fits every picture, and the order of the remaining releases is
        // kept.
        if (line != 313) out.push_back(line);
    }
    return out;
}

}  // namespace

TEST_F(SampleSaveTest, RequestsNoSgiFileCanHoldAreRefusedBeforeAnyCallOrFile) {
    struct Case {
        const char* what;
        uint32_t recordSize;
        int32_t width, height, channels, bytesPerSample, format;
        bool nullName;
        FltStatus status;
    };
    const uint32_t size = sizeof(FltSampleSaveRequest);
    // Entries with several wrong fields pin down the order of the checks: size 4 with 9 channels
    // and no name answers for the record size, 7 channels with 3-byte samples for the channels,
    // and 4-byte samples with format 0 for the sample size. Width and height are 16-bit fields in
    // the header, so 65536 is the first value that no longer fits.
    const Case cases[] = {
        {"record size 0", 0, 2, 2, 3, 2, FLT_FORMAT_SGI, false, FLT_BAD_RECORD_SIZE},
        {"record size one more", size + 1, 2, 2, 3, 2, FLT_FORMAT_SGI, false, FLT_BAD_RECORD_SIZE},
        {"record size before channels", 4, 2, 2, 9, 9, 0, true, FLT_BAD_RECORD_SIZE},
        {"0 channels", size, 2, 2, 0, 2, FLT_FORMAT_SGI, false, FLT_BAD_CHANNELS},
        {"5 channels", size, 2, 2, 5, 1, FLT_FORMAT_SGI_RLE, false, FLT_BAD_CHANNELS},
        {"-1 channels", size, 2, 2, -1, 1, FLT_FORMAT_SGI, false, FLT_BAD_CHANNELS},
        {"channels before sample size", size, 2, 2, 7, 3, 0, false, FLT_BAD_CHANNELS},
        {"0 bytes per sample", size, 2, 2, 1, 0, FLT_FORMAT_SGI, false, FLT_BAD_SAMPLE_SIZE},
        {"3 bytes per sample", size, 2, 2, 4, 3, FLT_FORMAT_SGI, false, FLT_BAD_SAMPLE_SIZE},
        {"16 bytes per sample", size, 2, 2, 2, 16, FLT_FORMAT_SGI, false, FLT_BAD_SAMPLE_SIZE},
        {"sample size before format", size, 2, 2, 2, 4, 0, false, FLT_BAD_SAMPLE_SIZE},
        {"format 141", size, 2, 2, 2, 2, 141, false, FLT_BAD_HEADER},
        {"width 65536", size, 65536, 1, 1, 2, FLT_FORMAT_SGI, false, FLT_BAD_HEADER},
        {"height 65536", size, 1, 65536, 2, 2, FLT_FORMAT_SGI_RLE, false, FLT_BAD_HEADER},
        {"negative width", size, -1, 2, 3, 1, FLT_FORMAT_SGI, false, FLT_BAD_HEADER},
        {"largest height", size, 1, INT32_MAX, 2, 2, FLT_FORMAT_SGI, false, FLT_BAD_HEADER},
        {"no file name", size, 2, 2, 2, 2, FLT_FORMAT_SGI, true, FLT_NO_FILE_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        SampleSave save(FILE_NAME, c.width, c.height, c.channels, c.bytesPerSample, c.format);
        // The request is spoiled after construction, so the helper itself is built with a proper
        // record and only the save sees the wrong size or the missing name.
        save.request.recordSize = c.recordSize;
        if (c.nullName) save.request.fileName = nullptr;
        EXPECT_EQ(save.run(), c.status);
        EXPECT_TRUE(save.sourceCalls.empty());
        // An empty log means that not even the create was tried, so a refused request cannot
        // truncate a file that already exists under that name.
        EXPECT_TRUE(memkernel::calls().empty());
        EXPECT_FALSE(memkernel::hasFile(FILE_NAME));
    }
}

TEST_F(SampleSaveTest, HeaderHoldsTheSampleSizeChannelsAndPixmax) {
    struct Case {
        int32_t channels, bytesPerSample, format;
        std::vector<uint8_t> start;  // bytes 0 to 19
    };
    // All fields are big-endian. In the first entry 1, 0xDA is the format's magic number, then
    // come storage 1 and 2 bytes per sample, dimension 3, width 0x012C = 300, height 5, 2
    // channels, PIXMIN 0 and PIXMAX 0xFFFF. One channel makes the dimension 2, several make it 3,
    // and one-byte samples lower PIXMAX to 0xFF.
    const Case cases[] = {
        {2, 2, FLT_FORMAT_SGI_RLE, {1, 0xDA, 1, 2, 0, 3, 1, 0x2C, 0, 5, 0, 2, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
        {1, 2, FLT_FORMAT_SGI, {1, 0xDA, 0, 2, 0, 2, 1, 0x2C, 0, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
        {4, 2, FLT_FORMAT_SGI, {1, 0xDA, 0, 2, 0, 3, 1, 0x2C, 0, 5, 0, 4, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
        {2, 1, FLT_FORMAT_SGI_RLE, {1, 0xDA, 1, 1, 0, 3, 1, 0x2C, 0, 5, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels of " << c.bytesPerSample << " bytes");
        memkernel::reset();
        SampleSave save(FILE_NAME, 300, 5, c.channels, c.bytesPerSample, c.format);
        ASSERT_EQ(save.run(), FLT_OK);
        const auto& file = memkernel::fileBytes(FILE_NAME);
        // The slices below reach up to byte 512 and would run past the end of a shorter file, so
        // this check has to stop the test rather than just report.
        ASSERT_GE(file.size(), 512u);
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 20), c.start);
        // Bytes 20 to 511 are 492 bytes, and together with the first 20 they cover the whole
        // header: a name or a colour map setting written there would be noticed.
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 20, file.begin() + 512), std::vector<uint8_t>(492, 0));
    }
}

TEST_F(SampleSaveTest, EveryChannelCountSampleSizeAndOrientationIsStoredPlaneByPlane) {
    for (int32_t bytesPerSample : {1, 2})
        for (int32_t channels : {1, 2, 3, 4})
            for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE})
                for (int32_t orientation : {FLT_ORIENT_BOTTOM_UP, 0}) {
                    // Each pair of channel count and sample size gets its own width, from 38 for
                    // one 1-byte channel to 150 for four 2-byte ones; the latter is longer than
                    // one run-length item can cover.
                    const int32_t width = channels * 37 + bytesPerSample;
                    const int32_t height = 3 + channels % 2;
                    SCOPED_TRACE(testing::Message() << width << "x" << height << ", " << channels << " channels of "
                                                    << bytesPerSample << " bytes, format " << format
                                                    << ", orientation " << orientation);
                    memkernel::reset();
                    SampleSave save(FILE_NAME, width, height, channels, bytesPerSample, format, orientation,
                                    static_cast<uint32_t>(width));
                    ASSERT_EQ(save.run(), FLT_OK);
                    const auto& file = memkernel::fileBytes(FILE_NAME);
                    // The expected planes are worked out from the bitmap and its orientation, not
                    // from the saved file, so a row order mistake in the saver cannot cancel
                    // itself out.
                    const Planes expected = save.expectedPlanes();
                    if (format == FLT_FORMAT_SGI) {
                        // Header and planes, nothing else: the tests' own writer's bytes.
                        EXPECT_EQ(file, sgifiles::uncompressedFile(expected));
                    }
                    Planes read;
                    // Reading back goes through the tests' own reader instead of the loader under
                    // test. It handles both formats, so run-length files, whose bytes are not
                    // compared here, are still checked sample by sample.
                    ASSERT_TRUE(sgifiles::readFile(file, &read));
                    EXPECT_EQ(read.bytesPerSample, static_cast<uint32_t>(bytesPerSample));
                    EXPECT_EQ(read.samples, expected.samples);
                    // The row source: every row once per channel, in ascending order.
                    ASSERT_EQ(save.sourceCalls.size(), static_cast<size_t>(channels * height));
                    for (size_t k = 0; k < save.sourceCalls.size(); ++k) {
                        // The channel is the outer loop and the row the inner one: 3 channels of 4
                        // rows make 12 calls with indices 0 to 3 three times over. The indices
                        // ascend for either orientation, as they count bitmap rows and not file
                        // rows.
                        EXPECT_EQ(save.sourceCalls[k].rowIndex, static_cast<int32_t>(k % static_cast<size_t>(height)));
                        EXPECT_EQ(save.sourceCalls[k].context, SampleSave::CONTEXT);
                    }
                    // An uncompressed save owns one buffer; a run-length save also has two tables
                    // and a compressed-row buffer, which makes four releases.
                    const std::vector<int32_t> released =
                        format == FLT_FORMAT_SGI_RLE ? std::vector<int32_t>{128, 129, 1753, 1756}
                                                     : std::vector<int32_t>{1753};
                    EXPECT_EQ(releases(), released);
                    EXPECT_TRUE(closedLast());
                }
}

TEST_F(SampleSaveTest, OneByteSamplesGiveTheVeryBytesOfTheEightBitSave) {
    for (int32_t channels : {1, 3, 4})
        for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE})
            for (int32_t orientation : {FLT_ORIENT_BOTTOM_UP, 0})
                for (int32_t width : {1, 5, 129}) {
                    SCOPED_TRACE(testing::Message() << width << " wide, " << channels << " channels, format "
                                                    << format << ", orientation " << orientation);
                    memkernel::reset();
                    // Both saves get the same size, orientation and seed 9, so they start from the
                    // same pixels. There is no reset between them, because the final comparison
                    // needs both files at once.
                    sgifiles::Save eightBit(u"eight.sgi", width, 4, 8 * channels, format, orientation, 9);
                    ASSERT_EQ(eightBit.run(), FLT_OK);
                    SampleSave samples(FILE_NAME, width, 4, channels, 1, format, orientation, 9);
                    ASSERT_EQ(samples.run(), FLT_OK);
                    EXPECT_EQ(memkernel::fileBytes(FILE_NAME), memkernel::fileBytes(u"eight.sgi"));
                }
}

TEST_F(SampleSaveTest, RunLengthRowsAreTheReferenceEncodersWordsBackToBackBehindTheTables) {
    // 2 x 16-bit channels, width 300: rows of several items each.
    SampleSave save(FILE_NAME, 300, 4, 2, 2, FLT_FORMAT_SGI_RLE, 0, 21);
    ASSERT_EQ(save.run(), FLT_OK);
    const auto& file = memkernel::fileBytes(FILE_NAME);
    const Planes planes = save.expectedPlanes();
    const uint32_t entries = 8;
    // Row data begins behind the header and two tables of 8 entries with 4 bytes each: 512 + 64 =
    // 576.
    uint32_t expectedStart = 512 + 8 * entries;
    // In the order of production: channel by channel, bitmap rows ascending,
    // which for this top-down picture is file rows descending.
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t r = 3 - j;
            // The tables are ordered by channel and then by file row, unlike the data. The first
            // row produced, i = 0 and j = 0, fills entry 3 at offset 576, the next one entry 2,
            // and channel 1 begins with entry 7.
            const uint32_t index = i * 4 + r;
            std::vector<uint16_t> row(planes.samples.begin() + static_cast<ptrdiff_t>(size_t{index} * 300),
                                      planes.samples.begin() + static_cast<ptrdiff_t>(size_t{index + 1} * 300));
            // The encoder works on sample values and returns file bytes, so its size is the table
            // length in bytes, not in words.
            const std::vector<uint8_t> want = refcodec::encodeWords(row);
            const uint32_t start = sgifiles::tableStart(file, entries, index);
            // Start and length are asserted before the slice below uses them as offsets; with a
            // wrong entry the iterators could leave the file.
            ASSERT_EQ(start, expectedStart) << "entry " << index;
            ASSERT_EQ(sgifiles::tableLength(file, entries, index), want.size()) << "entry " << index;
            EXPECT_EQ(std::vector<uint8_t>(file.begin() + start, file.begin() + start + static_cast<ptrdiff_t>(want.size())),
                      want)
                << "entry " << index;
            expectedStart += static_cast<uint32_t>(want.size());
        }
    // After the last row the running offset must equal the file size, so neither padding nor
    // trailing bytes are allowed.
    EXPECT_EQ(file.size(), expectedStart);
}

TEST_F(SampleSaveTest, RowSourceStatusEndsTheSaveAndLeavesTheTablesUnwritten) {
    for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE})
        for (FltStatus status : {0, 2, -3, FLT_READ_FAILED})
            for (size_t call : {size_t{1}, size_t{5}, size_t{12}}) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", source answers " << status << " on call "
                                                << call);
                memkernel::reset();
                // Three channels of four rows need 12 source calls. Calls 1, 5 and 12 are the very
                // first, the first of the second channel and the very last.
                SampleSave save(FILE_NAME, 6, 4, 3, 2, format);
                save.sourceResults[call] = status;
                EXPECT_EQ(save.run(), status);
                // The source must not be asked again after it has refused a row, and its status
                // comes back from the save unchanged, including 0.
                EXPECT_EQ(save.sourceCalls.size(), call);
                const auto& file = memkernel::fileBytes(FILE_NAME);
                if (format == FLT_FORMAT_SGI_RLE) {
                    // 3 channels, height 4: tables at 512..607, reserved and never written.
                    ASSERT_GE(file.size(), 608u);
                    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.begin() + 607), std::vector<uint8_t>(95, 0));
                    // The two tables take 2 * 12 * 4 = 96 bytes. The last of them is compared on
                    // its own because the reservation leaves 0x30 there and zeros before it; a
                    // table written later would replace it.
                    EXPECT_EQ(file[607], 0x30);
                }
                // Only the rows before the failure were written (a header, then one write each).
                EXPECT_EQ(memkernel::callsOf(Op::Write).size(), (format == FLT_FORMAT_SGI_RLE ? 2 : 1) + call - 1);
                EXPECT_TRUE(closedLast());
            }
}

TEST_F(SampleSaveTest, CreateAndWriteFailuresEndTheSaveWithTheirStatus) {
    struct Case {
        const char* what;
        int32_t format;
        Op op;
        int nth;
        FltStatus status;
        std::vector<int32_t> releases;
    };
    // 3 x 2 grey with alpha, 16 bits: writes are the header, (the reservation,)
    // 4 rows and (2 tables).
    const Case cases[] = {
        {"create", FLT_FORMAT_SGI, Op::Open, 1, FLT_CREATE_FAILED, {}},
        {"header", FLT_FORMAT_SGI_RLE, Op::Write, 1, FLT_WRITE_FAILED, {}},
        {"first row", FLT_FORMAT_SGI, Op::Write, 2, FLT_WRITE_FAILED, {1753}},
        {"reservation", FLT_FORMAT_SGI_RLE, Op::Write, 2, FLT_WRITE_FAILED, {1753}},
        {"last row", FLT_FORMAT_SGI_RLE, Op::Write, 6, FLT_WRITE_FAILED, {128, 129, 1753, 1756}},
        {"length table", FLT_FORMAT_SGI_RLE, Op::Write, 8, FLT_WRITE_FAILED, {128, 129, 1753, 1756}},
        {"channel buffer", FLT_FORMAT_SGI, Op::Allocate, 1, FLT_OUT_OF_MEMORY, {}},
        {"second table", FLT_FORMAT_SGI_RLE, Op::Allocate, 3, FLT_OUT_OF_MEMORY, {93, 1753}},
        {"compressed-row buffer", FLT_FORMAT_SGI_RLE, Op::Allocate, 4, FLT_OUT_OF_MEMORY, {128, 129, 1753}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        // The failure is armed after the reset, so the count starts with this save's own calls.
        // Write 6 is the last row, after the header, the reservation and three rows; write 8 is
        // the second table.
        memkernel::failOp(c.op, c.nth);
        SampleSave save(FILE_NAME, 3, 2, 2, 2, c.format);
        EXPECT_EQ(save.run(), c.status);
        EXPECT_EQ(releases(), c.releases);
        // A failed create leaves no handle, so there is nothing to close and the open is the only
        // call. From then on each failure must still close the file.
        if (c.op == Op::Open) {
            EXPECT_FALSE(memkernel::hasFile(FILE_NAME));
            EXPECT_EQ(memkernel::calls().size(), 1u);
        } else {
            EXPECT_TRUE(closedLast());
        }
    }
}

TEST_F(SampleSaveTest, EmptyImageGivesAHeaderOnlyFileThatLoadsBackEmpty) {
    for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE}) {
        memkernel::reset();
        SampleSave save(FILE_NAME, 0, 3, 2, 2, format);
        ASSERT_EQ(save.run(), FLT_OK);
        EXPECT_TRUE(save.sourceCalls.empty());
        // Even the run-length format writes no tables for an image without pixels, so the file
        // ends with the header and the load below has to manage without reading any.
        EXPECT_EQ(memkernel::fileBytes(FILE_NAME).size(), 512u);
        samplecalls::SampleLoad load(FILE_NAME);
        ASSERT_EQ(load.run(), FLT_OK);
        // Width 0 does not remove the rows: the height of 3 survives in the header, and the sink
        // is still called three times.
        EXPECT_EQ(load.rows.size(), 3u);
        EXPECT_EQ(load.image.width, 0);
        EXPECT_EQ(load.image.channels, 2);
    }
}
