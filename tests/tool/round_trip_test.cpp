// Every input kind through SGI at every depth, both storages, and back: the
// SGI file is read by the tests' own decoder (so a row flip or channel swap
// that the tool made on both ways would still show), then converted back to
// PNG and PAM by the tool and compared pixel for pixel.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "test_images.h"
#include "tool_runner.h"

namespace {

struct Input {
    const char* name;
    const char* extension;  // png, ppm, pgm, pam
    int32_t channels;
    int32_t width;
    int32_t height;
};

const Input INPUTS[] = {
    {"PngGrey", "png", 1, 37, 23},      {"PngGreyAlpha", "png", 2, 37, 23},
    {"PngRgb", "png", 3, 37, 23},       {"PngRgba", "png", 4, 37, 23},
    {"Pgm", "pgm", 1, 37, 23},          {"Ppm", "ppm", 3, 37, 23},
    {"PamGrey", "pam", 1, 37, 23},      {"PamGreyAlpha", "pam", 2, 37, 23},
    {"PamRgb", "pam", 3, 37, 23},       {"PamRgba", "pam", 4, 37, 23},
    {"PpmLongRows", "ppm", 3, 300, 4},  {"PamOneColumn", "pam", 4, 1, 6},
    {"PngOneRow", "png", 3, 50, 1},
};

void PrintTo(const Input& in, std::ostream* os) { *os << in.name; }

void writeInput(const Input& in, const Image& image, const std::string& path) {
    const std::string ext = in.extension;
    if (ext == "png") {
        writePng(path, image);
    } else {
        writeFile(path, encodePnm(image, ext == "pgm" ? '5' : ext == "ppm" ? '6' : '7'));
    }
}

using Param = std::tuple<Input, int32_t /*depth, 0 = default*/, bool /*raw*/>;

class RoundTripTest : public ::testing::TestWithParam<Param> {};

TEST_P(RoundTripTest, SgiHoldsTheConvertedPixelsAndConvertsBackUnchanged) {
    const auto& [in, depth, raw] = GetParam();
    const std::string dir = freshDirectory();
    const Image image = patternImage(in.width, in.height, in.channels, 7);
    const std::string source = dir + "/in." + in.extension;
    writeInput(in, image, source);

    const int32_t outChannels = depth != 0 ? depth / 8 : (in.channels == 2 ? 4 : in.channels);
    const Image expected = expectedConversion(image, outChannels);

    std::vector<std::string> args{"convert"};
    if (raw) args.push_back("--raw");
    if (depth != 0) {
        args.push_back("--depth");
        args.push_back(std::to_string(depth));
    }
    args.push_back(source);
    args.push_back(dir + "/out.sgi");
    const ToolRun toSgi = runTool(args);
    ASSERT_EQ(toSgi.exitCode, 0) << toSgi.err;
    EXPECT_EQ(toSgi.err, "");

    const SgiFile sgi = decodeSgi(readFile(dir + "/out.sgi"));
    EXPECT_EQ(sgi.storage, raw ? 0 : 1);
    EXPECT_EQ(sgi.dimension, outChannels == 1 ? 2 : 3);
    EXPECT_EQ(sgi.image, expected);

    const ToolRun info = runTool({"info", dir + "/out.sgi"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const char* channelWords = outChannels == 1 ? " grey" : outChannels == 3 ? " RGB" : " RGBA";
    EXPECT_NE(info.out.find(std::to_string(in.width) + " x " + std::to_string(in.height) + channelWords +
                            ", 8 bits per sample, " + (raw ? "uncompressed" : "run-length")),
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
        EXPECT_EQ(got, expected) << back;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, RoundTripTest,
    ::testing::Combine(::testing::ValuesIn(INPUTS), ::testing::Values(0, 8, 24, 32),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<Param>& p) {
        const int32_t depth = std::get<1>(p.param);
        return std::string(std::get<0>(p.param).name) + "_" +
               (depth == 0 ? std::string("Default") : "Depth" + std::to_string(depth)) +
               (std::get<2>(p.param) ? "_Raw" : "_Rle");
    });

// PGM and PPM outputs convert to their one layout whatever the SGI holds.
TEST(RoundTripTest, PgmAndPpmOutputsConvertTheChannels) {
    const std::string dir = freshDirectory();
    const Image rgba = patternImage(19, 11, 4, 3);
    writeFile(dir + "/in.sgi", encodeSgiRle(rgba));
    ASSERT_EQ(runTool({"convert", dir + "/in.sgi", dir + "/out.pgm"}).exitCode, 0);
    ASSERT_EQ(runTool({"convert", dir + "/in.sgi", dir + "/out.ppm"}).exitCode, 0);
    EXPECT_EQ(decodePnm(readFile(dir + "/out.pgm")), expectedConversion(rgba, 1));
    EXPECT_EQ(decodePnm(readFile(dir + "/out.ppm")), expectedConversion(rgba, 3));

    const Image grey = patternImage(19, 11, 1, 4);
    writeFile(dir + "/grey.bw", encodeSgiRaw(grey));
    ASSERT_EQ(runTool({"convert", dir + "/grey.bw", dir + "/grey.ppm"}).exitCode, 0);
    EXPECT_EQ(decodePnm(readFile(dir + "/grey.ppm")), expectedConversion(grey, 3));
}

// Samples wider than 8 bits, or of another MAXVAL, arrive scaled to 8 bits.
TEST(RoundTripTest, SixteenBitAndOtherMaxvalInputsAreScaledToEightBits) {
    const std::string dir = freshDirectory();
    const int32_t w = 9, h = 5;
    struct Case {
        const char* file;
        int32_t channels;
        uint32_t maxval;
    };
    const Case cases[] = {
        {"grey16.png", 1, 65535}, {"rgb16.png", 3, 65535},  {"rgba16.png", 4, 65535},
        {"rgb16.pam", 3, 65535},  {"grey1000.pgm", 1, 1000}, {"rgb15.ppm", 3, 15},
        {"bpc2.sgi", 3, 65535},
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
            writePng16(path, w, h, c.channels, samples);
        } else if (file.ends_with(".sgi")) {
            // Two bytes per sample, planes of file rows bottom first.
            std::vector<uint8_t> bytes = sgiHeader(0, 2, w, h, c.channels);
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                for (int32_t r = 0; r < h; ++r) {
                    for (int32_t x = 0; x < w; ++x) {
                        const uint16_t v = samples[static_cast<size_t>(((h - 1 - r) * w + x) * c.channels + ch)];
                        bytes.push_back(static_cast<uint8_t>(v >> 8));
                        bytes.push_back(static_cast<uint8_t>(v));
                    }
                }
            }
            writeFile(path, bytes);
        } else {
            const char type = file.ends_with(".pgm") ? '5' : file.ends_with(".ppm") ? '6' : '7';
            writeFile(path, encodePnmSamples(w, h, c.channels, samples, c.maxval, type));
        }
        Image expected{w, h, c.channels, {}};
        for (uint16_t s : samples) {
            expected.pixels.push_back(static_cast<uint8_t>((uint32_t{s} * 255 + c.maxval / 2) / c.maxval));
        }
        const ToolRun r = runTool({"convert", path, dir + "/out.pam"});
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

// --depth chooses the channels of PNG and PAM outputs too, on every path:
// streamed out of the filter, pulled from a PNM file, or from a decoded PNG.
TEST(RoundTripTest, DepthAppliesToPngAndPamOutputs) {
    const std::string dir = freshDirectory();
    const Image rgba = patternImage(13, 7, 4, 9);
    writeFile(dir + "/in.sgi", encodeSgiRle(rgba));
    writeFile(dir + "/in.pam", encodePnm(rgba, '7'));
    writePng(dir + "/in.png", rgba);
    for (const char* in : {"in.sgi", "in.pam", "in.png"}) {
        for (const int32_t depth : {8, 24, 32}) {
            for (const char* out : {"out.png", "out.pam"}) {
                SCOPED_TRACE(std::string(in) + " -> " + out + " at " + std::to_string(depth));
                const ToolRun r = runTool({"convert", "--depth", std::to_string(depth), dir + "/" + in, dir + "/" + out});
                ASSERT_EQ(r.exitCode, 0) << r.err;
                const Image got = std::string(out) == "out.png" ? readPng(dir + "/" + out)
                                                                : decodePnm(readFile(dir + "/" + out));
                EXPECT_EQ(got, expectedConversion(rgba, depth / 8));
            }
        }
    }
}

}  // namespace
