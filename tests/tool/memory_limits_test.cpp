// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Conversions under an address-space limit (`ulimit -v`), which counts what
// threads and allocators reserve as well as what they use: an 8192 x 8192
// PNG output on many threads goes on with fewer when strips or threads
// cannot be had, and gives the same bytes as without the limit; a batch
// tries the files that found no memory again with fewer at once; a limit too
// low for one thread fails with the limit named. Label perf, out of the
// sanitizer step (sanitizers reserve terabytes of address space).

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_images.h"
#include "tool_runner.h"

namespace {

// Runs sgitool in `dir` with the address space limited to `kib` KiB.
ToolRun runLimited(const std::string& dir, unsigned kib, const std::vector<std::string>& args) {
    std::vector<std::string> all{"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                 SGITOOL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(all, dir);
}

// Each test in a folder of its own (ctest runs them side by side) with the
// 8192 x 8192 input; reference() is its PNG made without a limit.
class MemoryLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshDirectory();
        ASSERT_EQ(runTool({"sample", "--size", "8192x8192", "big.sgi"}, dir_).exitCode, 0);
    }
    const std::vector<uint8_t>& reference() {
        if (reference_.empty()) {
            const ToolRun r = runTool({"convert", "big.sgi", "reference.png"}, dir_);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            reference_ = readFile(dir_ + "/reference.png");
        }
        return reference_;
    }
    void TearDown() override {
        for (const std::string& name : listDirectory(dir_)) ::unlink((dir_ + "/" + name).c_str());
    }
    std::string dir_;
    std::vector<uint8_t> reference_;
};

TEST_F(MemoryLimitsTest, ALargePngOutputOnManyThreadsFitsIn64MiB) {
    for (const char* jobs : {"8", "16"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const ToolRun r = runLimited(dir_, 65536, {"convert", "-j", jobs, "big.sgi", "limited.png"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(readFile(dir_ + "/limited.png") == reference());
        EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
        ::unlink((dir_ + "/limited.png").c_str());
    }
}

TEST_F(MemoryLimitsTest, ABatchOfLargeFilesFitsIn64MiB) {
    const std::string& dir = dir_;
    for (const char* name : {"/b1.sgi", "/b2.sgi", "/b3.sgi"}) {
        ASSERT_EQ(::link((dir + "/big.sgi").c_str(), (dir + name).c_str()), 0);
    }
    const ToolRun r = runLimited(dir, 65536, {"convert", "--to", "png", "-o", "out", "-j", "8", "b1.sgi", "b2.sgi",
                                              "b3.sgi"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"/out/b1.png", "/out/b2.png", "/out/b3.png"}) {
        EXPECT_TRUE(readFile(dir + name) == reference()) << name;
        ::unlink((dir + name).c_str());
    }
    EXPECT_EQ(temporariesIn(dir + "/out"), std::vector<std::string>{});
    ::rmdir((dir + "/out").c_str());
    for (const char* name : {"/b1.sgi", "/b2.sgi", "/b3.sgi"}) ::unlink((dir + name).c_str());
}

// Too little for even one strip: the failure names the limit to raise, and
// leaves no output and no temporary.
TEST_F(MemoryLimitsTest, ALimitTooLowForOneStripIsNamed) {
    const ToolRun r = runLimited(dir_, 16384, {"convert", "-j", "8", "big.sgi", "low.png"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("sgitool: low.png: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("out of memory compressing the image: raise the address-space limit (ulimit -v, now "
                         "16384 KiB)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fileExists(dir_ + "/low.png"));
    EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
}

}  // namespace
