// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Headers of binary PNM files (P5, P6, P7) as the format allows them: in P5
// and P6 a comment runs from '#' to the next LF or CR and may stand wherever
// white space may, right after MAXVAL included, and is of any length; in P7 a
// comment is a line of its own. Each file is converted to SGI and read back by
// the tests' own decoder, so a header read one byte short or long shows as
// shifted pixels or a truncated file. Headers that are not PNM are refused
// with the message that says why.

#include <gtest/gtest.h>

#include <string>

#include "test_images.h"
#include "tool_runner.h"

namespace {

constexpr int32_t WIDTH = 5;
constexpr int32_t HEIGHT = 3;

std::string comment(size_t length) { return "#" + std::string(length, 'x'); }

struct HeaderCase {
    const char* name;
    std::string header;  // everything before the samples
    int32_t channels;
    uint32_t maxval;      // 255, or 65535 for two-byte samples
    bool samples;         // whether the samples follow the header
    std::string message;  // empty: the file converts
};

// P7 header lines for the 5 x 3 image, `between` put between every two of them.
std::string pamHeader(int32_t depth, const std::string& between) {
    return "P7\n" + between + "WIDTH 5\n" + between + "HEIGHT 3\n" + between + "DEPTH " +
           std::to_string(depth) + "\n" + between + "MAXVAL 255\n" + between + "ENDHDR\n";
}

std::vector<HeaderCase> headerCases() {
    const std::string longComment = comment(70000);
    return {
        {"Plain", "P6\n5 3\n255\n", 3, 255, true, ""},
        {"CommentBetweenEveryToken", "P6#a\n5#b\n3#c\n255\n", 3, 255, true, ""},
        {"CommentsAndSpaceBetweenEveryToken", "P6 #a\n \t5 #b\r\n3\n#c\n#d\n\n255\n", 3, 255, true,
         ""},
        // The LF or CR ending a comment right after MAXVAL is the byte before the samples.
        {"CommentRightAfterMaxval", "P6 5 3 255#c\n", 3, 255, true, ""},
        {"CommentRightAfterMaxvalEndedByCr", "P6 5 3 255#c\r", 3, 255, true, ""},
        {"OneCrAfterMaxval", "P6 5 3 255\r", 3, 255, true, ""},
        {"CommentEndedByCr", "P6\n#x\r5 3\n255\n", 3, 255, true, ""},
        {"LongCommentBeforeWidth", "P6\n" + longComment + "\n5 3\n255\n", 3, 255, true, ""},
        {"LongCommentAfterMaxval", "P6 5 3 255" + longComment + "\n", 3, 255, true, ""},
        {"ManyCommentLines",
         [] {
             std::string h = "P6\n";
             for (int i = 0; i < 20000; ++i) h += "# line\n";
             return h + "5 3 255\n";
         }(),
         3, 255, true, ""},
        {"LeadingZeros", "P6 0005 00003 000255\n", 3, 255, true, ""},
        {"PgmWithComments", "P5#a\n5 #b\n3 #c\n255#d\n", 1, 255, true, ""},
        {"TwoByteSamplesWithComments", "P6 #a\n5 3 #b\n65535#c\n", 3, 65535, true, ""},
        {"PamLongComments", pamHeader(4, longComment + "\n"), 4, 255, true, ""},
        {"PamBlankAndIndentedLines", pamHeader(3, "\n  \t\n   # indented\r\n"), 3, 255, true, ""},
        {"PamCrLfLines", "P7\nWIDTH 5\r\nHEIGHT 3\r\nDEPTH 1\r\nMAXVAL 255\r\nENDHDR\r\n", 1, 255, true,
         ""},
        // A CR does not end a P7 comment line: "WIDTH 9" is part of it.
        {"PamCrInsideComment",
         "P7\nWIDTH 5\n#x\rWIDTH 9\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", 3, 255, true,
         ""},

        // MAXVAL is followed by exactly one white-space byte, not by more text.
        {"DotAfterMaxval", "P6 5 3 255.0\n", 3, 255, true, "MAXVAL must be followed by white space"},
        {"LetterAfterMaxval", "P6 5 3 255x", 3, 255, true, "MAXVAL must be followed by white space"},
        {"EndsAfterMaxval", "P6 5 3 255", 3, 255, false, "header is truncated"},
        {"EndsInCommentAfterMaxval", "P6 5 3 255#c", 3, 255, false, "header is truncated"},
        {"EndsInLongComment", "P6\n" + longComment, 3, 255, false, "header is truncated"},
        {"ThousandsOfDigits", "P6 " + std::string(5000, '7') + " 3 255\n", 3, 255, true,
         "width too large"},
        {"MaxvalAbove65535", "P6 5 3 65536\n", 3, 255, true, "maximum value too large"},
        {"LetterForHeight", "P6 5 x 255\n", 3, 255, true, "bad height in the header"},
        {"PamEndsInComment", "P7\nWIDTH 5\n" + longComment, 4, 255, false, "header is truncated"},
        // A P7 comment is a line of its own, not the end of a line.
        {"PamCommentAfterValue", "P7\nWIDTH 5 #c\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nENDHDR\n", 3, 255, true,
         "bad value for WIDTH"},
        {"PamLongKeyword", "P7\n" + std::string(100000, 'K') + " 5\n", 3, 255, false,
         "unknown header line " + std::string(32, 'K') + "..."},
        {"PamValueTooLarge", "P7\nHEIGHT 00002147483648\n", 3, 255, false, "HEIGHT too large"},
        {"PamWithoutDepth", "P7\nWIDTH 5\nHEIGHT 3\nMAXVAL 255\nENDHDR\n", 3, 255, true,
         "WIDTH, HEIGHT, DEPTH and MAXVAL are all needed"},
        {"PamWithoutWidth", "P7\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nENDHDR\n", 3, 255, true,
         "WIDTH, HEIGHT, DEPTH and MAXVAL are all needed"},
        {"PamWithoutHeight", "P7\nWIDTH 5\nDEPTH 3\nMAXVAL 255\nENDHDR\n", 3, 255, true,
         "WIDTH, HEIGHT, DEPTH and MAXVAL are all needed"},
        {"PamWithoutMaxval", "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 3\nENDHDR\n", 3, 255, true,
         "WIDTH, HEIGHT, DEPTH and MAXVAL are all needed"},
    };
}

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class PnmHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PnmHeaderTest, ConvertsPixelExactOrIsRefusedWithItsReason) {
    const HeaderCase& c = GetParam();
    Image image = patternImage(WIDTH, HEIGHT, c.channels, 3);
    // Samples that start like header text: a reader that takes one byte too
    // many after the header, or reads on into a comment, shows.
    image.pixels[0] = '\n';
    image.pixels[1] = '#';

    std::vector<uint8_t> file(c.header.begin(), c.header.end());
    if (c.samples) {
        for (const uint16_t v : image.pixels) {
            file.push_back(static_cast<uint8_t>(v));
            if (c.maxval > 255) file.push_back(static_cast<uint8_t>(v));  // v × 257, kept at 16 bits
        }
    }
    const char type = c.header[1];
    const std::string dir = freshDirectory();
    const std::string input = dir + (type == '5' ? "/in.pgm" : type == '6' ? "/in.ppm" : "/in.pam");
    writeFile(input, file);

    const ToolRun r = runTool({"convert", input, dir + "/out.sgi"});
    if (c.message.empty()) {
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(decodeSgi(readFile(dir + "/out.sgi")).image,
                  c.maxval > 255 ? expectedConversion(image, c.channels, 16) : image);
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(input + ": not a readable PNM image: " + c.message), std::string::npos)
            << r.err;
        EXPECT_FALSE(fileExists(dir + "/out.sgi"));
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, PnmHeaderTest, ::testing::ValuesIn(headerCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& p) { return std::string(p.param.name); });

}  // namespace
