// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `sgitool info`: the text line and the JSON records (always an array with
// --json, one record a line with --json-lines), for good files and bad; the
// offset tables with --tables.

#include <gtest/gtest.h>

#include <string>

#include "test_images.h"
#include "tool_runner.h"

namespace {

std::string sizeOf(const std::string& path) { return std::to_string(readFile(path).size()); }

class InfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = freshDirectory();
        writeFile(dir + "/rle.sgi", encodeSgiRle(patternImage(640, 3, 3)));
        writeFile(dir + "/raw.bw", encodeSgiRaw(patternImage(5, 2, 1)));
        // A name, a colour-map kind and a sample range other than the full one.
        std::vector<uint8_t> rgba = encodeSgiRaw(patternImage(2, 7, 4));
        const std::string name = "sunset \"over\" the bay";
        std::copy(name.begin(), name.end(), rgba.begin() + 24);
        setBig32(rgba, 12, 3);    // PIXMIN
        setBig32(rgba, 16, 250);  // PIXMAX
        setBig32(rgba, 104, 1);   // COLORMAP: dithered
        writeFile(dir + "/rgba.sgi", rgba);
        writeFile(dir + "/bad \"name\".sgi", std::vector<uint8_t>(600, 'x'));
    }
    std::string dir;
};

