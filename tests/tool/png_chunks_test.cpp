// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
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

// The figure of "need at least N bytes in memory", or 0 when the message has none.
uint64_t neededBytes(const std::string& err) {
    const std::string words = "need at least ";
    const size_t at = err.find(words);
    return at == std::string::npos ? 0 : std::stoull(err.substr(at + words.size()));
}

// The samples of pngGreyFile(6, 4, ...).
Image greyFileImage() {
    Image image{6, 4, 1, {}};
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 6; ++x) image.pixels.push_back(static_cast<uint8_t>(x + 3 * y));
    }
    return image;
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
    ToolRun r = runTool({"convert", dir + "/in.png", dir + "/out.pam"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodePnm(readFile(dir + "/out.pam")), greyFileImage());

    // The chunk's 9 MiB are read whole (the zTXt stream to inflate it), so
    // a limit below them refuses the file rather than passing over it.
    r = runTool({"convert", "--max-memory", "4M", dir + "/in.png", dir + "/small.pam"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("in.png: the image and its decoder need at least"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("more than the limit of 4194304 (--max-memory)"), std::string::npos) << r.err;
    // The figure is what was held and the request refused: past the limit,
    // by no more than the largest request, the chunk's 9 MiB and a little.
    EXPECT_GT(neededBytes(r.err), 4194304u) << r.err;
    EXPECT_LT(neededBytes(r.err), 4194304u + TEXT_BYTES + 65536) << r.err;
    EXPECT_FALSE(fileExists(dir + "/small.pam"));
}

INSTANTIATE_TEST_SUITE_P(Chunks, BigChunkTest, ::testing::ValuesIn(BIG_CHUNKS),
                         [](const ::testing::TestParamInfo<BigChunk>& p) { return std::string(p.param.name); });

// The decoder's rows are as wide as the image: a grey row of a million
// pixels needs its bitmap row and two decoder rows of a million bytes each.
// At a limit of the bitmap alone the read is refused before the decoder
// sizes its rows, with the bitmap and its row pointer as the figure (and
// the little the decoder holds by then); at a limit that the bitmap or the
// decoder's rows would fit alone, but not together, it is refused as the
// decoder asks for its rows; with room for all three it converts.
TEST(PngMemoryTest, DecoderRowsCountAgainstTheLimit) {
    const std::string dir = freshDirectory();
    Image wide{1000000, 1, 1, {}};
    for (int32_t x = 0; x < wide.width; ++x) wide.pixels.push_back(static_cast<uint8_t>(x * 7));
    writePng(dir + "/wide.png", wide);
    constexpr uint64_t BITMAP = 1000000 + sizeof(void*);

    ToolRun r = runTool({"convert", "--max-memory", "1000000", dir + "/wide.png", dir + "/out.pam"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("wide.png: the image and its decoder need at least"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("more than the limit of 1000000 (--max-memory)"), std::string::npos) << r.err;
    EXPECT_GE(neededBytes(r.err), BITMAP);
    EXPECT_LT(neededBytes(r.err), BITMAP + 65536);
    EXPECT_FALSE(fileExists(dir + "/out.pam"));

    r = runTool({"convert", "--max-memory", "2500000", dir + "/wide.png", dir + "/out.pam"});
    EXPECT_EQ(r.exitCode, 1);
    // What was held when a row was asked for, and that row.
    EXPECT_GT(neededBytes(r.err), 2500000u) << r.err;
    EXPECT_LT(neededBytes(r.err), 2500000u + 1000000 + 65536) << r.err;
    EXPECT_FALSE(fileExists(dir + "/out.pam"));

    r = runTool({"convert", "--max-memory", "16M", dir + "/wide.png", dir + "/out.pam"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodePnm(readFile(dir + "/out.pam")), wide);
}

// What the decoder frees no longer counts. Eight text chunks of a little
// over 1 MiB, each larger than the one before, so that the decoder frees its
// read buffer and takes a larger one for each: kept as text and read through
// the largest buffer they fit 16M; with every buffer still counted they
// would not.
TEST(PngMemoryTest, MemoryTheDecoderGivesBackNoLongerCounts) {
    const std::string dir = freshDirectory();
    std::vector<uint8_t> chunks;
    for (uint8_t k = 0; k < 8; ++k) {
        const size_t bytes = (size_t{1} << 20) + size_t{k} * (64 << 10);
        appendPngChunk(chunks, "tEXt", withPayload({'C', static_cast<uint8_t>('0' + k), 0}, std::vector<uint8_t>(bytes, 'x')));
    }
    writeFile(dir + "/in.png", pngGreyFile(6, 4, chunks));
    const ToolRun r = runTool({"convert", "--max-memory", "16M", dir + "/in.png", dir + "/out.pam"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodePnm(readFile(dir + "/out.pam")), greyFileImage());
}

}  // namespace
