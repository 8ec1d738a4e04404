// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Save, describe, load: every picture comes back with the same pixels, in
// either format, at every channel count, for widths around the item limits of
// the run-length codec and in either row orientation; through the four entry
// points and through the sample extension at both sample sizes.

#include <gtest/gtest.h>

#include <vector>

#include "flt_entry_points.h"
#include "memory_kernel.h"
#include "support/sample_calls.h"
#include "support/sgi_files.h"
#include "support/kernel_test.h"

namespace {

const std::u16string FILE_NAME = u"roundtrip.sgi";

using RoundTripTest = KernelTest;

// Resets the kernel, saves a seeded picture, describes the file, then loads it with the size and
// depth that the description gave back. A failed ASSERT leaves only this function, so the loops
// that call it go on with the next picture; the trace text then tells which arguments failed.
void expectRoundTrip(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t format, int32_t orientation,
                     uint32_t seed) {
    SCOPED_TRACE(testing::Message() << width << "x" << height << " " << bitsPerPixel << " bpp, format " << format
                                    << ", orientation " << orientation << ", seed " << seed);
    // The reset has to come before the save: the clean-kernel checks and the file lookup below
    // must see this picture's calls and file, not those of the previous arguments.
    memkernel::reset();
    sgifiles::Save save(FILE_NAME, width, height, bitsPerPixel, format, orientation, seed);
    ASSERT_EQ(save.run(), FLT_OK);
    ASSERT_TRUE(sgifiles::kernelClean());

    FltImageInfo info{};
    FltInfoRequest query{};
    // The describing call works on an open handle, unlike save and load, which take a name. The
    // test therefore opens and closes the handle itself, and an early ASSERT exit in between
    // leaves it open until the next reset.
    query.file = memkernel::openHandle(FILE_NAME);
    query.info = &info;
    ASSERT_EQ(fltInfo(&query), FLT_OK);
    memkernel::closeHandle(query.file);
    EXPECT_EQ(info.format, format);
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    EXPECT_EQ(info.bitsPerPixel, bitsPerPixel);
    EXPECT_EQ(info.orientation, FLT_ORIENT_BOTTOM_UP);

    sgifiles::Load load(FILE_NAME, info.bitsPerPixel, info.width, info.height);
    ASSERT_EQ(load.run(), FLT_OK);
    EXPECT_TRUE(sgifiles::kernelClean());
    // The loop below looks only at rows that were delivered, so a load that stopped early would
    // pass it. Asserting the row count first closes that gap.
    ASSERT_EQ(load.rows.size(), static_cast<size_t>(height));
    // Rows are packed without padding: 129 pixels at 24 bits are 387 bytes, not rounded up to a
    // multiple of four.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8);
    for (const auto& row : load.rows) {
        // Row g of the load counts from the bottom; the bitmap's rows may not.
        const auto g = static_cast<size_t>(row.rowIndex);
        // For a top-down picture of height 5, file row 4 is the top one and maps to bitmap row 5 -
        // 1 - 4 = 0; a bottom-up picture needs no change.
        const size_t j = orientation == FLT_ORIENT_BOTTOM_UP ? g : static_cast<size_t>(height) - 1 - g;
        const auto from = save.pixels.begin() + static_cast<ptrdiff_t>(j * rowBytes);
        ASSERT_EQ(row.row, std::vector<uint8_t>(from, from + static_cast<ptrdiff_t>(rowBytes))) << "row " << g;
    }
}

}  // namespace

TEST_F(RoundTripTest, WidthsAroundTheItemLimitsComeBackUnchanged) {
    const int32_t widths[] = {1, 2, 3, 127, 128, 129, 300};
    const int32_t heights[] = {1, 3, 5, 7};
    uint32_t seed = 1;
    for (int32_t width : widths)
        for (int32_t bitsPerPixel : {8, 24, 32})
            for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE})
                for (int32_t orientation : {FLT_ORIENT_BOTTOM_UP, 0}) {
                    // The height is taken before seed++ in the next line, so both use the same
                    // seed. The first picture has seed 1 and gets heights[1], which is 3; seed 4
                    // wraps to heights[0], which is 1.
                    const int32_t height = heights[seed % std::size(heights)];
                    expectRoundTrip(width, height, bitsPerPixel, format, orientation, seed++);
                }
}

TEST_F(RoundTripTest, SeededRandomSizesComeBackUnchanged) {
    uint64_t state = 2024;
    // A fixed start value makes the sequence the same in every run. The unsigned product may wrap,
    // which is well defined, and the shift keeps the upper 31 bits because the low bits of such a
    // generator repeat quickly. Results lie in 0 to bound - 1.
    auto next = [&state](uint32_t bound) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state >> 33) % bound;
    };
    for (uint32_t k = 0; k < 60; ++k) {
        const auto width = static_cast<int32_t>(1 + next(300));
        const auto height = static_cast<int32_t>(1 + next(50));
        // A draw of 0 from three gives 8 bits; otherwise a second draw picks 8 * 3 = 24 or 8 * 4 =
        // 32. The number of draws thus varies, and adding one anywhere changes all later pictures.
        const int32_t bitsPerPixel = 8 * static_cast<int32_t>(next(3) == 0 ? 1 : 3 + next(2));
        const int32_t format = next(2) == 0 ? FLT_FORMAT_SGI : FLT_FORMAT_SGI_RLE;
        const int32_t orientation = next(2) == 0 ? FLT_ORIENT_BOTTOM_UP : 0;
        expectRoundTrip(width, height, bitsPerPixel, format, orientation, 1000 + k);
    }
}

