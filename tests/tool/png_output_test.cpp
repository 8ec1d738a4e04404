// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// PNG output: images of several compression strips (about a mebibyte of
// filtered rows each) written by both compressors, from both the filter's
// streamed load and a PAM file's rows, decoded bit-exact by libpng (which
// checks every chunk's CRC and the stream's Adler-32); the file's bytes do
// not depend on how many threads compressed it, and the strips cost next to
// nothing against one stream. (A write that fails midway: failures_test.)

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_images.h"
#include "tool_runner.h"

namespace {

uint32_t big32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The bytes of every IDAT chunk, in order: the zlib stream.
std::vector<uint8_t> zlibStream(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> z;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = big32(&png[at]);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            z.insert(z.end(), png.begin() + static_cast<long>(at + 8),
                     png.begin() + static_cast<long>(at + 8 + length));
        }
        at += 12 + length;
    }
    return z;
}

size_t idatCount(const std::vector<uint8_t>& png) {
    size_t n = 0;
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + big32(&png[at])) {
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) ++n;
    }
    return n;
}

struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t channels;
};

// Rows of every width class: a strip of many rows, rows of a few pixels
// (the context that primes a strip spans many rows), one pixel per row.
const Case CASES[] = {
    {"Rgb", 700, 1300, 3},
    {"Rgba", 509, 1100, 4},
    {"GreyNarrow", 5, 500000, 1},
    {"GreyOneColumn", 1, 999999, 1},
};

class PngOutputTest : public ::testing::TestWithParam<Case> {};

TEST_P(PngOutputTest, ManyStripsDecodeExactlyWithEitherCompressor) {
    const Case& c = GetParam();
    const std::string dir = freshDirectory();
    const Image image = patternImage(c.width, c.height, c.channels, 11);
    writeFile(dir + "/in.pam", encodePnm(image, '7'));
    const bool sgiFits = c.height <= 65535;
    if (sgiFits) writeFile(dir + "/in.sgi", encodeSgiRle(image));
    for (const char* in : {"in.pam", "in.sgi"}) {
        if (!sgiFits && std::string(in) == "in.sgi") continue;
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(in) + (fast ? " --png-fast" : ""));
            std::vector<std::string> args{"convert"};
            if (fast) args.push_back("--png-fast");
            args.push_back(dir + "/" + in);
            args.push_back(dir + "/out.png");
            const ToolRun r = runTool(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::vector<uint8_t> png = readFile(dir + "/out.png");
            EXPECT_GE(idatCount(png), 2u);
            EXPECT_EQ(readPng(dir + "/out.png"), image);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, PngOutputTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(PngOutputBytesTest, TheSameWhateverTheThreads) {
    const std::string dir = freshDirectory();
    const Image image = patternImage(640, 2000, 3, 5);
    writeFile(dir + "/in.sgi", encodeSgiRle(image));
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "--png-fast" : "default");
        std::vector<std::string> single{"convert"};
        if (fast) single.push_back("--png-fast");
        single.push_back(dir + "/in.sgi");
        single.push_back(dir + "/all-cores.png");
        ASSERT_EQ(runTool(single).exitCode, 0);
        const std::vector<uint8_t> reference = readFile(dir + "/all-cores.png");
        for (const char* jobs : {"1", "3"}) {
            const std::string out = dir + "/j" + jobs;
            std::vector<std::string> batch{"convert", "--to", "png", "-o", out, "-j", jobs};
            if (fast) batch.push_back("--png-fast");
            batch.push_back(dir + "/in.sgi");
            const ToolRun r = runTool(batch);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(readFile(out + "/in.png"), reference) << "-j " << jobs;
        }
    }
}

// Each strip starts a new deflate block after a sync flush; primed with the
// input before it, it loses almost nothing against a single stream of the
// same filtered rows.
TEST(PngOutputBytesTest, StripsCostAlmostNothingAgainstOneStream) {
    const std::string dir = freshDirectory();
    const Image image = patternImage(1024, 1500, 3, 9);
    writeFile(dir + "/in.sgi", encodeSgiRle(image));
    ASSERT_EQ(runTool({"convert", dir + "/in.sgi", dir + "/out.png"}).exitCode, 0);
    const std::vector<uint8_t> z = zlibStream(readFile(dir + "/out.png"));

    std::vector<uint8_t> filtered(size_t{1500} * (1024 * 3 + 1));
    uLongf got = filtered.size();
    ASSERT_EQ(uncompress(filtered.data(), &got, z.data(), z.size()), Z_OK);
    ASSERT_EQ(got, filtered.size());

    z_stream s{};
    ASSERT_EQ(deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE), Z_OK);
    std::vector<uint8_t> one(deflateBound(&s, filtered.size()));
    s.next_in = filtered.data();
    s.avail_in = static_cast<uInt>(filtered.size());
    s.next_out = one.data();
    s.avail_out = static_cast<uInt>(one.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    const double serial = static_cast<double>(s.total_out);
    deflateEnd(&s);
    EXPECT_LE(static_cast<double>(z.size()), serial * 1.001) << z.size() << " against " << serial;
}

}  // namespace
