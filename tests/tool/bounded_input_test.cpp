// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Inputs that never end, and inputs that shrink while they are read.
//
// A device or a pipe is read no further than the image needs: info and check
// stop after the header of something that is not an SGI image, the
// temporary copy of a piped SGI or PNM input holds the header, the tables
// and the rows (or the raster) and nothing after them, and never more than
// --max-spool. Every case runs under a file-size limit, so that a tool that
// copied on and on would fail at once instead of filling the disk, and under
// a timeout, so that one that read on and on would fail instead of hanging.
//
// A file cut short while the tool reads it (another program truncates it)
// is "file is truncated", exit 1, no output. The cut comes from a library
// preloaded into the tool (support/shrinking_input_preload.cpp) right after
// the tool has mapped the file or made its first read of the pixels, and
// each case checks that the cut was made.
//
// Every case: the exit code, the message naming the file or the stream, the
// output absent, intact or equal to the image, and no temporary file left in
// the output's folder or in $TMPDIR.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "test_images.h"
#include "tool_runner.h"

namespace {

const std::vector<uint8_t> KEEP{'k', 'e', 'e', 'p'};

const Image& picture() {
    static const Image image = patternImage(64, 48, 3, 7);
    return image;
}
// Large enough that its pixels span many pages and, read, more than one
// block of a mebibyte.
const Image& largePicture() {
    static const Image image = patternImage(600, 600, 3, 11);
    return image;
}
const Image& mediumPicture(int32_t bits) {
    static const Image eight = patternImage(256, 256, 3, 13, 8);
    static const Image sixteen = patternImage(256, 256, 3, 13, 16);
    return bits == 16 ? sixteen : eight;
}

// A run-length file whose first table entry names a row 4 GiB away.
std::vector<uint8_t> farRowFile() {
    std::vector<uint8_t> b = encodeSgiRle(picture());
    setBig32(b, 512, 0xFFFFFF00u);
    return b;
}

void writeFixtures(const std::string& dir) {
    writeFile(dir + "/small.sgi", encodeSgiRle(picture()));
    writeFile(dir + "/small-raw.sgi", encodeSgiRaw(picture()));
    writeFile(dir + "/small.ppm", encodePnm(picture(), '6'));
    writeFile(dir + "/small-plain.ppm", encodePlainPnm(picture()));
    writeFile(dir + "/far.sgi", farRowFile());
    writeFile(dir + "/cut.ppm", encodePnm(mediumPicture(8), '6'));
    writeFile(dir + "/cut16.ppm", encodePnm(mediumPicture(16), '6'));
    writeFile(dir + "/large.ppm", encodePnm(largePicture(), '6'));
}

enum class Output {
    None,    // the command writes no file
    Absent,  // the conversion failed: no output
    Intact,  // the conversion failed over an existing output, which keeps its bytes
    Image,   // the conversion succeeded: the output holds the picture
};

enum class Cut {
    None,
    AfterMapping,
    AfterFirstRead,  // the file is never mapped, so that it is read
};

struct FaultCase {
    const char* name;
    const char* command;  // shell text in the case's folder; T runs the tool
    int exitCode;
    const char* message;  // in what the tool printed (findings go to stdout)
    const char* output = "";
    Output expect = Output::None;
    Cut cut = Cut::None;
    const char* cutFile = "";
    int64_t keep = 0;     // bytes the cut file keeps; below 0, counted from its end
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase CASES[] = {
    // Devices and pipes that never end.
    {"InfoOfDevZero", "T info /dev/zero", 1, "sgitool: /dev/zero: not an SGI image"},
    {"InfoJsonOfDevZero", "T info --json /dev/zero", 1, "\"file\": \"/dev/zero\", \"fileSize\": 512"},
    {"CheckOfDevZero", "T check /dev/zero", 1, "/dev/zero: damage: MAGIC is 0"},
    {"InfoOfEndlessStandardInput", "T info - </dev/zero", 1, "sgitool: -: not an SGI image"},
    {"CheckOfEndlessStandardInput", "T check - </dev/zero", 1, "-: damage: MAGIC is 0"},
    {"InfoTablesOfAnImageAndZeros", "(cat small.sgi; cat /dev/zero) | T info --tables -", 0,
     // The header and the tables: 512 + 2 x 4 x 3 x 48 bytes read.
     "-: 64 x 48 RGB, 8 bits per sample, run-length, 1664 bytes"},
    {"CheckOfAnImageAndZeros", "(cat small.sgi; cat /dev/zero) | T check -", 0, "-: clean"},
    {"RunLengthSgiAndZerosToPng", "(cat small.sgi; cat /dev/zero) | T convert - out.png", 0, "", "out.png",
     Output::Image},
    {"UncompressedSgiAndZerosToPpm", "(cat small-raw.sgi; cat /dev/zero) | T convert - out.ppm", 0, "",
     "out.ppm", Output::Image},
    {"PpmAndZerosToSgi", "(cat small.ppm; cat /dev/zero) | T convert - out.sgi", 0, "", "out.sgi",
     Output::Image},
    {"PlainPpmAndZerosToSgi", "(cat small-plain.ppm; cat /dev/zero) | T convert - out.sgi", 0, "", "out.sgi",
     Output::Image},
    // What a stream may put in the temporary file: --max-spool, 1G unless set.
    {"RowFourGibibytesAwayPastTheDefaultLimit", "(cat far.sgi; cat /dev/zero) | T convert - out.png", 1,
     "sgitool: standard input: the image needs 4294967106 bytes held in a temporary file, more than the "
     "limit of 1073741824 (--max-spool)",
     "out.png", Output::Absent},
    {"CheckOfARowPastTheLimit", "(cat far.sgi; cat /dev/zero) | T check --max-spool 1M -", 1,
     "sgitool: -: the image needs 4294967106 bytes held in a temporary file, more than the limit of 1048576 "
     "(--max-spool)"},
    {"LimitSetByTheOption", "cat small.sgi | T convert --max-spool 4K - out.png", 1,
     "sgitool: standard input: the image needs 11168 bytes held in a temporary file, more than the limit of "
     "4096 (--max-spool)",
     "out.png", Output::Intact},
    {"PnmRasterPastTheLimit", "(printf 'P6 60000 60000 255\\n'; cat /dev/zero) | T convert - out.sgi", 1,
     "sgitool: standard input: the image needs 10800000000 bytes held in a temporary file",
     "out.sgi", Output::Absent},
    {"PlainPnmRasterPastTheLimit", "(printf 'P3 600 600 255\\n'; cat /dev/zero) | T convert --max-spool 1M - out.sgi",
     1, "sgitool: standard input: the image needs 1080000 bytes held in a temporary file", "out.sgi",
     Output::Absent},
    // Files cut short while they are read.
    {"MappedPpmCutToRunLengthSgi", "T convert cut.ppm out.sgi", 1, "sgitool: cut.ppm: file is truncated",
     "out.sgi", Output::Absent, Cut::AfterMapping, "cut.ppm", 65536},
    {"MappedPpmCutOverAnExistingSgi", "T convert --raw cut.ppm out.sgi", 1, "sgitool: cut.ppm: file is truncated",
     "out.sgi", Output::Intact, Cut::AfterMapping, "cut.ppm", 100000},
    {"MappedPpmCutToPng", "T convert cut.ppm out.png", 1, "sgitool: cut.ppm: file is truncated", "out.png",
     Output::Absent, Cut::AfterMapping, "cut.ppm", 4096},
    {"Mapped16BitPpmCutToSgi", "T convert cut16.ppm out.sgi", 1, "sgitool: cut16.ppm: file is truncated",
     "out.sgi", Output::Absent, Cut::AfterMapping, "cut16.ppm", 200000},
    // Within the last page nothing faults: the bytes past the new end read
    // as zeros, and only the file's size tells.
    {"MappedPpmCutWithinItsLastPage", "T convert cut.ppm out.sgi", 1, "sgitool: cut.ppm: file is truncated",
     "out.sgi", Output::Absent, Cut::AfterMapping, "cut.ppm", -10},
};

// Where a file cannot be mapped it is read, a block at a time; cut after its
// first block, the next one comes back short.
const FaultCase READ_CUT{"ReadPpmCutAfterItsFirstBlock", "T convert --raw large.ppm out.sgi", 1,
                         "sgitool: large.ppm: file is truncated", "out.sgi", Output::Absent, Cut::AfterFirstRead,
                         "large.ppm", 500000};

std::string commandFor(const FaultCase& c, const std::string& dir, int64_t keep) {
    std::string env;
    if (c.cut != Cut::None) {
        // The first read of the pixels, which end the file (large.ppm, the
        // one file cut after a read).
        const size_t size = readFile(dir + "/" + c.cutFile).size();
        const int64_t pixelsAt = static_cast<int64_t>(size - largePicture().pixels.size());
        env = "LD_PRELOAD='" + std::string(SGI_SHRINKING_INPUT_PRELOAD) + "' SGI_TEST_SHRINK_FILE='" + dir + "/" +
              c.cutFile + "' SGI_TEST_SHRINK_TO=" + std::to_string(keep) + " SGI_TEST_SHRINK_AT=" +
              (c.cut == Cut::AfterMapping ? std::string("map") : std::to_string(pixelsAt) + " SGI_TEST_SHRINK_NO_MAP=1");
    }
    // The preloaded library comes before the sanitizers' runtime, which
    // would otherwise refuse to start.
    return "set -e; S=\"$0\"; cd \"$1\"; ulimit -f 20480; mkdir tmp; export TMPDIR=\"$PWD/tmp\"; "
           "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"; "
           "T() { timeout -s KILL 60 env " + env + " \"$S\" \"$@\"; }; " + c.command;
}

void runCase(const FaultCase& c) {
    const std::string dir = freshDirectory();
    writeFixtures(dir);
    const std::string output = *c.output != 0 ? dir + "/" + c.output : "";
    if (c.expect == Output::Intact) writeFile(output, KEEP);
    int64_t keep = c.keep;
    if (c.keep < 0) keep += static_cast<int64_t>(readFile(dir + "/" + c.cutFile).size());

    const ToolRun r = runProgram({"sh", "-c", commandFor(c, dir, keep), SGITOOL_PATH, dir});
    const std::string printed = r.err + r.out;
    EXPECT_EQ(r.exitCode, c.exitCode) << printed;
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;

    if (c.cut != Cut::None) {
        EXPECT_NE(r.err.find("shrink hook: cut " + dir + "/" + c.cutFile + " to " + std::to_string(keep) + " bytes"),
                  std::string::npos)
            << "the cut was not made: " << r.err;
        EXPECT_EQ(static_cast<int64_t>(readFile(dir + "/" + c.cutFile).size()), keep);
    }

    switch (c.expect) {
        case Output::None:
            break;
        case Output::Absent:
            EXPECT_FALSE(fileExists(output));
            break;
        case Output::Intact:
            ASSERT_TRUE(fileExists(output));
            EXPECT_EQ(readFile(output), KEEP);
            break;
        case Output::Image: {
            ASSERT_TRUE(fileExists(output)) << printed;
            const std::string out = c.output;
            const Image got = out.ends_with(".png")   ? readPng(output)
                              : out.ends_with(".ppm") ? decodePnm(readFile(output))
                                                      : decodeSgi(readFile(output)).image;
            EXPECT_TRUE(got == picture()) << "the output is not the picture";
            break;
        }
    }
    for (const std::string& name : listDirectory(dir)) {
        EXPECT_EQ(name.rfind(".sgitool-", 0), std::string::npos) << "temporary left: " << name;
    }
    EXPECT_TRUE(listDirectory(dir + "/tmp").empty()) << "left in TMPDIR: " << listDirectory(dir + "/tmp").front();
}

class BoundedInputTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BoundedInputTest, RefusedOrConvertedAndNothingLeft) { runCase(GetParam()); }

TEST(BoundedInputReadTest, FileReadInsteadOfMappedIsCutShortToo) { runCase(READ_CUT); }

INSTANTIATE_TEST_SUITE_P(Faults, BoundedInputTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

}  // namespace
