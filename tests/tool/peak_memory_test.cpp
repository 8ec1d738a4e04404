// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Peak resident memory of the tool, read from the child's rusage. Streaming
// conversions must stay bounded by rows and tables whatever the image size:
// an 8192 x 8192 RGB image is 192 MiB of pixels, four times the bound.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "png_bytes.h"
#include "test_images.h"
#include "tool_runner.h"

namespace {

constexpr uint64_t MIB = uint64_t{1} << 20;
constexpr uint64_t STREAMING_BOUND = 48 * MIB;
// What refusing a hostile file of a few hundred bytes may take.
constexpr uint64_t REFUSAL_BOUND = 64 * MIB;

bool sameContents(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount()) return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    }
    return fa.eof() && fb.eof();
}

TEST(PeakMemoryTest, LargeImageConvertsBetweenPamAndSgiInBoundedMemory) {
    // 192 MiB of pixels either way: 8192 x 8192 RGB at 8 bits, 8192 x 4096
    // at 16 bits.
    struct Size {
        const char* size;
        const char* bits;
    };
    for (const Size& image : {Size{"8192x8192", "8"}, Size{"8192x4096", "16"}}) {
    const std::string dir = freshDirectory();
    const std::string pam = dir + "/big.pam";
    ASSERT_EQ(runTool({"sample", "--size", image.size, "--bits", image.bits, pam}).exitCode, 0);

    for (const bool raw : {false, true}) {
        SCOPED_TRACE(std::string(raw ? "uncompressed" : "run-length") + " at " + image.bits + " bits");
        const std::string sgi = dir + "/big.sgi";
        const std::string back = dir + "/back.pam";
        std::vector<std::string> save{"convert", pam, sgi};
        if (raw) save.insert(save.begin() + 1, "--raw");
        const ToolRun toSgi = runTool(save);
        ASSERT_EQ(toSgi.exitCode, 0) << toSgi.err;
        EXPECT_LT(toSgi.peakRssBytes, STREAMING_BOUND) << "PAM -> SGI";

        const ToolRun toPam = runTool({"convert", sgi, back});
        ASSERT_EQ(toPam.exitCode, 0) << toPam.err;
        EXPECT_LT(toPam.peakRssBytes, STREAMING_BOUND) << "SGI -> PAM";
        EXPECT_TRUE(sameContents(pam, back));
        std::printf("[ %s, %s bits ] PAM->SGI peak %.1f MiB, SGI->PAM peak %.1f MiB\n",
                    raw ? "raw" : "rle", image.bits, double(toSgi.peakRssBytes) / MIB,
                    double(toPam.peakRssBytes) / MIB);
        ::unlink(sgi.c_str());
        ::unlink(back.c_str());
    }
    ::unlink(pam.c_str());
    }
}

// A 512-byte file whose header claims 65535 x 65535 x 4 (16 GiB of pixels):
// refused as truncated, with no allocation for the image it claims.
TEST(PeakMemoryTest, HugeClaimInATinyFileFailsAsTruncatedInSmallMemory) {
    const std::string dir = freshDirectory();
    for (const int storage : {0, 1}) {
        writeFile(dir + "/huge.sgi", sgiHeader(storage, 1, 65535, 65535, 4));
        for (const char* out : {"out.pam", "out.png", "out.sgi"}) {
            SCOPED_TRACE(std::string(out) + (storage ? " from run-length" : " from uncompressed"));
            const ToolRun r = runTool({"convert", dir + "/huge.sgi", dir + "/" + out});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("huge.sgi: file is truncated"), std::string::npos) << r.err;
            EXPECT_LT(r.peakRssBytes, 16 * MIB);
            EXPECT_FALSE(fileExists(dir + "/" + out));
        }
    }
}

