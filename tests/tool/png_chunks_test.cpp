// PNG inputs whose ancillary chunks are large but whole, and the memory
// limit's hold on what the decoder allocates: a file that holds what its
// chunks claim converts, its text counted against --max-memory like its rows.

#include <gtest/gtest.h>

#include <string>

#include "png_bytes.h"
#include "test_images.h"
#include "tool_runner.h"

namespace {

constexpr size_t TEXT_BYTES = 9u << 20;  // above the decoder's 8 MB default for ancillary data

std::vector<uint8_t> withPayload(std::vector<uint8_t> head, const std::vector<uint8_t>& payload) {
    head.insert(head.end(), payload.begin(), payload.end());
    return head;
}

struct BigChunk {
    const char* name;
    const char* type;
    std::vector<uint8_t> (*data)();
};

std::vector<uint8_t> text() { return std::vector<uint8_t>(TEXT_BYTES, 'x'); }

// Keyword, separator, then the payload, as each chunk type lays it out.
const BigChunk BIG_CHUNKS[] = {
    {"Text", "tEXt", [] { return withPayload({'C', 'o', 'm', 0}, text()); }},
    // Compression method 0, then a zlib stream (stored blocks).
    {"CompressedText", "zTXt", [] { return withPayload({'C', 'o', 'm', 0, 0}, pngStoredStream(text())); }},
    // Uncompressed, no language tag, no translated keyword.
    {"InternationalText", "iTXt", [] { return withPayload({'C', 'o', 'm', 0, 0, 0, 0, 0}, text()); }},
    // Palette name, sample depth 8, then entries of RGBA and a 16-bit frequency.
    {"SuggestedPalette", "sPLT",
     [] { return withPayload({'p', 0, 8}, std::vector<uint8_t>(TEXT_BYTES / 6 * 6, 7)); }},
};

void PrintTo(const BigChunk& c, std::ostream* os) { *os << c.name; }

class BigChunkTest : public ::testing::TestWithParam<BigChunk> {};

TEST_P(BigChunkTest, ConvertsAndCountsAgainstTheMemoryLimit) {
    const BigChunk& c = GetParam();
    const std::string dir = freshDirectory();
    std::vector<uint8_t> chunk;
    appendPngChunk(chunk, c.type, c.data());
    writeFile(dir + "/in.png", pngGreyFile(6, 4, chunk));
    Image expected{6, 4, 1, {}};
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 6; ++x) expected.pixels.push_back(static_cast<uint8_t>(x + 3 * y));
    }

    ToolRun r = runTool({"convert", dir + "/in.png", dir + "/out.pam"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodePnm(readFile(dir + "/out.pam")), expected);

    // The chunk's 9 MiB are read whole (the zTXt stream to inflate it), so
    // a limit below them refuses the file rather than passing over it.
    r = runTool({"convert", "--max-memory", "4M", dir + "/in.png", dir + "/small.pam"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("in.png: the image and its decoder need at least"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("more than the limit of 4194304 (--max-memory)"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir + "/small.pam"));
}

INSTANTIATE_TEST_SUITE_P(Chunks, BigChunkTest, ::testing::ValuesIn(BIG_CHUNKS),
                         [](const ::testing::TestParamInfo<BigChunk>& p) { return std::string(p.param.name); });

// The decoder's rows are as wide as the image: a grey row of a million
// pixels needs its bitmap row and two decoder rows of a million bytes each.
// At a limit of the bitmap alone the read is refused before the decoder
// sizes its rows; with room for all three it converts.
TEST(PngMemoryTest, DecoderRowsCountAgainstTheLimit) {
    const std::string dir = freshDirectory();
    Image wide{1000000, 1, 1, {}};
    for (int32_t x = 0; x < wide.width; ++x) wide.pixels.push_back(static_cast<uint8_t>(x * 7));
    writePng(dir + "/wide.png", wide);

    ToolRun r = runTool({"convert", "--max-memory", "1000000", dir + "/wide.png", dir + "/out.pam"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("wide.png: the image and its decoder need at least"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fileExists(dir + "/out.pam"));

    r = runTool({"convert", "--max-memory", "16M", dir + "/wide.png", dir + "/out.pam"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodePnm(readFile(dir + "/out.pam")), wide);
}

}  // namespace
