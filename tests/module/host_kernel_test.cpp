// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The host's half of the kernel, over the built module: pixel conversions,
// the row sink (bitmap and streaming), and the save conversions; and the same
// for the sample extension, at both sample sizes and with 1 to 4 channels.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_names.h"
#include "host_bitmap.h"
#include "host_pixel_conversion.h"
#include "host_row_sink.h"
#include "host_sample_conversion.h"
#include "host_sample_save.h"
#include "host_save_conversions.h"
#include "host_status.h"
#include "module_host.h"

namespace {

using modhost::Image;

// Grey is (299 r + 587 g + 114 b + 500) / 1000 in whole numbers, so pure red gives 76745 / 1000 =
// 76 and pure green 150185 / 1000 = 150. Going up from grey copies the value into each colour, and
// an alpha that the source lacks is filled with 255.
TEST(HostPixelConversionTest, EveryPairOfLayouts) {
    struct Case {
        int32_t from, to;
        std::vector<uint8_t> in, out;
    };
    // Two pixels each: a colour and a grey, so that replication and luma show.
    const Case cases[] = {
        {1, 1, {7, 200}, {7, 200}},
        {1, 3, {7, 200}, {7, 7, 7, 200, 200, 200}},
        {1, 4, {7, 200}, {7, 7, 7, 255, 200, 200, 200, 255}},
        {3, 1, {255, 0, 0, 0, 255, 0}, {76, 150}},
        {3, 1, {0, 0, 255, 10, 20, 30}, {29, 18}},  // (2990 + 11740 + 3420 + 500) / 1000 = 18
        {3, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {3, 4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {4, 1, {255, 255, 255, 0, 0, 0, 0, 9}, {255, 0}},  // alpha dropped, not blended
        {4, 3, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
        {4, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // One byte more than the row needs, filled with a marker. A conversion that writes beyond
        // its two pixels changes the marker, which the last check of the loop sees.
        std::vector<uint8_t> out(c.out.size() + 1, 0xAB);
        ASSERT_TRUE(hostConvertPixels(c.in.data(), c.from, out.data(), c.to, 2));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.out);
        EXPECT_EQ(out.back(), 0xAB) << "wrote past the row";
    }
    // This entry point has no two-channel layout and none above four, and it reports both by
    // returning false. The conversion by HostPixelLayout, tested further down, does take two
    // channels.
    uint8_t any[8] = {};
    EXPECT_FALSE(hostConvertPixels(any, 2, any, 3, 1));
    EXPECT_FALSE(hostConvertPixels(any, 3, any, 5, 1));
}

// The words for a status about an input and about an output come from one
// table: the number an input's words carry is the right one, and a status
// without words of its own on a side falls back to its number.
TEST(HostStatusWordsTest, InputAndOutputWordsOfAStatus) {
    // Each case holds one status and the words it must give on either side, since the same status
    // can have words of its own for an input and only its number for an output, or the other way
    // round.
    struct Case {
        FltStatus status;
        const char* input;  // for a file of 40 bits per pixel and 5 channels
        const char* output;
    };
    const Case cases[] = {
        {FLT_BAD_CHANNELS, "unsupported channel count 5 (1 to 4 channels are read)", "unsupported output depth"},
        {FLT_BAD_BITS_PER_PIXEL, "unsupported bits per pixel 40", "unsupported output depth"},
        {FLT_READ_FAILED, "file cannot be read, or is cut short", "failed with status -7"},
        {FLT_WRITE_FAILED, "failed with status -5", "write failed (is the disk full?)"},
        {FLT_CREATE_FAILED, "failed with status -14", "cannot create"},
        {FLT_BAD_HEADER, "not an SGI image", "failed with status -9"},
        {FLT_BAD_RECORD_SIZE, "the filter module does not take this host's records (record size)",
         "the filter module does not take this host's records (record size)"},
        {HOST_STATUS_NO_MEMORY, "out of memory", "out of memory"},
        {HOST_STATUS_BAD_DEPTH, "failed with status -1005", "unsupported output depth"},
        {HOST_STATUS_SOURCE_FAILED, "file is truncated or cannot be read", "failed with status -1003"},
        {-12345, "failed with status -12345", "failed with status -12345"},
    };
    for (const Case& c : cases) {
        // The depth and channel count go into every call, but only the words for
        // FLT_BAD_BITS_PER_PIXEL and FLT_BAD_CHANNELS show them, as 40 and 5.
        EXPECT_EQ(inputStatusMessage(c.status, 40, 5), c.input) << c.status;
        EXPECT_EQ(outputStatusMessage(c.status), c.output) << c.status;
    }
    EXPECT_STREQ(statusName(FLT_READ_FAILED), "FLT_READ_FAILED");
    EXPECT_STREQ(statusMeaning(FLT_READ_FAILED),
                 "a read failed or read fewer bytes than asked: the file cannot be read, or is cut short");
    // A status outside the table gives empty strings, not null pointers; EXPECT_STREQ tells the
    // two apart.
    EXPECT_STREQ(statusName(-12345), "");
    EXPECT_STREQ(statusMeaning(-12345), "");
}

// Two pixels each, samples given as numbers (two-byte ones in the machine's order).
TEST(HostPixelConversionTest, SampleLayoutsConvertChannelsAndSizes) {
    // A layout is written {channels, bytes per sample}. The samples are held as 16-bit numbers
    // whatever their size in the row, and bytesOf below turns them into row bytes.
    struct Case {
        HostPixelLayout from, to;
        std::vector<uint16_t> in, out;
    };
    // Widening multiplies by 257, so 255 becomes exactly 65535. Narrowing is (v + 128) / 257
    // rounded down: 385 gives 513 / 257 = 1 and 386 gives 514 / 257 = 2, so the step lies between
    // them. An alpha the source lacks becomes the largest value of the target's sample size, 255
    // or 65535.
    const Case cases[] = {
        {{2, 1}, {1, 1}, {7, 9, 200, 0}, {7, 200}},                             // alpha dropped
        {{2, 1}, {4, 1}, {7, 9, 200, 0}, {7, 7, 7, 9, 200, 200, 200, 0}},
        {{4, 1}, {2, 1}, {255, 0, 0, 9, 0, 0, 255, 8}, {76, 9, 29, 8}},         // luma, alpha kept
        {{3, 1}, {2, 1}, {255, 0, 0, 1, 2, 3}, {76, 255, 2, 255}},              // opaque added
        {{1, 2}, {2, 2}, {1000, 65535}, {1000, 65535, 65535, 65535}},          // opaque at 16 bits
        {{3, 2}, {1, 2}, {65535, 0, 0, 0, 0, 65535}, {19595, 7471}},            // luma at 16 bits
        {{1, 1}, {1, 2}, {0, 255}, {0, 65535}},                                 // v × 257
        {{2, 1}, {4, 2}, {1, 128, 255, 0}, {257, 257, 257, 32896, 65535, 65535, 65535, 0}},
        {{1, 2}, {1, 1}, {128, 129}, {0, 1}},                                   // (v + 128) / 257
        {{4, 2}, {3, 1}, {385, 386, 65535, 7, 32767, 32768, 0, 9}, {1, 2, 255, 127, 128, 0}},
        // Narrowed first, then the luma at 8 bits: 8-bit hosts get the same grey.
        {{3, 2}, {1, 1}, {65535, 32896, 0, 257, 514, 771}, {151, 2}},
        {{2, 2}, {2, 2}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    // Lays the numbers out as a row. Two-byte samples are copied with memcpy, which gives the
    // machine's own byte order and needs no alignment in the byte vector; one-byte samples keep
    // only the low eight bits, so the cases must stay within 255 there.
    auto bytesOf = [](const std::vector<uint16_t>& samples, int32_t size) {
        std::vector<uint8_t> b;
        for (uint16_t v : samples) {
            if (size == 2) {
                b.resize(b.size() + 2);
                std::memcpy(&b[b.size() - 2], &v, 2);
            } else {
                b.push_back(static_cast<uint8_t>(v));
            }
        }
        return b;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.channels << "x" << c.from.bytesPerSample << " -> " << c.to.channels
                                        << "x" << c.to.bytesPerSample);
        const std::vector<uint8_t> in = bytesOf(c.in, c.from.bytesPerSample);
        const std::vector<uint8_t> want = bytesOf(c.out, c.to.bytesPerSample);
        // The extra marker byte catches a write beyond the row, which for two-byte samples would
        // also show a size counted wrongly.
        std::vector<uint8_t> out(want.size() + 1, 0xAB);
        ASSERT_TRUE(hostConvertSamples(in.data(), c.from, out.data(), c.to, 2));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), want);
        EXPECT_EQ(out.back(), 0xAB) << "wrote past the row";
    }
    uint8_t any[16] = {};
    // Refused layouts, one fault in each: no channels, three bytes per sample, and five channels
    // in the target.
    EXPECT_FALSE(hostConvertSamples(any, {0, 1}, any, {1, 1}, 1));
    EXPECT_FALSE(hostConvertSamples(any, {2, 3}, any, {2, 1}, 1));
    EXPECT_FALSE(hostConvertSamples(any, {4, 2}, any, {5, 2}, 1));
    // A row of no width, or of a width below zero, has no bytes to copy.
    EXPECT_EQ(hostLayoutRowBytes({3, 2}, 5), 30u);
    EXPECT_EQ(hostLayoutRowBytes({3, 2}, 0), 0u);
    EXPECT_EQ(hostLayoutRowBytes({3, 2}, -1), 0u);
}

// The luma weights 299, 587 and 114 add up to 1000, so equal components give (1000 v + 500) /
// 1000, which rounds down to v. With other weights, or a different rounding term, a grey picture
// could drift on its way through RGB.
TEST(HostPixelConversionTest, GreyThroughColourAndBackIsExact) {
    for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(hostLuma(v, v, v), v);
}

// Records every row a load streams, and fails on the call it is told to.
class RecordingWriter : public HostRowWriter {
public:
    // rowBytes is the length of a row in the writer's layout, not the file's, and that many bytes
    // are read from each row handed over. failOnCall counts from 1, so -1 matches no call and the
    // writer keeps succeeding.
    RecordingWriter(size_t rowBytes, int failOnCall) : rowBytes_(rowBytes), failOnCall_(failOnCall) {}
    // The row is stored before the result is decided, so the row whose call fails is counted in
    // rows too. The bytes are copied, so the record does not depend on the caller's buffer after
    // the call.
    bool writeRow(const uint8_t* pixels) override {
        rows.emplace_back(pixels, pixels + rowBytes_);
        return static_cast<int>(rows.size()) != failOnCall_;
    }
    std::vector<std::vector<uint8_t>> rows;

private:
    size_t rowBytes_;
    int failOnCall_;
};

// Describes exactly the shape of the image, with one-channel-count conversion left to
// writerChannels. Tests that want a mismatch change a field afterwards. The target only borrows
// the writer, which must outlive the load.
HostLoadTarget streamTarget(const Image& image, RecordingWriter* writer, int32_t writerChannels) {
    HostLoadTarget t;
    t.width = image.width;
    t.height = image.height;
    t.channels = image.channels;
    t.writer = writer;
    t.writerChannels = writerChannels;
    return t;
}

// One four-channel file, raw and run-length, is streamed as grey, RGB and RGBA. This covers the
// path from the module through the row sink to the writer, with the pixel conversion in between.
TEST(HostRowSinkTest, StreamsRowsTopFirstInTheWriterLayout) {
    modhost::TempDir dir;
    const Image image = modhost::patternImage(9, 5, 4, 3);
    for (const bool rle : {false, true}) {
        const std::string path = dir.file(rle ? "a.sgi" : "b.sgi");
        modhost::writeFile(path, modhost::sgiBytes(image, rle));
        for (const int32_t to : {1, 3, 4}) {
            SCOPED_TRACE(std::to_string(to) + (rle ? " rle" : " raw"));
            RecordingWriter writer(static_cast<size_t>(9 * to), -1);
            HostLoadTarget t = streamTarget(image, &writer, to);
            ASSERT_EQ(hostLoad(modhost::module().load, fileNameFromUtf8(path), &t), FLT_OK);
            ASSERT_EQ(writer.rows.size(), 5u);
            for (int32_t k = 0; k < 5; ++k) {
                std::vector<uint8_t> want(static_cast<size_t>(9 * to));
                // Row 0 of the test image is the bottom row, so the k-th row from the top of five
                // is row 4 - k. The expected bytes come from hostConvertPixels, whose own results
                // are checked against fixed numbers above.
                hostConvertPixels(image.row(4 - k), 4, want.data(), to, 9);
                EXPECT_EQ(writer.rows[static_cast<size_t>(k)], want) << "row " << k << " from the top";
            }
        }
    }
}

TEST(HostRowSinkTest, WriterFailureEndsTheLoadAtThatRow) {
    modhost::TempDir dir;
    const Image image = modhost::patternImage(6, 7, 3, 1);
    modhost::writeFile(dir.file("a.sgi"), modhost::sgiBytes(image, true));
    // A row is 6 × 3 = 18 bytes, and the third call fails while four of the seven rows are still
    // to come.
    RecordingWriter writer(18, 3);
    HostLoadTarget t = streamTarget(image, &writer, 3);
    EXPECT_EQ(hostLoad(modhost::module().load, fileNameFromUtf8(dir.file("a.sgi")), &t),
              HOST_STATUS_OUTPUT_FAILED);
    // Exactly three rows: the two that succeeded and the one that failed. A fourth would mean that
    // the sink went on calling a writer that had already reported a failure.
    EXPECT_EQ(writer.rows.size(), 3u);
    EXPECT_EQ(t.failure, HOST_STATUS_OUTPUT_FAILED);
}

// The file changed between the information query and the load: the rows
// that arrive do not fit, and none of them is written.
TEST(HostRowSinkTest, RowsOfAnotherShapeAreRefused) {
    modhost::TempDir dir;
    const Image image = modhost::patternImage(6, 7, 3, 1);
    modhost::writeFile(dir.file("a.sgi"), modhost::sgiBytes(image, false));
    const std::u16string name = fileNameFromUtf8(dir.file("a.sgi"));
    // The first pass makes the target one pixel wider than the file, the second one row higher.
    // Either must be noticed before the first row reaches the writer, which is why the writer's
    // row length of 100 plays no part here.
    for (const int which : {0, 1}) {
        RecordingWriter writer(100, -1);
        HostLoadTarget t = streamTarget(image, &writer, 3);
        (which == 0 ? t.width : t.height) += 1;
        EXPECT_EQ(hostLoad(modhost::module().load, name, &t), HOST_STATUS_IMAGE_CHANGED);
        EXPECT_TRUE(writer.rows.empty());
    }
    RecordingWriter writer(100, -1);
    HostLoadTarget t = streamTarget(image, &writer, 3);
    t.channels = 4;  // the filter itself refuses a depth the file does not have
    EXPECT_EQ(hostLoad(modhost::module().load, name, &t), FLT_BAD_BITS_PER_PIXEL);
}

// Rows come in one sequence, top row first, down to row 0; after it the sink
// takes no more, neither negative indices nor anything else, into either kind
// of target.
TEST(HostRowSinkTest, NoRowIsTakenAfterRowZero) {
    // The sink is called directly here, without a file or a module, so that rows can be offered
    // which a well-formed load would not deliver.
    const Image image = modhost::patternImage(4, 2, 3, 1);
    RecordingWriter writer(12, -1);
    HostBitmap bitmap;
    std::string error;
    ASSERT_TRUE(hostBitmapCreate(&bitmap, 4, 2, 3, false, 1 << 20, &error)) << error;
    for (const bool toBitmap : {false, true}) {
        SCOPED_TRACE(toBitmap ? "bitmap" : "writer");
        // Both passes begin with the writer as the target. The second then swaps it for the
        // bitmap, so just one of the two destinations is set at a time.
        HostLoadTarget t = streamTarget(image, &writer, 3);
        if (toBitmap) {
            t.writer = nullptr;
            t.bitmap = &bitmap;
        }
        // The index of the row the sink expects next. For a picture of two rows, counted from the
        // bottom, the top row is 1, and the sink counts down from there.
        t.nextRow = 1;
        FltBitmapDesc desc{};
        desc.width = 4;
        desc.height = 2;
        desc.bitsPerPixel = 24;
        // The sink receives its target as a plain 64-bit number holding the address, so t must
        // stay alive and in place for all the calls below.
        const auto context = reinterpret_cast<uint64_t>(&t);
        ASSERT_EQ(hostRowSink(context, &desc, image.row(1), 0, 1, 1, 0), FLT_OK);
        ASSERT_EQ(hostRowSink(context, &desc, image.row(0), 0, 0, 1, 0), FLT_OK);
        // The value -1 is what a bare countdown would expect after row 0, so it has to be refused
        // explicitly; -2 is simply out of range, and 0 is a repeat of the last row taken.
        for (const int32_t after : {-1, -2, 0}) {
            EXPECT_EQ(hostRowSink(context, &desc, image.row(0), 0, after, 1, 0), HOST_STATUS_IMAGE_CHANGED)
                << "row " << after;
        }
        if (!toBitmap) {
            EXPECT_EQ(writer.rows.size(), 2u);
        }
    }
}

// The same file is loaded into a bitmap stored bottom row first and into one stored top row first;
// the sink has to place each row by the bitmap's orientation, not by the order of arrival.
TEST(HostRowSinkTest, FillsABitmapInEitherOrientation) {
    modhost::TempDir dir;
    const Image image = modhost::patternImage(5, 4, 3, 8);
    modhost::writeFile(dir.file("a.sgi"), modhost::sgiBytes(image, true));
    for (const bool bottomUp : {true, false}) {
        HostBitmap bitmap;
        std::string error;
        ASSERT_TRUE(hostBitmapCreate(&bitmap, 5, 4, 3, bottomUp, 1 << 20, &error));
        EXPECT_EQ(bitmap.stride, 16u);  // 15 bytes padded to whole words
        HostLoadTarget t;
        t.width = 5;
        t.height = 4;
        t.channels = 3;
        t.bitmap = &bitmap;
        ASSERT_EQ(hostLoad(modhost::module().load, fileNameFromUtf8(dir.file("a.sgi")), &t), FLT_OK);
        for (int32_t r = 0; r < 4; ++r) {
            // Row r from the bottom is storage row r in a bottom-up bitmap and 3 - r in a top-down
            // one of four rows. Only the 15 pixel bytes are compared, leaving out the padding
            // byte.
            EXPECT_EQ(std::memcmp(bitmap.row(bottomUp ? r : 3 - r), image.row(r), 15), 0) << r;
        }
    }
}

TEST(HostBitmapTest, LimitIsCheckedBeforeAllocating) {
    HostBitmap bitmap;
    std::string error;
    // 65535 x 65535 x 4 is 16 GiB: refused by the limit, never attempted.
    EXPECT_FALSE(hostBitmapCreate(&bitmap, 65535, 65535, 4, true, uint64_t{1} << 30, &error));
    // 65535 × 4 = 262140 bytes is already a whole number of words, so no padding enters the
    // figure: 262140 × 65535 = 17179344900. The limit in the message is 2 to the power 30.
    EXPECT_EQ(error, "the image needs 17179344900 bytes in memory, more than the limit of 1073741824 (--max-memory)");
    // Three one-byte pixels are padded to a 4-byte row, and three rows make 12 bytes. The limit
    // therefore counts the padding and is inclusive; 11 is the first value that fails.
    EXPECT_TRUE(hostBitmapCreate(&bitmap, 3, 3, 1, true, 12, &error));  // exactly the limit
    EXPECT_FALSE(hostBitmapCreate(&bitmap, 3, 3, 1, true, 11, &error));
}

// Rows served from a picture held top row first, failing at a chosen row.
class PictureSource : public HostRowSource {
public:
    // Keeps a reference to the image, which must outlive the source. failAt is an index as the
    // save asks for it, in the source's own row order; -1 lets every row through.
    PictureSource(const Image& image, bool bottomUp, int32_t failAt)
        : image_(image), bottomUp_(bottomUp), failAt_(failAt) {}
    int32_t width() const override { return image_.width; }
    int32_t height() const override { return image_.height; }
    int32_t channels() const override { return image_.channels; }
    int32_t bytesPerSample() const override { return 1; }
    bool bottomUp() const override { return bottomUp_; }
    // Index 0 means the bottom row when the source is bottom-up and the top row otherwise. In a
    // top-down source of six rows, index 0 is therefore image row 5. A null result is how a source
    // reports failure, and the failing call is counted as well.
    const uint8_t* row(int32_t index) override {
        ++calls;
        if (index == failAt_) return nullptr;
        return image_.row(bottomUp_ ? index : image_.height - 1 - index);
    }
    int calls = 0;

private:
    const Image& image_;
    bool bottomUp_;
    int32_t failAt_;
};

// An uncompressed file has one layout, so a save in either orientation must
// give exactly the bytes written by hand.
TEST(HostSaveTest, BothOrientationsGiveTheCanonicalFile) {
    modhost::TempDir dir;
    const Image image = modhost::patternImage(7, 6, 4, 2);
    for (const bool bottomUp : {true, false}) {
        PictureSource source(image, bottomUp, -1);
        const std::string path = dir.file(bottomUp ? "up.sgi" : "down.sgi");
        ASSERT_EQ(hostSave(modhost::module().save, fileNameFromUtf8(path), &source, 32, FLT_FORMAT_SGI), FLT_OK);
        EXPECT_EQ(modhost::readFile(path), modhost::sgiBytes(image, false));
        // An SGI file stores its channels as separate planes, so the save goes over the whole
        // picture once for each channel: 6 rows × 4 channels = 24 calls. A source has to serve the
        // same row repeatedly.
        EXPECT_EQ(source.calls, 6 * 4);  // every row once per channel
    }
}

// An RGB source saved at 8 bits per pixel must become one grey channel. The expected picture is
// computed here pixel by pixel with hostLuma, and the saved file is read back through the module
// for the comparison.
TEST(HostSaveTest, ConvertsToTheOutputDepth) {
    modhost::TempDir dir;
    const Image rgb = modhost::patternImage(7, 6, 3, 2);
    PictureSource source(rgb, true, -1);
    const std::string path = dir.file("grey.sgi");
    ASSERT_EQ(hostSave(modhost::module().save, fileNameFromUtf8(path), &source, 8, FLT_FORMAT_SGI_RLE), FLT_OK);
    Image grey{7, 6, 1, std::vector<uint8_t>(42)};
    for (size_t i = 0; i < 42; ++i) {
        grey.pixels[i] = hostLuma(rgb.pixels[3 * i], rgb.pixels[3 * i + 1], rgb.pixels[3 * i + 2]);
    }
    const modhost::LoadResult loaded = modhost::loadFile(path, 8, 7, 6);
    ASSERT_EQ(loaded.status, FLT_OK);
    EXPECT_EQ(modhost::firstDifference(grey, loaded.image), "");
}

// A save that cannot be written whole fails with FLT_WRITE_FAILED, wherever
// the kernel learns of it: at a row write, at the tables, or, for a file whose
// last bytes are still gathered, at the close.
TEST(HostSaveTest, SavesIntoAFileThatCannotGrowFailWithWriteFailed) {
    modhost::TempDir dir;
    // limit is the largest size in bytes the file may reach. Zero stands for a limit worked out in
    // the loop from the size of the complete file.
    struct Case {
        const char* what;
        int32_t width, height, channels, format;
        uint64_t limit;
    };
    // The uncompressed cases need more than their limit for the samples alone: 10000 bytes against
    // 8000, 1200000 against 600000, and 30000 against 8000.
    const std::vector<Case> cases = {
        {"grey, uncompressed, all of it gathered until the close", 100, 100, 1, FLT_FORMAT_SGI, 8000},
        {"grey, uncompressed, over the gathering buffer", 1200, 1000, 1, FLT_FORMAT_SGI, 600000},
        {"RGB, uncompressed, planes in a pre-extended file", 100, 100, 3, FLT_FORMAT_SGI, 8000},
        {"RGB, run-length", 100, 100, 3, FLT_FORMAT_SGI_RLE, 8000},
        {"RGB, run-length, only the tables missing", 64, 64, 3, FLT_FORMAT_SGI_RLE, 0},
    };
    for (const Case& c : cases) {
        const Image image = modhost::patternImage(c.width, c.height, c.channels, 3);
        const std::string path = dir.file("limited.sgi");
        uint64_t limit = c.limit;
        if (limit == 0) {
            // Room for everything but the tables' last bytes: the size of the
            // same save without a limit, less one.
            PictureSource source(image, true, -1);
            // This first save runs without a limit and must succeed, since the limit is taken from
            // the size of its result. The limited save then writes to the same path.
            ASSERT_EQ(hostSave(modhost::module().save, fileNameFromUtf8(path), &source, 8 * c.channels, c.format),
                      FLT_OK);
            limit = modhost::readFile(path).size() - 1;
        }
        // The limit applies while the lambda runs, and the lambda's result comes back as an exit
        // code. The source is created inside it, so each save starts with a fresh one.
        const int code = modhost::exitCodeUnderFileSizeLimit(limit, [&] {
            PictureSource source(image, true, -1);
            const FltStatus status =
                hostSave(modhost::module().save, fileNameFromUtf8(path), &source, 8 * c.channels, c.format);
            return status == FLT_WRITE_FAILED ? 0 : status == FLT_OK ? 1 : 2;
        });
        EXPECT_EQ(code, 0) << c.what << " (1: reported success, 2: another status)";
    }
}

// The source returns null at index 4. The save must pass on the host's own status for that,
// instead of a general write error, and must not ask for another row or go on to the next channel.
// This holds for both formats.
TEST(HostSaveTest, FailingSourceEndsTheSaveWithItsStatus) {
    modhost::TempDir dir;
    const Image image = modhost::patternImage(7, 6, 3, 2);
    for (const int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE}) {
        PictureSource source(image, true, 4);
        EXPECT_EQ(hostSave(modhost::module().save, fileNameFromUtf8(dir.file("x.sgi")), &source, 24, format),
                  HOST_STATUS_SOURCE_FAILED);
        EXPECT_EQ(source.calls, 5);  // rows 0 to 4 of channel 0
    }
}

// A bitmap of any layout as a row source, for the sample extension's save.
TEST(HostSampleTest, SavesAndLoadsEveryLayoutThroughTheSampleExtension) {
    modhost::TempDir dir;
    const FilterModule& m = modhost::module();
    // Both pointers are needed by everything that follows, so a null one ends the test here
    // instead of being called.
    ASSERT_NE(m.saveSamples, nullptr);
    ASSERT_NE(m.loadSamples, nullptr);
    // A run-length packet in an SGI file covers at most 127 samples, so a row of 131 needs more
    // than one. The odd width also makes some layouts end their rows with padding.
    const int32_t w = 131, h = 5;
    // Every source layout is paired with every target layout in both formats: 8 × 8 × 2 = 128
    // saves and loads, all through the same file name, each replacing the last.
    for (const int32_t fromSize : {1, 2})
        for (const int32_t fromChannels : {1, 2, 3, 4})
            for (const int32_t toSize : {1, 2})
                for (const int32_t toChannels : {1, 2, 3, 4})
                    for (const int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE}) {
                        const HostPixelLayout from{fromChannels, fromSize};
                        const HostPixelLayout to{toChannels, toSize};
                        SCOPED_TRACE(testing::Message() << fromChannels << "x" << fromSize << " saved as " << toChannels
                                                        << "x" << toSize << ", format " << format);
                        HostBitmap source;
                        std::string error;
                        // The storage order follows the lowest bit of the format number instead of
                        // a loop of its own. The comparison below copes with either order by
                        // asking storageRowFromBottom.
                        ASSERT_TRUE(hostBitmapCreate(&source, w, h, from, (format & 1) != 0, 1 << 20, &error)) << error;
                        // The seed depends only on the source layout, so one source layout gives
                        // the same bytes for all its targets and a failure can be repeated.
                        uint32_t state = static_cast<uint32_t>(fromChannels * 7 + fromSize);
                        for (int32_t r = 0; r < h; ++r) {
                            uint8_t* row = source.row(r);
                            for (size_t k = 0; k < hostLayoutRowBytes(from, w); ++k) {
                                // The state advances for every byte, including those in the run
                                // half that do not use it. The unsigned arithmetic wraps around by
                                // definition, and the noise is taken from the top eight bits.
                                state = state * 1664525u + 1013904223u;
                                // Runs in the first half, noise in the second.
                                row[k] = static_cast<uint8_t>(k < hostLayoutRowBytes(from, w) / 2 ? (k / 40) * 9 : state >> 24);
                            }
                        }
                        const std::string path = dir.file("s.sgi");
                        HostBitmapRowSource rows(source);
                        // The conversion from the source's layout to the file's happens during
                        // this save. The load afterwards asks for the layout the file already has,
                        // so a wrong sample points to one conversion only.
                        ASSERT_EQ(hostSaveSamples(m.saveSamples, fileNameFromUtf8(path), &rows, to, format), FLT_OK);

                        HostBitmap loaded;
                        ASSERT_TRUE(hostBitmapCreate(&loaded, w, h, to, true, 1 << 20, &error)) << error;
                        HostLoadTarget target;
                        target.width = w;
                        target.height = h;
                        target.channels = toChannels;
                        target.bytesPerSample = toSize;
                        target.bitmap = &loaded;
                        ASSERT_EQ(hostLoadSamples(m.loadSamples, fileNameFromUtf8(path), &target), FLT_OK);
                        std::vector<uint8_t> want(hostLayoutRowBytes(to, w));
                        // Counts rows from the bottom. The loaded bitmap is bottom-up, so g is its
                        // storage row directly, while the source needs the index translated. The
                        // expected row is converted straight from the source, without a file.
                        for (int32_t g = 0; g < h; ++g) {
                            ASSERT_TRUE(hostConvertSamples(source.row(source.storageRowFromBottom(g)), from, want.data(),
                                                           to, w));
                            // want holds the pixel bytes of a row without padding, so its size
                            // keeps the bitmap's padding out of the comparison.
                            ASSERT_EQ(std::memcmp(loaded.row(g), want.data(), want.size()), 0) << "row " << g;
                        }
                    }
}

TEST(HostSampleTest, LoadIntoTheWrongShapeOrFromAFileThatChangedIsRefused) {
    modhost::TempDir dir;
    const FilterModule& m = modhost::module();
    const Image image = modhost::patternImage(6, 3, 3, 5);
    const std::string path = dir.file("rgb.sgi");
    modhost::writeFile(path, modhost::sgiBytes(image, true));
    struct Case {
        const char* what;
        int32_t width, height, channels, bytesPerSample;
        FltStatus status;
    };
    // The file is 6 × 3 with three one-byte channels. The first case is the control that must
    // succeed, and each of the others changes a single property. Four channels give
    // HOST_STATUS_IMAGE_CHANGED here, whereas hostLoad above gets FLT_BAD_BITS_PER_PIXEL for the
    // same mistake.
    const Case cases[] = {
        {"as described", 6, 3, 3, 1, FLT_OK},
        {"described with another sample size", 6, 3, 3, 2, HOST_STATUS_IMAGE_CHANGED},
        {"described with other channels", 6, 3, 4, 1, HOST_STATUS_IMAGE_CHANGED},
        {"described with another height", 6, 4, 3, 1, HOST_STATUS_IMAGE_CHANGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWriter writer(hostLayoutRowBytes({3, 1}, 6), -1);
        HostLoadTarget t;
        t.width = c.width;
        t.height = c.height;
        t.channels = c.channels;
        t.bytesPerSample = c.bytesPerSample;
        t.writer = &writer;
        t.writerChannels = 3;
        EXPECT_EQ(hostLoadSamples(m.loadSamples, fileNameFromUtf8(path), &t), c.status);
        // A refused load must not have written anything: the writer holds all three rows or none.
        EXPECT_EQ(writer.rows.size(), c.status == FLT_OK ? 3u : 0u);
    }
}

TEST(HostBitmapTest, SixteenBitRowsArePaddedToWholeWords) {
    HostBitmap bitmap;
    std::string error;
    ASSERT_TRUE(hostBitmapCreate(&bitmap, 5, 3, HostPixelLayout{3, 2}, true, 1 << 20, &error)) << error;
    EXPECT_EQ(bitmap.stride, 32u);  // 30 bytes padded
    // The result, 34358689800, does not fit in 32 bits, so the size has to be computed in 64 bits
    // throughout.
    EXPECT_EQ(hostBitmapByteSize(65535, 65535, 4, 2), uint64_t{65535} * 65535 * 8);
    // Three pixels of two two-byte channels take 12 bytes, which needs no padding, and three rows
    // take 36. A limit of 35 is one byte short and 36 is just enough.
    EXPECT_FALSE(hostBitmapCreate(&bitmap, 3, 3, HostPixelLayout{2, 2}, true, 35, &error));
    EXPECT_TRUE(hostBitmapCreate(&bitmap, 3, 3, HostPixelLayout{2, 2}, true, 36, &error));
}

}  // namespace
