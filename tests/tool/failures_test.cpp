// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What the tool does when a conversion cannot be made: the message on stderr
// names the file and the cause, the exit code is 1 (2 for a wrong command
// line), no output file appears, an existing target keeps its bytes, and no
// temporary file is left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "png_bytes.h"
#include "test_images.h"
#include "tool_runner.h"

namespace {

const std::vector<uint8_t> KEEP{'k', 'e', 'e', 'p'};

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

struct Broken {
    const char* name;
    const char* file;
    std::vector<uint8_t> (*make)();
    const char* message;
    const char* sgiMessage = nullptr;  // what SGI outputs say instead, if they differ
};

const Image& sample() {
    static const Image image = patternImage(20, 10, 3, 5);
    return image;
}

const Broken BROKEN[] = {
    {"TruncatedRunLength", "cut.sgi",
     [] {
         std::vector<uint8_t> b = encodeSgiRle(sample());
         b.resize(b.size() - 30);  // the last compressed rows are gone
         return b;
     },
     "cut.sgi: file cannot be read, or is cut short"},
    {"TruncatedUncompressed", "cut.rgb",
     [] {
         std::vector<uint8_t> b = encodeSgiRaw(sample());
         b.resize(b.size() - 1);
         return b;
     },
     "cut.rgb: file is truncated"},
    {"TruncatedInTables", "tables.sgi",
     [] {
         std::vector<uint8_t> b = encodeSgiRle(sample());
         b.resize(600);
         return b;
     },
     "tables.sgi: file is truncated"},
    {"HugeClaimInTinyFile", "huge.sgi", [] { return sgiHeader(0, 1, 65535, 65535, 4); },
     "huge.sgi: file is truncated"},
    {"NotSgi", "text.sgi",
     [] {
         std::vector<uint8_t> b(2000, 'x');
         return b;
     },
     "text.sgi: not an SGI image"},
    {"ShorterThanHeader", "short.sgi", [] { return std::vector<uint8_t>(100, 0); },
     "short.sgi: not an SGI image"},
    {"RowTooLong", "long.sgi",
     [] {
         std::vector<uint8_t> b = encodeSgiRle(sample());
         const size_t rows = 10 * 3;
         put32(b, 512 + 4 * rows + 4 * 5, 42);  // channel 0, row 5: 2 × width + 2
         return b;
     },
     "long.sgi: compressed row too long"},
    {"FiveChannelSgi", "five.sgi",
     [] {
         std::vector<uint8_t> b = sgiHeader(0, 1, 4, 4, 5);
         b.resize(512 + 80, 9);
         return b;
     },
     "five.sgi: unsupported channel count 5 (1 to 4 channels are read)"},
    {"TruncatedPpm", "cut.ppm",
     [] {
         std::vector<uint8_t> b = encodePnm(sample(), '6');
         b.pop_back();
         return b;
     },
     "cut.ppm: file is truncated"},
    {"TruncatedPng", "cut.png", nullptr, "cut.png: file is truncated"},
    // Sizes whose rows times row bytes pass 2^64: 8 × W × H = 2^64 + 64, so a
    // product formed in 64 bits would find the 64 bytes of samples enough.
    {"PamSizesPastTwoToThe64", "wrap.pam",
     [] {
         const std::string s =
             "P7\nWIDTH 1073807362\nHEIGHT 2147352580\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
         std::vector<uint8_t> b(s.begin(), s.end());
         b.resize(b.size() + 64, 0);
         return b;
     },
     "wrap.pam: file is truncated"},
    // The largest value a P7 line may hold is taken; the file cannot hold the rows it claims.
    {"PamHeightAtTheLargestValue", "tall.pam",
     [] {
         const std::string s = "P7\nWIDTH 5\nHEIGHT 2147483647\nDEPTH 1\nMAXVAL 255\nENDHDR\n";
         std::vector<uint8_t> b(s.begin(), s.end());
         b.resize(b.size() + 64, 0);
         return b;
     },
     "tall.pam: file is truncated"},
    // A header claiming the widest PNG, 16-bit RGBA, one row (eight bytes a
    // pixel, as the bitmap keeps 16 bits): refused at the limit before the
    // decoder sets up rows of that width; an SGI output refuses it first, as
    // wider than SGI can be. A private chunk after the image data makes the
    // file large enough to hold the row's 16 GiB of samples as deflate data
    // (15.9 MiB at deflate's best ratio of 1032 to 1), so that it is not
    // refused as truncated first.
    {"PngWiderThanTheLimit", "wide.png",
     [] {
         std::vector<uint8_t> b = pngSignature();
         appendPngChunk(b, "IHDR", pngHeaderData(0x7FFFFFFFu, 1, 16, 6));
         appendPngChunk(b, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
         appendPngChunk(b, "prVt", std::vector<uint8_t>(size_t{33} << 19, 0));
         appendPngChunk(b, "IEND", {});
         return b;
     },
     "wide.png: the image needs 17179869176 bytes in memory, more than the limit of 1073741824",
     "sgi: too large for SGI: 2147483647 x 1 (at most 65535 x 65535)"},
    // Plain PNM has no fixed row length: a short raster is found as it is read.
    {"PlainPpmCutShort", "plain.ppm",
     [] {
         const std::string s = "P3\n2 2\n255\n0 0 0  1 2 3\n4 5 6\n";
         return std::vector<uint8_t>(s.begin(), s.end());
     },
     "plain.ppm: file is truncated"},
    {"PlainPgmWithALetter", "plain.pgm",
     [] {
         const std::string s = "P2 3 1 255\n7 8 x\n";
         return std::vector<uint8_t>(s.begin(), s.end());
     },
     "plain.pgm: not a readable PNM image: bad sample in the raster"},
    {"PlainPbmWithATwo", "plain.pbm",
     [] {
         const std::string s = "P1 4 1\n0120\n";
         return std::vector<uint8_t>(s.begin(), s.end());
     },
     "plain.pbm: not a readable PNM image: bad sample in the raster"},
    {"TruncatedPbm", "cut.pbm",
     [] {
         std::string s = "P4\n9 3\n";
         s += std::string(5, '\x55');  // two bytes a row: the third row is cut
         return std::vector<uint8_t>(s.begin(), s.end());
     },
     "cut.pbm: file is truncated"},
    {"UnknownContentAndName", "notes.txt",
     [] {
         const std::string s = "just some text, no image\n";
         return std::vector<uint8_t>(s.begin(), s.end());
     },
     "notes.txt: not an image this tool reads (SGI, PNG or PNM)"},
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class BrokenInputTest : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenInputTest, FailsWithItsMessageAndLeavesOutputsAlone) {
    const Broken& b = GetParam();
    const std::string dir = freshDirectory();
    const std::string input = dir + "/" + b.file;
    if (b.make != nullptr) {
        writeFile(input, b.make());
    } else {
        writePng(input, sample());
        std::vector<uint8_t> png = readFile(input);
        png.resize(png.size() / 2);
        writeFile(input, png);
    }
    for (const char* out : {"new.png", "new.pam", "new.sgi", "old.sgi", "old.ppm"}) {
        SCOPED_TRACE(out);
        const std::string target = dir + "/" + out;
        const bool existing = std::string(out).rfind("old", 0) == 0;
        if (existing) writeFile(target, KEEP);
        const ToolRun r = runTool({"convert", input, target});
        const bool sgi = std::string(out).find(".sgi") != std::string::npos;
        const char* message = sgi && b.sgiMessage != nullptr ? b.sgiMessage : b.message;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        if (existing) {
            EXPECT_EQ(readFile(target), KEEP);
        } else {
            EXPECT_FALSE(fileExists(target));
        }
    }
    // Only the input and the two untouched targets remain: no temporary files.
    EXPECT_EQ(listDirectory(dir).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, BrokenInputTest, ::testing::ValuesIn(BROKEN),
                         [](const ::testing::TestParamInfo<Broken>& p) { return std::string(p.param.name); });

TEST(FailuresTest, MissingInputAndUnusableOutputDirectory) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/good.sgi", encodeSgiRle(sample()));

    ToolRun r = runTool({"convert", dir + "/absent.sgi", dir + "/out.png"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("absent.sgi: cannot open: No such file or directory"), std::string::npos) << r.err;

    r = runTool({"convert", dir + "/good.sgi", dir + "/nodir/out.png"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("out.png: cannot create output in"), std::string::npos) << r.err;

    // A directory that cannot take new files: read-only for a normal user;
    // /proc refuses new files even to root.
    std::string locked = dir + "/locked";
    ::mkdir(locked.c_str(), 0555);
    if (::geteuid() == 0) locked = "/proc";
    for (const char* out : {"/out.png", "/out.sgi", "/out.pam"}) {
        r = runTool({"convert", dir + "/good.sgi", locked + out});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(std::string(out + 1) + ": cannot create output in " + locked),
                  std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(locked + out));
    }
    EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"good.sgi", "locked"}));
}

