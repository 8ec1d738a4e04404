// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `sgitool compare A B`: equal samples across formats (exit 0), differing
// samples counted with the largest difference and the first place (exit 1),
// other sizes, channels or sample sizes (exit 1), an image that cannot be
// read (exit 2); 16-bit samples compared as 16-bit values.

#include <gtest/gtest.h>

#include <string>

#include "test_images.h"
#include "tool_runner.h"

namespace {

class CompareTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = freshDirectory();
        image = patternImage(13, 6, 3);
        writePng(dir + "/a.png", image);
        writeFile(dir + "/a.ppm", encodePnm(image, '6'));
        writeFile(dir + "/a.sgi", encodeSgiRle(image));
        writeFile(dir + "/a.rgb", encodeSgiRaw(image));
    }
    std::string dir;
    Image image;
};

TEST_F(CompareTest, TheSameSamplesInAnyFormatAreEqual) {
    for (const char* other : {"a.ppm", "a.sgi", "a.rgb"}) {
        SCOPED_TRACE(other);
        const ToolRun r = runTool({"compare", "a.png", other}, dir);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string("a.png and ") + other + ": equal: 13 x 6 RGB, 234 samples\n");
    }
}

TEST_F(CompareTest, DifferencesAreCountedWithTheLargestAndTheFirstPlace) {
    Image changed = image;
    // x 4, y 2 (from the top), channel 1; then two more samples further on.
    auto at = [&](int x, int y, int c) -> uint16_t& {
        return changed.pixels[(static_cast<size_t>(y) * 13 + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)];
    };
    at(4, 2, 1) = static_cast<uint16_t>(at(4, 2, 1) ^ 1);
    at(0, 5, 2) = static_cast<uint16_t>(at(0, 5, 2) > 127 ? at(0, 5, 2) - 90 : at(0, 5, 2) + 90);
    at(12, 5, 0) = static_cast<uint16_t>(at(12, 5, 0) ^ 4);
    writeFile(dir + "/b.sgi", encodeSgiRle(changed));
    const ToolRun r = runTool({"compare", "a.png", "b.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "a.png and b.sgi: different: 3 of 234 samples differ, by 90 at most (the first at x 4, y 2, "
              "channel 1)\n");
}

TEST_F(CompareTest, OtherSizesOrChannelsDiffer) {
    writeFile(dir + "/wide.sgi", encodeSgiRle(patternImage(14, 6, 3)));
    writeFile(dir + "/rgba.sgi", encodeSgiRle(patternImage(13, 6, 4)));
    ToolRun r = runTool({"compare", "a.sgi", "wide.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "a.sgi and wide.sgi: different: 13 x 6 RGB against 14 x 6 RGB\n");
    r = runTool({"compare", "a.sgi", "rgba.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "a.sgi and rgba.sgi: different: 13 x 6 RGB against 13 x 6 RGBA\n");
}

TEST_F(CompareTest, SixteenBitSamplesAreComparedWhole) {
    // Each change touches one byte of a sample only: the low byte of one, the
    // high byte of another, so that a byte-wise or narrowed comparison would
    // count or measure them wrong.
    const Image wide = patternImage(9, 4, 2, 1, 16);
    Image changed = wide;
    auto at = [&](int x, int y, int c) -> uint16_t& {
        return changed.pixels[(static_cast<size_t>(y) * 9 + static_cast<size_t>(x)) * 2 + static_cast<size_t>(c)];
    };
    at(3, 1, 1) = static_cast<uint16_t>(at(3, 1, 1) ^ 0x0001);
    at(8, 3, 0) = static_cast<uint16_t>(at(8, 3, 0) ^ 0x0100);
    writeFile(dir + "/w.sgi", encodeSgiRle(wide));
    writeFile(dir + "/w.pam", encodePnm(wide, '7'));
    writeFile(dir + "/v.sgi", encodeSgiRaw(changed));
    ToolRun r = runTool({"compare", "w.pam", "w.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "w.pam and w.sgi: equal: 9 x 4 grey and alpha, 16 bits per sample, 72 samples\n");
    r = runTool({"compare", "w.sgi", "v.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "w.sgi and v.sgi: different: 2 of 72 samples differ, by 256 at most (the first at x 3, y 1, "
              "channel 1)\n");
}

TEST_F(CompareTest, SampleSizesDiffer) {
    // The same picture at 8 bits and widened to 16 (v x 257) holds other samples.
    Image wide = image;
    wide.bitsPerSample = 16;
    for (uint16_t& v : wide.pixels) v = static_cast<uint16_t>(v * 257);
    writeFile(dir + "/w.sgi", encodeSgiRle(wide));
    const ToolRun r = runTool({"compare", "a.sgi", "w.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "a.sgi and w.sgi: different: 13 x 6 RGB against 13 x 6 RGB, 16 bits per sample\n");
}

TEST_F(CompareTest, AnImageThatCannotBeReadIsTroubleNotADifference) {
    writeFile(dir + "/bad.sgi", std::vector<uint8_t>(600, 'x'));
    for (const char* other : {"bad.sgi", "absent.png"}) {
        SCOPED_TRACE(other);
        const ToolRun r = runTool({"compare", "a.png", other}, dir);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(std::string("sgitool: ") + other + ": "), std::string::npos) << r.err;
    }
}

}  // namespace
