// `sgitool compare A B`: equal samples across formats (exit 0), differing
// samples counted with the largest difference and the first place (exit 1),
// other sizes or channels (exit 1), an image that cannot be read (exit 2).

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
    auto at = [&](int x, int y, int c) -> uint8_t& {
        return changed.pixels[(static_cast<size_t>(y) * 13 + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)];
    };
    at(4, 2, 1) = static_cast<uint8_t>(at(4, 2, 1) ^ 1);
    at(0, 5, 2) = static_cast<uint8_t>(at(0, 5, 2) > 127 ? at(0, 5, 2) - 90 : at(0, 5, 2) + 90);
    at(12, 5, 0) = static_cast<uint8_t>(at(12, 5, 0) ^ 4);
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