TEST_F(InfoTest, OneLinePerFileThatReadsNaturally) {
    const ToolRun r = runTool({"info", "rle.sgi", "raw.bw", "rgba.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "rle.sgi: 640 x 3 RGB, 8 bits per sample, run-length, " + sizeOf(dir + "/rle.sgi") + " bytes\n"
              "raw.bw: 5 x 2 grey, 8 bits per sample, uncompressed, 522 bytes\n"
              "rgba.sgi: 2 x 7 RGBA, 8 bits per sample, uncompressed, 568 bytes, named \"sunset \\\"over\\\" the bay\", "
              "colour map 1 (dithered), samples 3 to 250\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(InfoTest, JsonIsAlwaysAnArrayOfVersionedRecords) {
    ToolRun r = runTool({"info", "--json", "rgba.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    const std::string rgba =
        "{\"schema\": 1, \"file\": \"rgba.sgi\", \"fileSize\": 568, \"storage\": \"verbatim\", \"width\": 2, "
        "\"height\": 7, \"channels\": 4, \"bytesPerSample\": 1, \"bitsPerPixel\": 32, \"dimension\": 3, "
        "\"pixmin\": 3, \"pixmax\": 250, \"colormap\": 1, \"colormapKind\": \"dithered\", "
        "\"imageName\": \"sunset \\\"over\\\" the bay\", \"fltInfo\": {\"format\": 142, \"width\": 2, "
        "\"height\": 7, \"bitsPerPixel\": 32, \"byteSize\": 56, \"compression\": \"None\", \"orientation\": 4, "
        "\"colourOrder\": 0}}";
    EXPECT_EQ(r.out, "[\n  " + rgba + "\n]\n");

    r = runTool({"info", "--json-lines", "rgba.sgi", "rgba.sgi"}, dir);
    EXPECT_EQ(r.out, rgba + "\n" + rgba + "\n");
}

// A file that cannot be described gets a record with the status, its
// constant's name and meaning, and the tool's words, which say which header
// field the filter refused.
TEST_F(InfoTest, FailuresCarryTheStatusAndItsMeaningAndTheGoodFilesAreStillDescribed) {
    std::vector<uint8_t> colormap = encodeSgiRaw(patternImage(5, 2, 1));
    setBig32(colormap, 104, 4);
    writeFile(dir + "/colormap.sgi", colormap);
    writeFile(dir + "/short.sgi", std::vector<uint8_t>(511, 0));
    ToolRun r = runTool({"info", "short.sgi", "raw.bw", "colormap.sgi", "bad \"name\".sgi", "absent.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "raw.bw: 5 x 2 grey, 8 bits per sample, uncompressed, 522 bytes\n");
    EXPECT_EQ(r.err,
              "sgitool: short.sgi: not an SGI image (shorter than the 512-byte header)\n"
              "sgitool: colormap.sgi: not an SGI image: COLORMAP is 4 (0 to 3)\n"
              "sgitool: 'bad \"name\".sgi': not an SGI image: MAGIC is 30840 (474)\n"
              "sgitool: absent.sgi: cannot open: No such file or directory\n");

    r = runTool({"info", "--json-lines", "short.sgi", "colormap.sgi", "absent.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "{\"schema\": 1, \"file\": \"short.sgi\", \"fileSize\": 511, \"error\": {\"status\": 0, \"name\": "
              "\"FLT_NO_HEADER\", \"meaning\": \"fewer than 512 header bytes could be read\", \"message\": \"not an "
              "SGI image (shorter than the 512-byte header)\"}}\n"
              "{\"schema\": 1, \"file\": \"colormap.sgi\", \"fileSize\": 522, \"error\": {\"status\": -9, \"name\": "
              "\"FLT_BAD_HEADER\", \"meaning\": \"the header fails the SGI checks\", \"message\": \"not an SGI "
              "image: COLORMAP is 4 (0 to 3)\"}}\n"
              "{\"schema\": 1, \"file\": \"absent.sgi\", \"error\": {\"status\": -10, \"name\": \"FLT_OPEN_FAILED\", "
              "\"meaning\": \"the file could not be opened for reading\", \"message\": \"cannot open: No such file "
              "or directory\"}}\n");
}

// Each refused field is named in its own words, and a header with several
// faults is refused for the first of them in the filter's order.
TEST_F(InfoTest, RefusalNamesTheFirstFaultyFieldInTheFilterOrder) {
    struct Case {
        const char* file;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // set in a valid 5 x 2 grey file
        const char* why;
    };
    const std::vector<Case> cases = {
        {"storage.sgi", {{2, 2}}, "STORAGE is 2 (0 or 1)"},
        {"bpc.sgi", {{3, 3}}, "BPC is 3 (1 or 2)"},
        {"dimension.sgi", {{5, 4}}, "DIMENSION is 4 (1, 2 or 3)"},
        {"storage-and-colormap.sgi", {{2, 7}, {107, 9}}, "STORAGE is 7 (0 or 1)"},
        {"bpc-and-dimension.sgi", {{3, 0}, {5, 0}}, "BPC is 0 (1 or 2)"},
        {"dimension-and-colormap.sgi", {{5, 9}, {107, 4}}, "DIMENSION is 9 (1, 2 or 3)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = encodeSgiRaw(patternImage(5, 2, 1));
        for (const auto& [at, value] : c.bytes) file[at] = value;
        writeFile(dir + "/" + c.file, file);
        const ToolRun r = runTool({"info", c.file}, dir);
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_EQ(r.err, std::string("sgitool: ") + c.file + ": not an SGI image: " + c.why + "\n") << c.file;
    }
}

// JSON text keeps a name's well-formed UTF-8 as it is and writes every other
// byte as the escape U+DC80 + (byte - 0x80), as the kernel's names carry it:
// a stray continuation byte, an overlong form, an encoded surrogate, a lead
// byte beyond U+10FFFF, a sequence cut short.
TEST_F(InfoTest, JsonNamesKeepUtf8AndEscapeEveryOtherByte) {
    struct Case {
        std::string name;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"caf\xc3\xa9.sgi", "caf\xc3\xa9.sgi"},
        {"\xf0\x9f\x96\xbc.sgi", "\xf0\x9f\x96\xbc.sgi"},
        {"a\x80.sgi", "a\\udc80.sgi"},
        {"\xc0\xaf.sgi", "\\udcc0\\udcaf.sgi"},
        {"\xed\xa0\x80.sgi", "\\udced\\udca0\\udc80.sgi"},
        {"\xf5\x80\x80\x80.sgi", "\\udcf5\\udc80\\udc80\\udc80.sgi"},
        {"cut\xe2\x82", "cut\\udce2\\udc82"},
    };
    for (const Case& c : cases) {
        const ToolRun r = runTool({"info", "--json-lines", c.name}, dir);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out.rfind("{\"schema\": 1, \"file\": \"" + c.json + "\", \"error\"", 0), 0u) << r.out;
    }
}

// The header alone is described: a file whose pixels are missing, or whose
// depth the tool cannot convert, still gets its line.
TEST_F(InfoTest, DescribesFromTheHeaderAlone) {
    writeFile(dir + "/huge.sgi", sgiHeader(1, 1, 65535, 65535, 4));
    std::vector<uint8_t> ga = sgiHeader(0, 2, 3, 3, 2);
    setBig32(ga, 16, 65535);
    writeFile(dir + "/ga.sgi", ga);
    ToolRun r = runTool({"info", "huge.sgi", "ga.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "huge.sgi: 65535 x 65535 RGBA, 8 bits per sample, run-length, 512 bytes\n"
              "ga.sgi: 3 x 3 grey and alpha, 16 bits per sample, uncompressed, 512 bytes\n");
    // The file's own bits per pixel beside the filter's 8-bit description.
    r = runTool({"info", "--json", "ga.sgi"}, dir);
    EXPECT_NE(r.out.find("\"bytesPerSample\": 2, \"bitsPerPixel\": 32,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"fltInfo\": {\"format\": 142, \"width\": 3, \"height\": 3, \"bitsPerPixel\": 16,"),
              std::string::npos) << r.out;
}

TEST_F(InfoTest, TablesListEachRowsStartAndLength) {
    writeFile(dir + "/two.sgi", sgiRleFromRows(4, 2, 1, {{0x04, 7, 0}, {0x84, 1, 2, 3, 4, 0}}));
    std::vector<uint8_t> cut = sgiRleFromRows(4, 2, 1, {{0x04, 7, 0}, {0x84, 1, 2, 3, 4, 0}});
    cut.resize(512 + 4 + 8);  // both start entries, the first length entry
    writeFile(dir + "/cut.sgi", cut);
    ToolRun r = runTool({"info", "--tables", "two.sgi", "raw.bw", "cut.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "two.sgi: 4 x 2 grey, 8 bits per sample, run-length, 537 bytes\n"
              "  channel 0 row 0: start 528, length 3\n"
              "  channel 0 row 1: start 531, length 6\n"
              "raw.bw: 5 x 2 grey, 8 bits per sample, uncompressed, 522 bytes\n"
              "  no offset tables: the rows are stored uncompressed\n"
              "cut.sgi: 4 x 2 grey, 8 bits per sample, run-length, 524 bytes\n"
              "  channel 0 row 0: start 528, length 3\n"
              "  the file ends after 1 of the tables' 2 entries\n");
    r = runTool({"info", "--json", "--tables", "two.sgi"}, dir);
    EXPECT_NE(r.out.find(", \"tables\": {\"entries\": 2, \"start\": [528, 531], \"length\": [3, 6]}}"),
              std::string::npos) << r.out;
}

}  // namespace
