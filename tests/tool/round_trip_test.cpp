// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Every input kind through SGI at both sample sizes and every channel
// count, both storages, and back: the SGI file is read by the tests' own
// decoder (so a row flip, a byte swap or a channel swap that the tool made
// on both ways would still show), then converted back to PNG and PAM by the
// tool and compared sample for sample. Nothing is narrowed or widened unless
// asked.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "test_images.h"
#include "tool_runner.h"

namespace {

// The kinds the tool reads, with the channel counts each can hold.
struct Kind {
    const char* name;
    const char* extension;
    bool holds[5];  // by channel count
};

const Kind KINDS[] = {
    {"Png", "png", {false, true, true, true, true}},  {"Pam", "pam", {false, true, true, true, true}},
    {"Pgm", "pgm", {false, true, false, false, false}}, {"Ppm", "ppm", {false, false, false, true, false}},
    {"SgiRle", "sgi", {false, true, true, true, true}}, {"SgiRaw", "rgb", {false, true, true, true, true}},
};

void writeInput(const Kind& kind, const Image& image, const std::string& path) {
    const std::string ext = kind.extension;
    if (ext == "png") {
        writePng(path, image);
    } else if (ext == "sgi") {
        writeFile(path, encodeSgiRle(image));
    } else if (ext == "rgb") {
        writeFile(path, encodeSgiRaw(image));
    } else {
        writeFile(path, encodePnm(image, ext == "pgm" ? '5' : ext == "ppm" ? '6' : '7'));
    }
}

using Param = std::tuple<Kind, int32_t /*bits*/, int32_t /*channels*/, bool /*raw*/>;

class RoundTripTest : public ::testing::TestWithParam<Param> {};

TEST_P(RoundTripTest, SgiKeepsEverySampleAndConvertsBackUnchanged) {
    const auto& [kind, bits, channels, raw] = GetParam();
    // Sizes around the row limits too: long rows, one column, one row.
    static const int32_t SIZES[4][2] = {{37, 23}, {300, 4}, {1, 6}, {50, 1}};
    const int32_t* size = SIZES[(channels + bits / 8 + (raw ? 1 : 0)) % 4];
    const std::string dir = freshDirectory();
    const Image image = patternImage(size[0], size[1], channels, 7, bits);
    const std::string source = dir + "/in." + kind.extension;
    writeInput(kind, image, source);

    std::vector<std::string> args{"convert"};
    if (raw) args.push_back("--raw");
    args.push_back(source);
    args.push_back(dir + "/out.sgi");
    const ToolRun toSgi = runTool(args);
    ASSERT_EQ(toSgi.exitCode, 0) << toSgi.err;
    EXPECT_EQ(toSgi.err, "");

    const SgiFile sgi = decodeSgi(readFile(dir + "/out.sgi"));
    EXPECT_EQ(sgi.storage, raw ? 0 : 1);
    EXPECT_EQ(sgi.bpc, bits / 8);
    EXPECT_EQ(sgi.dimension, channels == 1 ? 2 : 3);
    EXPECT_EQ(sgi.image, image);

    const ToolRun info = runTool({"info", dir + "/out.sgi"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    static const char* const WORDS[] = {"", " grey", " grey and alpha", " RGB", " RGBA"};
    EXPECT_NE(info.out.find(std::to_string(size[0]) + " x " + std::to_string(size[1]) + WORDS[channels] + ", " +
                            std::to_string(bits) + " bits per sample, " + (raw ? "uncompressed" : "run-length")),
              std::string::npos) << info.out;
    // Every file the tool writes reads back as written, with nothing unusual in it.
    const ToolRun check = runTool({"check", dir + "/out.sgi"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, dir + "/out.sgi: clean\n");

    for (const char* back : {"back.png", "back.pam"}) {
        const ToolRun r = runTool({"convert", dir + "/out.sgi", dir + "/" + back});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image got = std::string(back) == "back.png" ? readPng(dir + "/" + back)
                                                          : decodePnm(readFile(dir + "/" + back));
        EXPECT_EQ(got, image) << back;
    }
}

// Every kind × 8/16 bits × the channel counts it holds × both storages.
std::vector<Param> allCases() {
    std::vector<Param> cases;
    for (const Kind& kind : KINDS)
        for (int32_t bits : {8, 16})
            for (int32_t channels = 1; channels <= 4; ++channels)
                for (bool raw : {false, true})
                    if (kind.holds[channels]) cases.emplace_back(kind, bits, channels, raw);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, RoundTripTest, ::testing::ValuesIn(allCases()),
    [](const ::testing::TestParamInfo<Param>& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::to_string(std::get<1>(p.param)) + "Bit_" +
               std::to_string(std::get<2>(p.param)) + "Channels" + (std::get<3>(p.param) ? "_Raw" : "_Rle");
    });

// The header a PNM output begins with: the tests' reader takes P5, P6 and P7
// alike, so the kind is checked here.
std::string headerOf(const std::string& path, size_t n) {
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.begin() + static_cast<long>(std::min(n, bytes.size())));
}

// PGM and PPM outputs convert to their one layout whatever the SGI holds.
TEST(RoundTripTest, PgmAndPpmOutputsConvertTheChannels) {
    const std::string dir = freshDirectory();
    // At 8 and at 16 bits alike, MAXVAL following the sample size.
    struct Depth {
        int32_t bits;
        uint32_t seed;
        const char* suffix;
        const char* maxval;
    };
    for (const Depth d : {Depth{8, 3, "", "255"}, Depth{16, 5, "16", "65535"}}) {
        SCOPED_TRACE(d.bits);
        const std::string in = dir + "/in" + d.suffix + ".sgi", out = dir + "/out" + d.suffix;
        const Image image = patternImage(19, 11, 4, d.seed, d.bits);
        writeFile(in, encodeSgiRle(image));
        ASSERT_EQ(runTool({"convert", in, out + ".pgm"}).exitCode, 0);
        ASSERT_EQ(runTool({"convert", in, out + ".ppm"}).exitCode, 0);
        EXPECT_EQ(decodePnm(readFile(out + ".pgm")), expectedConversion(image, 1));
        EXPECT_EQ(decodePnm(readFile(out + ".ppm")), expectedConversion(image, 3));
        const std::string pgm = std::string("P5\n19 11\n") + d.maxval + "\n";
        const std::string ppm = std::string("P6\n19 11\n") + d.maxval + "\n";
        EXPECT_EQ(headerOf(out + ".pgm", pgm.size()), pgm);
        EXPECT_EQ(headerOf(out + ".ppm", ppm.size()), ppm);
    }
    ASSERT_EQ(runTool({"convert", dir + "/in.sgi", dir + "/out.pam"}).exitCode, 0);
    EXPECT_EQ(headerOf(dir + "/out.pam", 67),
              "P7\nWIDTH 19\nHEIGHT 11\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");

    const Image grey = patternImage(19, 11, 1, 4);
    writeFile(dir + "/grey.bw", encodeSgiRaw(grey));
    ASSERT_EQ(runTool({"convert", dir + "/grey.bw", dir + "/grey.ppm"}).exitCode, 0);
    EXPECT_EQ(decodePnm(readFile(dir + "/grey.ppm")), expectedConversion(grey, 3));

    // Grey with alpha is grey to .pnm.
    const Image greyAlpha16 = patternImage(19, 11, 2, 6, 16);
    writeFile(dir + "/ga16.sgi", encodeSgiRaw(greyAlpha16));
    ASSERT_EQ(runTool({"convert", dir + "/ga16.sgi", dir + "/ga16.pnm"}).exitCode, 0);
    EXPECT_EQ(decodePnm(readFile(dir + "/ga16.pnm")), expectedConversion(greyAlpha16, 1));
}

// PNM of any MAXVAL arrives scaled exactly to 8 bits (MAXVAL up to 255) or
// 16 bits (above), rounded; --bits 8 narrows by (v + 128) / 257 and --bits
// 16 widens by v × 257, from any input.
TEST(RoundTripTest, OtherMaxvalsScaleExactlyAndBitsNarrowsOrWidens) {
    const std::string dir = freshDirectory();
    const int32_t w = 9, h = 5;
    struct Case {
        const char* file;
        int32_t channels;
        uint32_t maxval;
        const char* bits;  // --bits, or "" for none
        int32_t outBits;
    };
    const Case cases[] = {
        {"grey1000.pgm", 1, 1000, "", 16},  {"rgb15.ppm", 3, 15, "", 8},     {"ga300.pam", 2, 300, "", 16},
        {"rgb256.pam", 3, 256, "", 16},     {"grey1.pgm", 1, 1, "", 8},      {"grey16.png", 1, 65535, "8", 8},
        {"rgba16.png", 4, 65535, "8", 8},   {"rgb16.pam", 3, 65535, "8", 8}, {"bpc2.sgi", 3, 65535, "8", 8},
        {"grey1000b.pgm", 1, 1000, "8", 8}, {"rgb8.pam", 3, 255, "16", 16},  {"ga8.png", 2, 255, "16", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint16_t> samples(static_cast<size_t>(w * h * c.channels));
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<uint16_t>((i * 7919 + 13) % (c.maxval + 1));
        }
        samples[0] = 0;
        samples[1] = static_cast<uint16_t>(c.maxval);
        const std::string file = c.file;
        const std::string path = dir + "/" + file;
        if (file.ends_with(".png")) {
            Image png{w, h, c.channels, samples, c.maxval == 65535 ? 16 : 8};
            writePng(path, png);
        } else if (file.ends_with(".sgi")) {
            writeFile(path, encodeSgiRaw(Image{w, h, c.channels, samples, 16}));
        } else {
            const char type = file.ends_with(".pgm") ? '5' : file.ends_with(".ppm") ? '6' : '7';
            writeFile(path, encodePnmSamples(w, h, c.channels, samples, c.maxval, type));
        }
        // The input at its own size: MAXVAL scaled to 255 or 65535 exactly.
        const uint32_t top = c.maxval > 255 ? 65535 : 255;
        Image expected{w, h, c.channels, {}, top == 65535 ? 16 : 8};
        for (uint16_t s : samples) expected.pixels.push_back(static_cast<uint16_t>((uint32_t{s} * top + c.maxval / 2) / c.maxval));
        expected = expectedConversion(expected, c.channels, c.outBits);

        std::vector<std::string> args{"convert"};
        if (*c.bits != 0) args.insert(args.end(), {"--bits", c.bits});
        args.insert(args.end(), {path, dir + "/out.pam"});
        const ToolRun r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(decodePnm(readFile(dir + "/out.pam")), expected);
    }
}

// A palette PNG arrives as RGB.
TEST(RoundTripTest, PalettePngBecomesRgb) {
    const std::string dir = freshDirectory();
    const std::vector<uint8_t> palette{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    std::vector<uint8_t> indices;
    Image expected{6, 4, 3, {}};
    for (int i = 0; i < 24; ++i) {
        const auto k = static_cast<uint8_t>((i * 5) % 4);
        indices.push_back(k);
        for (int c = 0; c < 3; ++c) expected.pixels.push_back(palette[static_cast<size_t>(3 * k + c)]);
    }
    writePalettePng(dir + "/in.png", 6, 4, indices, palette);
    ASSERT_EQ(runTool({"convert", dir + "/in.png", dir + "/out.rgb"}).exitCode, 0);
    EXPECT_EQ(decodeSgi(readFile(dir + "/out.rgb")).image, expected);
}

}  // namespace

namespace {

// --depth chooses the channels of every output, on every path: streamed out
// of the filter, pulled from a PNM file, or from a decoded PNG; the samples
// keep their size.
TEST(RoundTripTest, DepthAppliesToPngAndPamOutputs) {
    const std::string dir = freshDirectory();
    for (const int32_t bits : {8, 16}) {
        for (const int32_t channels : {1, 2, 3, 4}) {
            const Image image = patternImage(13, 7, channels, 9, bits);
            writeFile(dir + "/in.sgi", encodeSgiRle(image));
            writeFile(dir + "/in.pam", encodePnm(image, '7'));
            writePng(dir + "/in.png", image);
            for (const char* in : {"in.sgi", "in.pam", "in.png"}) {
                for (const int32_t depth : {8, 24, 32}) {
                    for (const char* out : {"out.png", "out.pam", "out.sgi"}) {
                        SCOPED_TRACE(std::string(in) + " of " + std::to_string(channels) + " channels -> " + out +
                                     " at " + std::to_string(depth) + ", " + std::to_string(bits) + " bits");
                        const ToolRun r =
                            runTool({"convert", "--depth", std::to_string(depth), dir + "/" + in, dir + "/" + out});
                        ASSERT_EQ(r.exitCode, 0) << r.err;
                        const std::string o = out;
                        const Image got = o == "out.png"   ? readPng(dir + "/" + out)
                                          : o == "out.pam" ? decodePnm(readFile(dir + "/" + out))
                                                           : decodeSgi(readFile(dir + "/" + out)).image;
                        EXPECT_EQ(got, expectedConversion(image, depth / 8));
                    }
                }
            }
        }
    }
}

}  // namespace