// Comments are read past, not held: a header with a 128 MiB comment converts
// in the memory of a plain one.
TEST(PeakMemoryTest, LongCommentsInTheHeaderAreNotHeldInMemory) {
    const std::string dir = freshDirectory();
    const Image image = patternImage(6, 4, 3, 9);
    const std::string chunk(1 << 20, 'x');
    for (const bool pam : {false, true}) {
        SCOPED_TRACE(pam ? "P7" : "P6");
        const std::string input = dir + (pam ? "/long.pam" : "/long.ppm");
        {
            std::ofstream out(input, std::ios::binary);
            out << (pam ? "P7\nWIDTH 6\nHEIGHT 4\n#" : "P6 6 4 #");
            for (int i = 0; i < 128; ++i) out << chunk;
            out << (pam ? "\nDEPTH 3\nMAXVAL 255\nENDHDR\n" : "\n255\n");
            const std::vector<uint8_t> samples(image.pixels.begin(), image.pixels.end());
            out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
            ASSERT_TRUE(out.good());
        }
        const ToolRun r = runTool({"convert", input, dir + "/out.sgi"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(decodeSgi(readFile(dir + "/out.sgi")).image, image);
        EXPECT_LT(r.peakRssBytes, 16 * MIB);
        std::printf("[ %s ] 128 MiB comment: peak %.1f MiB\n", pam ? "P7" : "P6",
                    double(r.peakRssBytes) / MIB);
        ::unlink(input.c_str());
    }
}

// PNG files of a few hundred bytes from a hostile-input review, each of which
// made the tool allocate what a chunk's length or the header claimed (up to
// 2.1 GB, whatever --max-memory said) before it failed. A chunk that claims
// more than the rest of the file is truncation, found as its header is read;
// chunk order is still the decoder's to enforce; a header whose image cannot
// be an SGI file is refused for an SGI output, and for the others when the
// file cannot hold the image's data.
struct HostilePng {
    const char* name;
    std::vector<uint8_t> (*make)();
    const char* message;               // converting hostile.png to out.png, out.pam
    const char* sgiMessage = nullptr;  // to out.sgi, where that differs
};

// A small grey PNG with a chunk header after IHDR (or before it) claiming
// `length` bytes of data, the rest of the file following as if it were them.
std::vector<uint8_t> lyingChunk(const char* type, uint32_t length, bool beforeHeader = false) {
    std::vector<uint8_t> lie;
    appendPngChunkHeader(lie, type, length);
    lie.insert(lie.end(), {'k', 0, 'v'});
    return pngGreyFile(17, 5, lie, beforeHeader);
}

// A header of the given size and layout, then a few bytes of image data.
std::vector<uint8_t> wideHeader(uint32_t width, uint32_t height, int depth, int colourType) {
    std::vector<uint8_t> b = pngSignature();
    appendPngChunk(b, "IHDR", pngHeaderData(width, height, depth, colourType));
    appendPngChunk(b, "IDAT", pngStoredStream(std::vector<uint8_t>(40, 0)));
    appendPngChunk(b, "IEND", {});
    return b;
}

constexpr const char* TRUNCATED = "hostile.png: file is truncated";

const HostilePng HOSTILE_PNGS[] = {
    {"TextClaims2G", [] { return lyingChunk("tEXt", 0x7FFFFF00); }, TRUNCATED},
    {"CompressedTextClaims2G", [] { return lyingChunk("zTXt", 0x7FFFFF00); }, TRUNCATED},
    {"InternationalTextClaims2G", [] { return lyingChunk("iTXt", 0x7FFFFF00); }, TRUNCATED},
    {"SuggestedPaletteClaims2G", [] { return lyingChunk("sPLT", 0x7FFFFF00); }, TRUNCATED},
    {"TextClaims256M", [] { return lyingChunk("tEXt", 0x10000000); }, TRUNCATED},
    {"ImageDataClaims2G", [] { return lyingChunk("IDAT", 0x7FFFFF00); }, TRUNCATED},
    {"TextClaims2GBeforeHeader", [] { return lyingChunk("tEXt", 0x7FFFFF00, true); },
     TRUNCATED},
    {"TextBeforeHeader",
     [] {
         std::vector<uint8_t> text;
         appendPngChunk(text, "tEXt", {'k', 0, 'v'});
         return pngGreyFile(17, 5, text, true);
     },
     "hostile.png: not a readable PNG image: the first chunk is not IHDR"},
    // The decoder steps over a chunk it does not know before IHDR.
    {"PrivateChunkBeforeHeader",
     [] {
         std::vector<uint8_t> chunk;
         appendPngChunk(chunk, "prVt", {'k'});
         return pngGreyFile(17, 5, chunk, true);
     },
     "hostile.png: not a readable PNG image: the first chunk is not IHDR"},
    {"Width1073741824Grey", [] { return wideHeader(1073741824, 1, 8, 0); }, TRUNCATED,
     "out.sgi: too large for SGI: 1073741824 x 1 (at most 65535 x 65535)"},
    {"Width16711864Rgba16", [] { return wideHeader(16711864, 2, 16, 6); }, TRUNCATED,
     "out.sgi: too large for SGI: 16711864 x 2 (at most 65535 x 65535)"},
};

void PrintTo(const HostilePng& h, std::ostream* os) { *os << h.name; }

class HostilePngTest : public ::testing::TestWithParam<HostilePng> {};

TEST_P(HostilePngTest, RefusedWithItsMessageInSmallMemory) {
    const HostilePng& h = GetParam();
    const std::string dir = freshDirectory();
    const std::vector<uint8_t> bytes = h.make();
    ASSERT_LT(bytes.size(), 400u);
    writeFile(dir + "/hostile.png", bytes);
    for (const char* out : {"out.sgi", "out.png", "out.pam"}) {
        SCOPED_TRACE(out);
        const bool sgi = std::string(out) == "out.sgi";
        for (const char* limit : {"1G", "1M"}) {
            SCOPED_TRACE(limit);
            const ToolRun r =
                runTool({"convert", "--max-memory", limit, dir + "/hostile.png", dir + "/" + out});
            EXPECT_EQ(r.exitCode, 1);
            const char* message = sgi && h.sgiMessage != nullptr ? h.sgiMessage : h.message;
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
            EXPECT_LT(r.peakRssBytes, REFUSAL_BOUND);
            EXPECT_FALSE(fileExists(dir + "/" + out));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reproducers, HostilePngTest, ::testing::ValuesIn(HOSTILE_PNGS),
                         [](const ::testing::TestParamInfo<HostilePng>& p) { return std::string(p.param.name); });

// Whole PNG files whose reading passes --max-memory 16M by a little: the
// request that would pass it is refused before it is met, so the tool never
// holds the limit's worth. The figure is the request and the little the
// decoder held by then.
TEST(PeakMemoryTest, PngRequestsPastTheLimitAreRefusedBeforeTheyAreMet) {
    struct Case {
        const char* what;
        std::vector<uint8_t> (*make)();
        uint64_t request;
    };
    const Case cases[] = {
        // 16,773,120 bytes of bitmap fit the limit; its row pointers do not.
        {"the bitmap and its row pointers", [] { return pngGreyFile(4096, 4095, {}); },
         uint64_t{4096} * 4095 + 4095 * sizeof(void*)},
        {"a text chunk of 24 MiB",
         [] {
             std::vector<uint8_t> text{'C', 'o', 'm', 0};
             text.resize(text.size() + (24 << 20), 'x');
             std::vector<uint8_t> chunk;
             appendPngChunk(chunk, "tEXt", text);
             return pngGreyFile(6, 4, chunk);
         },
         (uint64_t{24} << 20) + 4},
    };
    const std::string dir = freshDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made in a process of its own: the tool is started from this one's
        // memory, and its peak counts this one's.
        const pid_t maker = ::fork();
        ASSERT_GE(maker, 0);
        if (maker == 0) {
            writeFile(dir + "/in.png", c.make());
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(maker, &status, 0), maker);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const ToolRun r = runTool({"convert", "--max-memory", "16M", dir + "/in.png", dir + "/out.pam"});
        EXPECT_EQ(r.exitCode, 1);
        const std::string words = "in.png: the image and its decoder need at least ";
        const size_t at = r.err.find(words);
        ASSERT_NE(at, std::string::npos) << r.err;
        const uint64_t figure = std::stoull(r.err.substr(at + words.size()));
        EXPECT_GE(figure, c.request) << r.err;
        EXPECT_LT(figure, c.request + 65536) << r.err;
        EXPECT_NE(r.err.find("more than the limit of 16777216 (--max-memory)"), std::string::npos) << r.err;
        EXPECT_LT(r.peakRssBytes, 16 * MIB);
        EXPECT_FALSE(fileExists(dir + "/out.pam"));
        std::printf("[ %s ] refused at 16M: peak %.1f MiB\n", c.what, double(r.peakRssBytes) / MIB);
        ::unlink((dir + "/in.png").c_str());
    }
}

// Within --max-memory but past what the system grants (an address-space
// limit): 200 MB that malloc refuses fail the read with their message, and
// nothing is written through the refused block. The fast reader asks for the
// bitmap first; libpng, where it reads, for its decoder row.
TEST(PeakMemoryTest, PngMemoryTheSystemRefusesFailsTheReadCleanly) {
    const std::string dir = freshDirectory();
    std::vector<uint8_t> b = pngSignature();
    appendPngChunk(b, "IHDR", pngHeaderData(200000000, 1, 8, 0));
    appendPngChunk(b, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    // Enough bytes for the file to hold the row as deflate data.
    appendPngChunk(b, "prVt", std::vector<uint8_t>(200000, 0));
    appendPngChunk(b, "IEND", {});
    writeFile(dir + "/wide.png", b);
    const ToolRun r = runProgram({"sh", "-c", "ulimit -v 150000 && exec \"$0\" convert \"$1\" \"$2\"", SGITOOL_PATH,
                                  dir + "/wide.png", dir + "/out.pam"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.find("wide.png: out of memory for a bitmap of 200000000 bytes") != std::string::npos ||
                r.err.find("wide.png: not a readable PNG image: Out of memory") != std::string::npos)
        << r.err;
    EXPECT_FALSE(fileExists(dir + "/out.pam"));
}

}  // namespace
