// `sgitool info`: the text lines and the JSON objects, for good files and
// bad: the samples as the file holds them, and, labelled, what the four entry
// points report.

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

// The 8-bit entry points' line of each file.
std::string eightBit(const std::string& file, int bitsPerPixel, const char* compression, uint64_t byteSize) {
    return file + ": to the 8-bit entry points: " + std::to_string(bitsPerPixel) + " bits per pixel, compression \"" +
           compression + "\", byte size " + std::to_string(byteSize) + "\n";
}

const std::string RLE_LINES =
    "rle.sgi: SGI run-length, 640 x 3, 3 channels, 1 byte per sample, 24 bits per pixel, dimension 3, PIXMIN 0, "
    "PIXMAX 255, colour map normal, image name \"\", file size 6407\n" +
    eightBit("rle.sgi", 24, "Run Length", 5760);
// Byte sizes count rows padded to 32 bits: 5 grey pixels take 8 bytes a row.
const std::string RAW_LINES =
    "raw.bw: SGI uncompressed, 5 x 2, 1 channel, 1 byte per sample, 8 bits per pixel, dimension 2, PIXMIN 0, "
    "PIXMAX 255, colour map normal, image name \"\", file size 522\n" +
    eightBit("raw.bw", 8, "None", 16);

TEST_F(InfoTest, TwoLinesPerFileTheFilesSamplesThenTheEightBitDescription) {
    const ToolRun r = runTool({"info", "rle.sgi", "raw.bw", "rgba.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, RLE_LINES + RAW_LINES +
                         "rgba.sgi: SGI uncompressed, 2 x 7, 4 channels, 1 byte per sample, 32 bits per pixel, "
                         "dimension 3, PIXMIN 0, PIXMAX 255, colour map normal, image name \"\", file size 568\n" +
                         eightBit("rgba.sgi", 32, "None", 56));
    EXPECT_EQ(r.err, "");
}

TEST_F(InfoTest, SixteenBitAndGreyAlphaFilesAreDescribedAsTheyHoldTheirSamples) {
    // 640 x 480 RGB at 16 bits: 1,843,200 bytes of samples, which the 8-bit
    // entry points describe as 24 bits per pixel and 921,600 bytes. The
    // header's other fields as written: PIXMIN, PIXMAX, a colour map of 256
    // (its low byte 0), a name, DIMENSION 1 on a one-row image.
    std::vector<uint8_t> rgb16 = sgiHeader(0, 2, 640, 480, 3);
    rgb16.resize(512 + 640 * 480 * 3 * 2, 0x12);
    const std::string name = "sunset \"17\"";
    std::copy(name.begin(), name.end(), rgb16.begin() + 24);
    writeFile(dir + "/rgb16.sgi", rgb16);
    std::vector<uint8_t> ga = sgiHeader(1, 2, 3, 1, 2);
    ga[5] = 1;                                                     // DIMENSION 1
    ga[14] = 0x01;                                                 // PIXMIN 256
    ga[18] = 0x0F;                                                 // PIXMAX 4095
    ga[19] = 0xFF;
    ga[106] = 0x01;                                                // COLORMAP 256
    ga.resize(512 + 16, 0);
    writeFile(dir + "/ga.sgi", ga);
    const ToolRun r = runTool({"info", "rgb16.sgi", "ga.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "rgb16.sgi: SGI uncompressed, 640 x 480, 3 channels, 2 bytes per sample, 48 bits per pixel, dimension 3, "
              "PIXMIN 0, PIXMAX 65535, colour map normal, image name \"sunset \\\"17\\\"\", file size 1843712\n" +
                  eightBit("rgb16.sgi", 24, "None", 921600) +
                  "ga.sgi: SGI run-length, 3 x 1, 2 channels, 2 bytes per sample, 32 bits per pixel, dimension 1, "
                  "PIXMIN 256, PIXMAX 4095, colour map normal, image name \"\", file size 528\n" +
                  eightBit("ga.sgi", 16, "Run Length", 8));

    const ToolRun j = runTool({"info", "--json", "rgb16.sgi"}, dir);
    EXPECT_EQ(j.exitCode, 0);
    EXPECT_EQ(flattenJson(dir, j.out),
              "file=\"rgb16.sgi\" format=142 width=640 height=480 bitsPerPixel=24 byteSize=921600 "
              "compression=\"None\" orientation=4 colourOrder=0 channels=3 bytesPerSample=2 fileBitsPerPixel=48 "
              "storage=\"uncompressed\" dimension=3 pixelMin=0 pixelMax=65535 colourMap=0 colourMapKind=\"normal\" "
              "imageName=\"sunset \\\"17\\\"\" fileSize=1843712\n");
}

TEST_F(InfoTest, JsonUsesTheRecordFieldNamesThenTheFilesAndAnArrayForSeveralFiles) {
    ToolRun r = runTool({"info", "--json", "rle.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(flattenJson(dir, r.out),
              "file=\"rle.sgi\" format=143 width=640 height=3 bitsPerPixel=24 byteSize=5760 "
              "compression=\"Run Length\" orientation=4 colourOrder=0 channels=3 bytesPerSample=1 "
              "fileBitsPerPixel=24 storage=\"run-length\" dimension=3 pixelMin=0 pixelMax=255 colourMap=0 "
              "colourMapKind=\"normal\" imageName=\"\" fileSize=6407\n");

    r = runTool({"info", "--json", "raw.bw", "bad \"name\".sgi", "absent.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.front(), '[');
    EXPECT_EQ(flattenJson(dir, r.out),
              "file=\"raw.bw\" format=142 width=5 height=2 bitsPerPixel=8 byteSize=16 "
              "compression=\"None\" orientation=4 colourOrder=0 channels=1 bytesPerSample=1 fileBitsPerPixel=8 "
              "storage=\"uncompressed\" dimension=2 pixelMin=0 pixelMax=255 colourMap=0 colourMapKind=\"normal\" "
              "imageName=\"\" fileSize=522\n"
              "file=\"bad \\\"name\\\".sgi\" error={\"message\": \"not an SGI image\", \"status\": -9}\n"
              "file=\"absent.sgi\" error={\"message\": \"cannot open: No such file or directory\", \"status\": -10}\n");
    // The failures are also told on stderr, for people.
    EXPECT_NE(r.err.find("bad \"name\".sgi: not an SGI image"), std::string::npos);
}

TEST_F(InfoTest, FailuresAreReportedPerFileAndTheGoodOnesStillDescribed) {
    writeFile(dir + "/short.sgi", std::vector<uint8_t>(511, 0));
    const ToolRun r = runTool({"info", "short.sgi", "raw.bw", "absent.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, RAW_LINES);
    EXPECT_EQ(r.err,
              "sgitool: short.sgi: not an SGI image (shorter than the 512-byte header)\n"
              "sgitool: absent.sgi: cannot open: No such file or directory\n");
}

// The header alone is described: a file whose pixels are missing, or whose
// channels the tool cannot convert, still gets its lines.
TEST_F(InfoTest, DescribesFromTheHeaderAlone) {
    writeFile(dir + "/huge.sgi", sgiHeader(1, 1, 65535, 65535, 4));
    writeFile(dir + "/five.sgi", sgiHeader(0, 2, 3, 3, 5));
    const ToolRun r = runTool({"info", "huge.sgi", "five.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "huge.sgi: SGI run-length, 65535 x 65535, 4 channels, 1 byte per sample, 32 bits per pixel, "
              "dimension 3, PIXMIN 0, PIXMAX 255, colour map normal, image name \"\", file size 512\n" +
                  eightBit("huge.sgi", 32, "Run Length", 17179344900) +
                  "five.sgi: SGI uncompressed, 3 x 3, 5 channels, 2 bytes per sample, 80 bits per pixel, "
                  "dimension 3, PIXMIN 0, PIXMAX 65535, colour map normal, image name \"\", file size 512\n" +
                  eightBit("five.sgi", 40, "None", 48));
}

}  // namespace
