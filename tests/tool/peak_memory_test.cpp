// Peak resident memory of the tool, read from the child's rusage. Streaming
// conversions must stay bounded by rows and tables whatever the image size:
// an 8192 x 8192 RGB image is 192 MiB of pixels, four times the bound.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "test_images.h"
#include "tool_runner.h"

namespace {

constexpr uint64_t MIB = uint64_t{1} << 20;
constexpr uint64_t STREAMING_BOUND = 48 * MIB;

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
    const std::string dir = freshDirectory();
    const std::string pam = dir + "/big.pam";
    ASSERT_EQ(runTool({"sample", "--size", "8192x8192", pam}).exitCode, 0);

    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "uncompressed" : "run-length");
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
        std::printf("[ %s ] PAM->SGI peak %.1f MiB, SGI->PAM peak %.1f MiB\n",
                    raw ? "raw" : "rle", double(toSgi.peakRssBytes) / MIB,
                    double(toPam.peakRssBytes) / MIB);
        ::unlink(sgi.c_str());
        ::unlink(back.c_str());
    }
    ::unlink(pam.c_str());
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
            out.write(reinterpret_cast<const char*>(image.pixels.data()),
                      static_cast<std::streamsize>(image.pixels.size()));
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

}  // namespace
