// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The input's format is read from its first bytes, never from its name: each
// format under a name that claims another converts, pixel for pixel. Output
// names choose the format, and an SGI name's extension the channels (.bw 1,
// .rgb 3, .rgba 4) unless --depth says otherwise.

#include <gtest/gtest.h>

#include <string>

#include "test_images.h"
#include "tool_runner.h"

namespace {

// One input file whose name and content disagree. The table below fills it and the parameterized
// test runs once per row.
struct Disguise {
    const char* name;
    const char* file;  // a name that says another format, or none
    int32_t channels;
    // Takes the path as well as the image because the PNG rows can only get their bytes by writing
    // a file and reading it back; the other rows ignore it. The lambdas capture nothing, which is
    // what lets them convert to this plain function pointer.
    std::vector<uint8_t> (*make)(const Image&, const std::string& path);
    int32_t bits = 8;  // of the image, which the outputs keep
};

// The channel count has to suit the encoder in the same row: P6 holds 3 samples a pixel, P5 holds
// 1, and P7 takes the 4 used here.
const Disguise DISGUISES[] = {
    {"RunLengthSgiAsPng", "photo.png", 3, [](const Image& i, const std::string&) { return encodeSgiRle(i); }},
    {"UncompressedSgiAsPpm", "photo.ppm", 4, [](const Image& i, const std::string&) { return encodeSgiRaw(i); }},
    {"PngAsSgi", "photo.sgi", 3,
     [](const Image& i, const std::string& p) {
         writePng(p, i);
         return readFile(p);
     }},
    {"PngWithoutExtension", "photo", 4,
     [](const Image& i, const std::string& p) {
         writePng(p, i);
         return readFile(p);
     }},
    {"PpmAsRgb", "photo.rgb", 3, [](const Image& i, const std::string&) { return encodePnm(i, '6'); }},
    {"PgmAsPng", "photo.png", 1, [](const Image& i, const std::string&) { return encodePnm(i, '5'); }},
    {"PamAsBw", "photo.bw", 4, [](const Image& i, const std::string&) { return encodePnm(i, '7'); }},
    {"PlainPpmAsJpg", "photo.jpg", 3, [](const Image& i, const std::string&) { return encodePlainPnm(i); }},
    {"PlainPgmAsPam", "photo.pam", 1, [](const Image& i, const std::string&) { return encodePlainPnm(i); }},
    {"SixteenBitPlainPpmAsPng", "photo.png", 3, [](const Image& i, const std::string&) { return encodePlainPnm(i); },
     16},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failing
// parameter instead of the struct's raw bytes.
void PrintTo(const Disguise& d, std::ostream* os) { *os << d.name; }

class FormatsByContentTest : public ::testing::TestWithParam<Disguise> {};

TEST_P(FormatsByContentTest, ConvertsWhateverTheNameSays) {
    const Disguise& d = GetParam();
    const std::string dir = freshDirectory();
    const Image image = patternImage(19, 7, d.channels, 12, d.bits);
    const std::string input = dir + "/" + d.file;
    // The argument is built before writeFile starts, so a PNG row has already written this same
    // path and read it back; the call then puts the same bytes there again.
    writeFile(input, d.make(image, input));
    // PAM can hold 1, 3 or 4 channels at 8 or 16 bits, so one output format allows an exact
    // comparison for every row.
    ToolRun r = runTool({"convert", input, dir + "/out.pam"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A misleading name must not even cause a warning.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(decodePnm(readFile(dir + "/out.pam")), image);
    // The same through a batch, whose outputs are named after the input.
    r = runTool({"convert", "--to", "sgi", "-o", dir + "/batch", input});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Cuts at the first dot: "photo.png" gives "photo". For "photo" find returns npos, and substr
    // then keeps the whole name.
    const std::string stem = std::string(d.file).substr(0, std::string(d.file).find('.'));
    EXPECT_EQ(decodeSgi(readFile(dir + "/batch/" + stem + ".sgi")).image, image);
}

// The row's name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores. The file could not serve, as several rows share photo.png.
INSTANTIATE_TEST_SUITE_P(Inputs, FormatsByContentTest, ::testing::ValuesIn(DISGUISES),
                         [](const ::testing::TestParamInfo<Disguise>& p) { return std::string(p.param.name); });

// TEST may share this suite name with the TEST_P above because the instantiated tests are
// registered under "Inputs/FormatsByContentTest".
TEST(FormatsByContentTest, UnknownContentIsRefusedByWhatTheNameClaims) {
    const std::string dir = freshDirectory();
    const std::string words = "a note, and no image in it\n";
    const std::vector<uint8_t> text(words.begin(), words.end());
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"notes.txt", "notes.txt: not an image this tool reads (SGI, PNG or PNM)"},
        {"notes", "notes: not an image this tool reads (SGI, PNG or PNM)"},
        // A name that claims a format gets that reader's word on it.
        {"notes.sgi", "notes.sgi: not an SGI image"},
        {"notes.png", "notes.png: not a readable PNG image"},
        {"notes.ppm", "notes.ppm: not a readable PNM image: no PNM signature"},
    };
    // The bytes are the same in each case, so only the name can change the message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(dir + "/" + c.file, text);
        const ToolRun r = runTool({"convert", dir + "/" + c.file, dir + "/out.sgi"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir + "/out.sgi"));
    }
    // The shell takes the tool's path as $0 and the output as $1, which keeps both out of the
    // command text. The pipeline's exit status is that of its last command, the tool. Standard
    // input has no name to claim a format, so the general message is expected.
    const ToolRun r = runProgram({"sh", "-c", "echo hello | \"$0\" convert - \"$1\"", SGITOOL_PATH, dir + "/o.sgi"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("standard input: not an image this tool reads"), std::string::npos) << r.err;
}

TEST(FormatsByContentTest, SgiExtensionsChooseTheChannelsUnlessDepthSays) {
    const std::string dir = freshDirectory();
    const Image rgb = patternImage(11, 5, 3, 2);
    const Image rgba = patternImage(11, 5, 4, 2);
    writeFile(dir + "/rgb.ppm", encodePnm(rgb, '6'));
    writeFile(dir + "/rgba.pam", encodePnm(rgba, '7'));
    struct Case {
        const char* in;
        const char* out;
        std::vector<std::string> options;
        int32_t channels;
        // Points at rgb or rgba above, which outlive the table.
        const Image* source;
    };
    const Case cases[] = {
        {"rgb.ppm", "out.bw", {}, 1, &rgb},
        {"rgb.ppm", "out.rgba", {}, 4, &rgb},
        {"rgba.pam", "out.rgb", {}, 3, &rgba},
        {"rgba.pam", "out.sgi", {}, 4, &rgba},
        {"rgb.ppm", "out.sgi", {}, 3, &rgb},
        {"rgb.ppm", "out.RGBA", {}, 4, &rgb},
        {"rgb.ppm", "out.bw", {"--depth", "24"}, 3, &rgb},
        {"rgba.pam", "out.rgb", {"--depth", "32"}, 4, &rgba},
        // --to names the format; the name still chooses the channels.
        {"rgb.ppm", "out.bw", {"--to", "sgi"}, 1, &rgb},
    };
    // Some output names recur, and each time the expected channel count differs from the one
    // before (out.bw goes 1, 3, 1), so a file left from an earlier case could not pass for a new
    // result.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir + "/" + c.in);
        args.push_back(dir + "/" + c.out);
        const ToolRun r = runTool(args);
        // Stops the test here, since decoding below needs the output to exist.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const SgiFile sgi = decodeSgi(readFile(dir + "/" + c.out));
        EXPECT_EQ(sgi.image, expectedConversion(*c.source, c.channels));
    }
    // --to chooses the format whatever the extension says.
    const ToolRun r = runTool({"convert", "--to", "png", dir + "/rgb.ppm", dir + "/out.sgi"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // out.sgi held an SGI image from the loop; reading it as PNG shows that the content was
    // replaced in the format --to names.
    EXPECT_EQ(readPng(dir + "/out.sgi"), rgb);
}

}  // namespace