// The bitmap limit applies to images held in memory, and only to them: the
// same image streams from SGI to PAM, or from PAM to SGI, under any limit.
TEST(FailuresTest, MaxMemoryRefusesOnlyImagesHeldInMemory) {
    const std::string dir = freshDirectory();
    const Image image = patternImage(100, 100, 3, 2);  // 30000 bytes as a bitmap
    writePng(dir + "/in.png", image);
    writeFile(dir + "/in.sgi", encodeSgiRle(image));
    writeFile(dir + "/in.pam", encodePnm(image, '7'));

    for (const char* in : {"in.png", "in.sgi"}) {
        SCOPED_TRACE(in);
        const ToolRun r = runTool({"convert", "--max-memory", "20K", dir + "/" + in, dir + "/out.sgi"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(std::string(in) + ": the image needs 30000 bytes in memory, more than the limit of 20480"),
                  std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir + "/out.sgi"));
    }
    ToolRun r = runTool({"convert", "--max-memory", "1K", dir + "/in.sgi", dir + "/out.pam"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodePnm(readFile(dir + "/out.pam")), image);
    r = runTool({"convert", "--max-memory", "1K", dir + "/in.pam", dir + "/out.sgi"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodeSgi(readFile(dir + "/out.sgi")).image, image);
    // Just enough is enough where the bitmap is all that the conversion
    // holds (SGI to SGI). A PNG's decoder holds its state, its rows and the
    // inflater's window besides the bitmap, within the same limit.
    r = runTool({"convert", "--max-memory", "30000", dir + "/in.sgi", dir + "/out2.sgi"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // sample makes its image a row at a time, but within the same limit, so
    // that a slip of the finger starts no file of tens of gigabytes.
    r = runTool({"sample", "--size", "100000x100000", dir + "/huge.sgi"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("sample: the image needs 30000000000 bytes in memory, more than the limit of 1073741824"),
              std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir + "/huge.sgi"));
    r = runTool({"sample", "--size", "100x100", "--max-memory", "29999", dir + "/small.sgi"});
    EXPECT_EQ(r.exitCode, 1);
    r = runTool({"sample", "--size", "100x100", "--max-memory", "30000", dir + "/small.sgi"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodeSgi(readFile(dir + "/small.sgi")).image.width, 100);
    r = runTool({"convert", "--max-memory", "30000", dir + "/in.png", dir + "/out3.sgi"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("in.png: the image and its decoder need at least "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" bytes in memory, more than the limit of 30000 (--max-memory)"),
              std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir + "/out3.sgi"));
    r = runTool({"convert", "--max-memory", "1M", dir + "/in.png", dir + "/out3.sgi"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodeSgi(readFile(dir + "/out3.sgi")).image, image);
}

// A write that fails (here past a file size limit, with SIGXFSZ ignored so
// that the write returns EFBIG instead of ending the process) is reported
// once as "cannot write: CAUSE": from a row written while streaming SGI to
// PNG or PNM to PNG, and from the last flush of a PNG held in the buffer.
TEST(FailuresTest, FailedPngWriteIsReportedOnceWithItsCause) {
    const std::string dir = freshDirectory();
    const Image big = patternImage(1500, 1000, 3, 4);
    const Image small = patternImage(400, 300, 3, 4);
    writeFile(dir + "/big.sgi", encodeSgiRle(big));
    writeFile(dir + "/big.pam", encodePnm(big, '7'));
    writeFile(dir + "/small.sgi", encodeSgiRle(small));
    // The PNGs are larger than the file size limit below; the big one is
    // also larger than the writer's 1 MiB buffer, the small one is not.
    ASSERT_EQ(runTool({"convert", dir + "/big.sgi", dir + "/big.png"}).exitCode, 0);
    ASSERT_EQ(runTool({"convert", dir + "/small.sgi", dir + "/small.png"}).exitCode, 0);
    ASSERT_GT(readFile(dir + "/big.png").size(), size_t{1} << 20);
    ASSERT_GT(readFile(dir + "/small.png").size(), size_t{64} << 10);
    ASSERT_LT(readFile(dir + "/small.png").size(), size_t{1} << 20);

    for (const char* in : {"big.sgi", "big.pam", "small.sgi"}) {
        SCOPED_TRACE(in);
        // ulimit -f counts 512-byte blocks in sh: 32 KiB.
        const ToolRun r =
            runProgram({"sh", "-c", "ulimit -f 64 && trap '' XFSZ && exec \"$0\" \"$@\"",
                        SGITOOL_PATH, "convert", dir + "/" + in, dir + "/out.png"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("out.png: cannot write: File too large\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot write: cannot write"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir + "/out.png"));
    }
}

TEST(FailuresTest, SuccessfulConversionReplacesAnExistingTarget) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(sample(), '6'));
    writeFile(dir + "/out.sgi", std::vector<uint8_t>(100000, 0xEE));  // longer than the result
    ASSERT_EQ(runTool({"convert", dir + "/in.ppm", dir + "/out.sgi"}).exitCode, 0);
    const std::vector<uint8_t> bytes = readFile(dir + "/out.sgi");
    EXPECT_LT(bytes.size(), 100000u);
    EXPECT_EQ(decodeSgi(bytes).image, sample());
    EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"in.ppm", "out.sgi"}));
}

struct Usage {
    std::vector<std::string> args;
    const char* message;
};

TEST(FailuresTest, UsageErrorsExitTwoWithTheUsage) {
    const Usage cases[] = {
        {{}, "usage: sgitool"},
        {{"frobnicate"}, "unknown command: frobnicate"},
        {{"info"}, "info needs at least one FILE"},
        {{"convert", "a.sgi"}, "convert needs IN and OUT"},
        {{"convert", "a.sgi", "b.sgi", "c.sgi"}, "convert needs IN and OUT"},
        {{"convert", "a.sgi", "b.tiff"}, "cannot tell the output format of b.tiff"},
        {{"convert", "a.sgi", "-"}, "the format of standard output (-) needs --to KIND"},
        {{"convert", "--depth", "32", "a.sgi", "b.ppm"}, "PPM holds 24 bits per pixel, not 32"},
        {{"convert", "--depth", "24", "--to", "pgm", "a.sgi", "-"}, "PGM holds 8 bits per pixel, not 24"},
        {{"convert", "--to", "ppm", "--depth", "8", "-o", "d", "a.sgi"}, "PPM holds 24 bits per pixel, not 8"},
        {{"convert", "--depth", "16", "a.sgi", "b.png"}, "--depth must be 8, 24 or 32"},
        {{"convert", "--depth"}, "--depth needs a value"},
        {{"convert", "--max-memory", "lots", "a.sgi", "b.png"}, "--max-memory: not a number"},
        {{"convert", "--max-memory", "1.5G", "a.sgi", "b.png"}, "--max-memory: not a number: 1.5G"},
        {{"convert", "--max-memory", "16777216T", "a.sgi", "b.png"}, "--max-memory must be at most 1024T"},
        {{"convert", "--to", "gif", "-o", "d", "a.sgi"}, "--to must be sgi, png, pam, ppm or pgm"},
        {{"convert", "--to", "png", "a.sgi"}, "convert needs IN and OUT"},
        {{"convert", "-o", "d", "a.sgi"}, "batch conversion (-o DIR) needs --to KIND"},
        {{"convert", "--to", "png", "-o", "d"}, "needs at least one FILE"},
        {{"convert", "--to", "png", "-o", "d", "-j", "0", "a.sgi"}, "-j must be at least 1"},
        {{"convert", "--to", "png", "-o", "d", "-j", "1025", "a.sgi"}, "-j must be at most 1024"},
        {{"convert", "--to", "png", "-o", "d", "-j99999999999999999999", "a.sgi"}, "-j must be at most 1024"},
        {{"convert", "--to", "png", "-o", "d", "-"}, "standard input (-) cannot be converted in a batch"},
        // A single conversion's -j is its compression threads, within the same bounds.
        {{"convert", "-j", "0", "a.sgi", "b.png"}, "-j must be at least 1"},
        {{"convert", "-j", "1025", "a.sgi", "b.png"}, "-j must be at most 1024"},
        {{"sample", "-j", "2", "b.png"}, "-j does not apply to sample"},
        {{"convert", "--files-from", "list", "a.sgi", "b.png"}, "--files-from applies to batch conversion"},
        {{"convert", "--json", "a.sgi", "b.png"}, "--json applies to batch conversion"},
        {{"convert", "-0", "--to", "png", "-o", "d", "a.sgi"}, "-0 applies to --files-from"},
        {{"convert", "-q", "-v", "a.sgi", "b.png"}, "-q and -v exclude each other"},
        {{"convert", "-n", "--to", "ppm", "a.sgi", "-"}, "--no-clobber does not apply to standard output"},
        {{"convert", "--bogus", "a.sgi", "b.png"}, "unknown option: --bogus"},
        {{"info", "--raw", "a.sgi"}, "--raw does not apply to info"},
        {{"check"}, "check needs at least one FILE"},
        {{"check", "--tables", "a.sgi"}, "--tables does not apply to check"},
        {{"compare", "a.sgi"}, "compare needs two files, A and B"},
        {{"compare", "a.sgi", "b.sgi", "c.sgi"}, "compare needs two files, A and B"},
        // IMAGENAME holds 79 bytes and the zero that ends them.
        {{"convert", "--name", std::string(80, 'n'), "a.png", "b.sgi"}, "--name: at most 79 bytes"},
        {{"convert", "--name", "x", "a.sgi", "b.png"}, "--name applies to SGI output only"},
        {{"convert", "--name", "x", "--to", "pam", "-o", "d", "a.sgi"}, "--name applies to SGI output only"},
    };
    for (const Usage& u : cases) {
        std::string joined;
        for (const std::string& a : u.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const ToolRun r = runTool(u.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(u.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: sgitool"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

TEST(FailuresTest, HelpAndVersionGoToStdoutAndSucceed) {
    ToolRun r = runTool({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: sgitool info"), std::string::npos);
    EXPECT_NE(r.out.find("--max-memory"), std::string::npos);
    r = runTool({"convert", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: sgitool"), std::string::npos);
    r = runTool({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "sgitool 1.0.0\n");
}

TEST(FailuresTest, ModuleThatCannotBeLoadedIsReported) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.sgi", encodeSgiRle(sample()));
    const ToolRun r = runTool({"info", "--module", dir + "/missing.so", dir + "/in.sgi"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot load the SGI filter module"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// A file-size limit makes a write fail as a full disk does: exit 1 with the
// system's reason, no output and no temporary file, instead of the process
// dying of SIGXFSZ with its temporary file left behind.
TEST(FailuresTest, FileSizeLimitFailsLikeAFullDisk) {
    const std::string dir = freshDirectory();
    const Image image = patternImage(512, 512, 3, 5);  // 768 KiB of samples, noisy
    writeFile(dir + "/in.sgi", encodeSgiRle(image));
    writeFile(dir + "/in.ppm", encodePnm(image, '6'));
    struct Case {
        const char* in;
        const char* out;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"in.ppm", "out.sgi", {}},
        {"in.ppm", "out.sgi", {"--raw"}},
        {"in.sgi", "out.png", {}},
        {"in.sgi", "out.ppm", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out + (c.options.empty() ? "" : " --raw"));
        // ulimit -f counts blocks of 512 or 1024 bytes: 64 blocks is at most 64 KiB.
        std::vector<std::string> args = {"sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"", SGITOOL_PATH,
                                         "convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir + "/" + c.in);
        args.push_back(dir + "/" + c.out);
        const ToolRun r = runProgram(args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(std::string(c.out) + ": "), std::string::npos) << r.err;
        EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"in.ppm", "in.sgi"}));
    }
}

}  // namespace