TEST_F(RoundTripTest, FlatAndAlternatingPicturesComeBackUnchanged) {
    // Long runs cut at 127 and rows without any run: the encoder's two extremes.
    for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE})
        for (int32_t width : {1, 2, 254, 255, 256, 381}) {
            for (int kind = 0; kind < 2; ++kind) {
                SCOPED_TRACE(testing::Message() << "width " << width << (kind == 0 ? " flat" : " alternating"));
                memkernel::reset();
                sgifiles::Save save(FILE_NAME, width, 3, 24, format);
                // The seeded pixels are replaced before run() reads them. For the alternating
                // kind, k / 3 is the pixel number, so bytes 0 to 2 are 0 and bytes 3 to 5 are 255:
                // within a channel neighbouring samples differ, which leaves the encoder no run.
                for (size_t k = 0; k < save.pixels.size(); ++k)
                    save.pixels[k] = kind == 0 ? uint8_t{0x42} : static_cast<uint8_t>((k / 3) % 2 == 0 ? 0 : 255);
                ASSERT_EQ(save.run(), FLT_OK);
                sgifiles::Load load(FILE_NAME, 24);
                ASSERT_EQ(load.run(), FLT_OK);
                ASSERT_EQ(load.rows.size(), 3u);
                const auto rowBytes = static_cast<ptrdiff_t>(3 * width);
                for (const auto& row : load.rows) {
                    // The index needs no flip in either row order. Reversing three rows swaps rows
                    // 0 and 2 only, and these are equal, since an even number of pixels, 2 *
                    // width, lies between them.
                    const auto from = save.pixels.begin() + row.rowIndex * rowBytes;
                    EXPECT_EQ(row.row, std::vector<uint8_t>(from, from + rowBytes));
                }
                EXPECT_TRUE(sgifiles::kernelClean());
            }
        }
}

TEST_F(RoundTripTest, SampleExtensionKeepsEverySampleAtEitherSizeWithOneToFourChannels) {
    // 8/16-bit × 1/2/3/4 channels × uncompressed/run-length × orientation,
    // widths around the item limits: one table.
    const int32_t widths[] = {1, 2, 127, 128, 129, 300};
    uint32_t seed = 100;
    for (int32_t bytesPerSample : {1, 2})
        for (int32_t channels : {1, 2, 3, 4})
            for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE})
                for (int32_t orientation : {FLT_ORIENT_BOTTOM_UP, 0})
                    for (int32_t width : widths) {
                        // Heights run from 1 to 5. Six widths against a cycle of five shift the
                        // pairing on each pass, so a width does not stay tied to one height.
                        const int32_t height = 1 + static_cast<int32_t>(seed % 5);
                        SCOPED_TRACE(testing::Message() << width << "x" << height << ", " << channels
                                                        << " channels of " << bytesPerSample << " bytes, format "
                                                        << format << ", orientation " << orientation);
                        memkernel::reset();
                        samplecalls::SampleSave save(FILE_NAME, width, height, channels, bytesPerSample, format,
                                                     orientation, seed++);
                        ASSERT_EQ(save.run(), FLT_OK);

                        FltSampleImage image{};
                        FltSampleInfoRequest query{};
                        query.recordSize = sizeof query;
                        query.file = memkernel::openHandle(FILE_NAME);
                        query.image = &image;
                        ASSERT_EQ(fltInfoSamples(&query), FLT_OK);
                        memkernel::closeHandle(query.file);
                        EXPECT_EQ(image.format, format);
                        EXPECT_EQ(image.width, width);
                        EXPECT_EQ(image.height, height);
                        EXPECT_EQ(image.channels, channels);
                        EXPECT_EQ(image.bytesPerSample, bytesPerSample);
                        EXPECT_EQ(image.pixelMax, bytesPerSample == 2 ? 65535u : 255u);

                        samplecalls::SampleLoad load(FILE_NAME);
                        ASSERT_EQ(load.run(), FLT_OK);
                        EXPECT_TRUE(sgifiles::kernelClean());
                        ASSERT_EQ(load.rows.size(), static_cast<size_t>(height));
                        // The row length now includes the sample size: 300 pixels of 4 two-byte
                        // channels are 2400 bytes, far inside the int32_t range in which the
                        // product is formed.
                        const size_t rowBytes = static_cast<size_t>(width * channels * bytesPerSample);
                        for (const auto& row : load.rows) {
                            const auto g = static_cast<size_t>(row.rowIndex);
                            const size_t j =
                                orientation == FLT_ORIENT_BOTTOM_UP ? g : static_cast<size_t>(height) - 1 - g;
                            // Samples are compared as raw bytes, so a two-byte sample returned
                            // with its bytes swapped would fail here.
                            const auto from = save.pixels.begin() + static_cast<ptrdiff_t>(j * rowBytes);
                            ASSERT_EQ(row.row, std::vector<uint8_t>(from, from + static_cast<ptrdiff_t>(rowBytes)))
                                << "row " << g;
                        }
                    }
}
