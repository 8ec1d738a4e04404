// `sgitool info`: the text line and the JSON objects, for good files and bad.

#include <gtest/gtest.h>

#include <string>

#include "test_images.h"
#include "tool_runner.h"

namespace {

// Parses `json` with Python's json module and prints one line per object:
// the keys in order with their values, so a test can compare plain text.
std::string flattenJson(const std::string& dir, const std::string& json) {
    writeFile(dir + "/out.json", std::vector<uint8_t>(json.begin(), json.end()));
    const ToolRun r = runProgram(
        {"python3", "-c",
         "import json,sys\n"
         "d = json.load(open(sys.argv[1]))\n"
         "for o in (d if isinstance(d, list) else [d]):\n"
         "    print(' '.join('%s=%s' % (k, json.dumps(v, sort_keys=True)) for k, v in o.items()))\n",
         dir + "/out.json"});
    EXPECT_EQ(r.exitCode, 0) << "JSON does not parse: " << r.err << "\n" << json;
    return r.out;
}

class InfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = freshDirectory();
        writeFile(dir + "/rle.sgi", encodeSgiRle(patternImage(640, 3, 3)));
        writeFile(dir + "/raw.bw", encodeSgiRaw(patternImage(5, 2, 1)));
        writeFile(dir + "/rgba.sgi", encodeSgiRaw(patternImage(2, 7, 4)));
        writeFile(dir + "/bad \"name\".sgi", std::vector<uint8_t>(600, 'x'));
    }
    std::string dir;
};

TEST_F(InfoTest, OneLinePerFileWithFormatSizeDepthCompressionAndByteSize) {
    const ToolRun r = runTool({"info", "rle.sgi", "raw.bw", "rgba.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Byte sizes count rows padded to 32 bits: 5 grey pixels take 8 bytes a row.
    EXPECT_EQ(r.out,
              "rle.sgi: SGI run-length, 640 x 3, 24 bits per pixel, compression \"Run Length\", byte size 5760\n"
              "raw.bw: SGI uncompressed, 5 x 2, 8 bits per pixel, compression \"None\", byte size 16\n"
              "rgba.sgi: SGI uncompressed, 2 x 7, 32 bits per pixel, compression \"None\", byte size 56\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(InfoTest, JsonUsesTheRecordFieldNamesAndAnArrayForSeveralFiles) {
    ToolRun r = runTool({"info", "--json", "rle.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(flattenJson(dir, r.out),
              "file=\"rle.sgi\" format=143 width=640 height=3 bitsPerPixel=24 byteSize=5760 "
              "compression=\"Run Length\" orientation=4 colourOrder=0\n");

    r = runTool({"info", "--json", "raw.bw", "bad \"name\".sgi", "absent.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.front(), '[');
    EXPECT_EQ(flattenJson(dir, r.out),
              "file=\"raw.bw\" format=142 width=5 height=2 bitsPerPixel=8 byteSize=16 "
              "compression=\"None\" orientation=4 colourOrder=0\n"
              "file=\"bad \\\"name\\\".sgi\" error={\"message\": \"not an SGI image\", \"status\": -9}\n"
              "file=\"absent.sgi\" error={\"message\": \"cannot open: No such file or directory\", \"status\": -10}\n");
    // The failures are also told on stderr, for people.
    EXPECT_NE(r.err.find("bad \"name\".sgi: not an SGI image"), std::string::npos);
}

TEST_F(InfoTest, FailuresAreReportedPerFileAndTheGoodOnesStillDescribed) {
    writeFile(dir + "/short.sgi", std::vector<uint8_t>(511, 0));
    const ToolRun r = runTool({"info", "short.sgi", "raw.bw", "absent.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "raw.bw: SGI uncompressed, 5 x 2, 8 bits per pixel, compression \"None\", byte size 16\n");
    EXPECT_EQ(r.err,
              "sgitool: short.sgi: not an SGI image (shorter than the 512-byte header)\n"
              "sgitool: absent.sgi: cannot open: No such file or directory\n");
}

// The header alone is described: a file whose pixels are missing, or whose
// depth the tool cannot convert, still gets its line.
TEST_F(InfoTest, DescribesFromTheHeaderAlone) {
    writeFile(dir + "/huge.sgi", sgiHeader(1, 1, 65535, 65535, 4));
    writeFile(dir + "/ga.sgi", sgiHeader(0, 2, 3, 3, 2));
    const ToolRun r = runTool({"info", "huge.sgi", "ga.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "huge.sgi: SGI run-length, 65535 x 65535, 32 bits per pixel, compression \"Run Length\", "
              "byte size 17179344900\n"
              "ga.sgi: SGI uncompressed, 3 x 3, 16 bits per pixel, compression \"None\", byte size 24\n");
}

}  // namespace
