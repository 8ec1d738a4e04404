// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The SGI header: which headers are accepted, what is derived from them, and
// the 512 bytes written at the start of a saved file.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sgi.h"
#include "support/sgi_header_bytes.h"

namespace {

using sgitest::BytePatch;
using sgitest::HeaderFields;
using sgitest::headerBytes;
using sgitest::patched;

SgiHeader toHeader(const std::vector<uint8_t>& bytes) {
    SgiHeader h;
    std::memcpy(h.bytes, bytes.data(), SGI_HEADER_SIZE);
    return h;
}

struct AcceptanceCase {
    const char* what;
    BytePatch patch;  // applied to a valid 3-channel header
    bool accepted;
};

TEST(SgiHeaderCheck, AcceptsAndRejectsByTheFiveTests) {
    const std::vector<AcceptanceCase> cases = {
        {"valid base header", {}, true},
        {"magic in the wrong byte order DA 01", {{0, 0xDA}, {1, 0x01}}, false},
        {"magic 01 DB", {{1, 0xDB}}, false},
        {"magic 00 DA", {{0, 0x00}}, false},
        {"magic 00 00", {{0, 0x00}, {1, 0x00}}, false},
        {"STORAGE 1", {{2, 1}}, true},
        {"STORAGE 2", {{2, 2}}, false},
        {"STORAGE 0x80", {{2, 0x80}}, false},
        {"BPC 0", {{3, 0}}, false},
        {"BPC 2", {{3, 2}}, true},
        {"BPC 3", {{3, 3}}, false},
        {"BPC 0xFF", {{3, 0xFF}}, false},
        {"DIMENSION 0", {{4, 0}, {5, 0}}, false},
        {"DIMENSION 1", {{5, 1}}, true},
        {"DIMENSION 2", {{5, 2}}, true},
        {"DIMENSION 4", {{5, 4}}, false},
        {"DIMENSION 0x0103 (high byte counts)", {{4, 0x01}, {5, 0x03}}, false},
        {"DIMENSION 0x0100", {{4, 0x01}, {5, 0x00}}, false},
        {"COLORMAP 3", {{107, 3}}, true},
        {"COLORMAP 4", {{107, 4}}, false},
        {"COLORMAP 0xFF", {{107, 0xFF}}, false},
        {"COLORMAP 256: only byte 107 is examined", {{106, 1}}, true},
        {"COLORMAP 0xFFFFFF01", {{104, 0xFF}, {105, 0xFF}, {106, 0xFF}, {107, 1}}, true},
        {"ZSIZE 0", {{10, 0}, {11, 0}}, true},
        {"ZSIZE 2", {{11, 2}}, true},
        {"ZSIZE 0xFFFF", {{10, 0xFF}, {11, 0xFF}}, true},
        {"XSIZE 0 and YSIZE 0", {{6, 0}, {7, 0}, {8, 0}, {9, 0}}, true},
        {"XSIZE and YSIZE 0xFFFF", {{6, 0xFF}, {7, 0xFF}, {8, 0xFF}, {9, 0xFF}}, true},
        {"PIXMIN, PIXMAX and DUMMY ignored", {{12, 0xFF}, {15, 0x7F}, {16, 0xAB}, {23, 0x12}}, true},
        {"IMAGENAME ignored", {{24, 'n'}, {25, 'a'}, {103, 0xFF}}, true},
        {"reserved tail ignored", {{108, 0xFF}, {300, 0x01}, {511, 0xDA}}, true},
    };
    const std::vector<uint8_t> base =
        headerBytes(HeaderFields{.dimension = 3, .xsize = 5, .ysize = 2, .zsize = 3});
    for (const AcceptanceCase& c : cases) {
        EXPECT_EQ(sgiHeaderAccepted(toHeader(patched(base, c.patch))), c.accepted) << c.what;
    }
}

struct FaultCase {
    const char* what;
    BytePatch patch;  // applied to a valid 3-channel header
    SgiHeaderFault lowByte;     // as the filter judges COLORMAP
    SgiHeaderFault wholeField;  // as a stricter checker does
};

// The first fault in the order MAGIC, STORAGE, BPC, DIMENSION, COLORMAP is
// the one a refusal names; the stricter COLORMAP rule differs only where the
// field's upper bytes are set.
TEST(SgiHeaderCheck, NamesTheFirstFaultInOrderAndJudgesColormapByTheRuleAsked) {
    using F = SgiHeaderFault;
    const std::vector<FaultCase> cases = {
        {"valid", {}, F::None, F::None},
        {"magic and storage bad", {{1, 0xDB}, {2, 2}}, F::Magic, F::Magic},
        {"storage and BPC bad", {{2, 2}, {3, 3}}, F::Storage, F::Storage},
        {"BPC and DIMENSION bad", {{3, 0}, {5, 4}}, F::Bpc, F::Bpc},
        {"DIMENSION and COLORMAP bad", {{5, 0}, {107, 4}}, F::Dimension, F::Dimension},
        {"COLORMAP 4", {{107, 4}}, F::Colormap, F::Colormap},
        {"COLORMAP 3", {{107, 3}}, F::None, F::None},
        {"COLORMAP 256", {{106, 1}}, F::None, F::Colormap},
        {"COLORMAP 0xFFFFFF01", {{104, 0xFF}, {105, 0xFF}, {106, 0xFF}, {107, 1}}, F::None, F::Colormap},
        {"COLORMAP 0x01000004", {{104, 1}, {107, 4}}, F::Colormap, F::Colormap},
    };
    const std::vector<uint8_t> base =
        headerBytes(HeaderFields{.dimension = 3, .xsize = 5, .ysize = 2, .zsize = 3});
    for (const FaultCase& c : cases) {
        const std::vector<uint8_t> h = patched(base, c.patch);
        EXPECT_EQ(sgiHeaderFault(h.data()), c.lowByte) << c.what;
        EXPECT_EQ(sgiHeaderFault(h.data(), SgiColormapRule::WholeField), c.wholeField) << c.what;
        EXPECT_EQ(sgiHeaderAccepted(toHeader(h)), c.lowByte == F::None) << c.what;
    }
}

struct DerivationCase {
    const char* what;
    HeaderFields fields;
    uint32_t width, height, channels;
    int32_t bitsPerPixel;
    int32_t format;
    uint64_t rowByteSize;
    uint64_t imageByteSize;
};

TEST(SgiHeaderDerive, WidthHeightChannelsFormatAndPaddedSizes) {
    const std::vector<DerivationCase> cases = {
        {"5 x 2 x 3: 15 bytes padded to 16", {.xsize = 5, .ysize = 2, .zsize = 3},
         5, 2, 3, 24, FLT_FORMAT_SGI, 16, 32},
        {"3 x 7 x 3: 9 bytes padded to 12", {.xsize = 3, .ysize = 7, .zsize = 3},
         3, 7, 3, 24, FLT_FORMAT_SGI, 12, 84},
        {"1 x 1 x 1: 1 byte padded to 4", {.dimension = 2, .xsize = 1, .ysize = 1, .zsize = 1},
         1, 1, 1, 8, FLT_FORMAT_SGI, 4, 4},
        {"4 x 3 x 1: exactly one word", {.dimension = 2, .xsize = 4, .ysize = 3, .zsize = 1},
         4, 3, 1, 8, FLT_FORMAT_SGI, 4, 12},
        {"run-length storage", {.storage = 1, .xsize = 10, .ysize = 3, .zsize = 4},
         10, 3, 4, 32, FLT_FORMAT_SGI_RLE, 40, 120},
        {"ZSIZE 0", {.xsize = 100, .ysize = 100, .zsize = 0},
         100, 100, 0, 0, FLT_FORMAT_SGI, 0, 0},
        {"ZSIZE 2", {.xsize = 3, .ysize = 1, .zsize = 2},
         3, 1, 2, 16, FLT_FORMAT_SGI, 8, 8},
        {"width 0", {.xsize = 0, .ysize = 9, .zsize = 3}, 0, 9, 3, 24, FLT_FORMAT_SGI, 0, 0},
        {"height 0", {.xsize = 9, .ysize = 0, .zsize = 3}, 9, 0, 3, 24, FLT_FORMAT_SGI, 28, 0},
        {"XSIZE 0xFFFF is unsigned", {.xsize = 0xFFFF, .ysize = 1, .zsize = 1},
         65535, 1, 1, 8, FLT_FORMAT_SGI, 65536, 65536},
        {"YSIZE 0x8000 is unsigned", {.xsize = 1, .ysize = 0x8000, .zsize = 1},
         1, 32768, 1, 8, FLT_FORMAT_SGI, 4, 131072},
        {"fields are big-endian", {.xsize = 0x0102, .ysize = 0x0304, .zsize = 0x0001},
         258, 772, 1, 8, FLT_FORMAT_SGI, 260, 260 * 772},
        {"channels come from ZSIZE whatever DIMENSION says",
         {.dimension = 1, .xsize = 2, .ysize = 2, .zsize = 3}, 2, 2, 3, 24, FLT_FORMAT_SGI, 8, 16},
        {"image byte size beyond 32 bits", {.xsize = 0xFFFF, .ysize = 0xFFFF, .zsize = 4},
         65535, 65535, 4, 32, FLT_FORMAT_SGI, 262140, 17179344900ull},
        {"row byte size whose 32-bit formula would wrap",
         {.xsize = 0xFFFF, .ysize = 0xFFFF, .zsize = 0xFFFF},
         65535, 65535, 65535, 524280, FLT_FORMAT_SGI, 4294836228ull, 281462092201980ull},
    };
    for (const DerivationCase& c : cases) {
        const SgiImageValues v = sgiHeaderDerive(toHeader(headerBytes(c.fields)));
        EXPECT_EQ(v.width, c.width) << c.what;
        EXPECT_EQ(v.height, c.height) << c.what;
        EXPECT_EQ(v.channels, c.channels) << c.what;
        EXPECT_EQ(v.bitsPerPixel, c.bitsPerPixel) << c.what;
        EXPECT_EQ(v.format, c.format) << c.what;
        EXPECT_EQ(v.storage, c.fields.storage) << c.what;
        EXPECT_EQ(v.bytesPerSample, c.fields.bpc) << c.what;
        EXPECT_EQ(v.rowByteSize, c.rowByteSize) << c.what;
        EXPECT_EQ(v.imageByteSize, c.imageByteSize) << c.what;
    }
}

// Where the 32-bit formula does not wrap, the 64-bit one must give the same
// values: a sweep over widths and the channel counts a saved file can have.
TEST(SgiHeaderDerive, RowByteSizeMatchesThe32BitFormulaWhereItDoesNotWrap) {
    for (uint32_t z : {1u, 2u, 3u, 4u, 5u, 255u}) {
        for (uint32_t w = 0; w < 70000; w += (w < 100 ? 1 : 997)) {
            const uint32_t x = w > 0xFFFF ? 0xFFFF : w;
            const uint32_t bits = 8 * z;
            const uint32_t expected = ((bits * x + 31) / 32) * 4;
            const SgiImageValues v = sgiHeaderDerive(toHeader(headerBytes(
                {.xsize = static_cast<uint16_t>(x), .ysize = 3, .zsize = static_cast<uint16_t>(z)})));
            ASSERT_EQ(v.rowByteSize, expected) << "width " << x << " channels " << z;
            ASSERT_EQ(v.imageByteSize, uint64_t{expected} * 3) << "width " << x << " channels " << z;
        }
    }
}

std::string hexOf(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

SgiHeader builtHeader(int32_t width, int32_t height, int32_t bits, int32_t format) {
    SgiHeader h;
    std::memset(h.bytes, 0xEE, sizeof h.bytes);  // the build must clear every byte it does not set
    sgiHeaderBuild(&h, width, height, bits, format);
    return h;
}

struct BuildCase {
    int32_t width, height, bits, format;
    const char* first12;  // MAGIC to ZSIZE
};

TEST(SgiHeaderBuild, StorageDimensionSizesAndChannelsFromTheRequest) {
    const std::vector<BuildCase> cases = {
        {640, 480, 24, FLT_FORMAT_SGI_RLE, "01 DA 01 01 00 03 02 80 01 E0 00 03"},
        {1, 1, 8, FLT_FORMAT_SGI, "01 DA 00 01 00 02 00 01 00 01 00 01"},
        {2, 3, 24, FLT_FORMAT_SGI, "01 DA 00 01 00 03 00 02 00 03 00 03"},
        {0x1234, 0x00FF, 32, FLT_FORMAT_SGI_RLE, "01 DA 01 01 00 03 12 34 00 FF 00 04"},
        {65535, 65535, 8, FLT_FORMAT_SGI_RLE, "01 DA 01 01 00 02 FF FF FF FF 00 01"},
        // Only the low 16 bits of each size reach the header.
        {0x12345, 0x10002, 24, FLT_FORMAT_SGI, "01 DA 00 01 00 03 23 45 00 02 00 03"},
        // Any format code other than run-length stores uncompressed.
        {7, 7, 24, 0, "01 DA 00 01 00 03 00 07 00 07 00 03"},
    };
    for (const BuildCase& c : cases) {
        const SgiHeader h = builtHeader(c.width, c.height, c.bits, c.format);
        const std::string where = std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                                  std::to_string(c.bits) + ", format " + std::to_string(c.format);
        EXPECT_EQ(hexOf(h.bytes, 12), c.first12) << where;
        EXPECT_EQ(hexOf(h.bytes + 12, 8), "00 00 00 00 00 00 00 FF") << where;
        for (size_t i = 20; i < SGI_HEADER_SIZE; ++i) ASSERT_EQ(h.bytes[i], 0) << where << ", byte " << i;
    }
}

// What saving writes, loading and the information query accept and describe
// as the same image.
TEST(SgiHeaderBuild, BuiltHeadersAreAcceptedAndDeriveTheirOwnValues) {
    for (int32_t bits : {8, 24, 32}) {
        for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE}) {
            const SgiHeader h = builtHeader(300, 17, bits, format);
            ASSERT_TRUE(sgiHeaderAccepted(h)) << bits << " " << format;
            const SgiImageValues v = sgiHeaderDerive(h);
            EXPECT_EQ(v.width, 300u);
            EXPECT_EQ(v.height, 17u);
            EXPECT_EQ(v.bitsPerPixel, bits);
            EXPECT_EQ(v.format, format);
            EXPECT_EQ(v.bytesPerSample, 1u);
        }
    }
}

}  // namespace
