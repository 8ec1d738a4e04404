// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A conversion ended by a signal leaves neither its temporary file nor a
// target behind, and the signal still ends the process (the parent sees it):
// with an unnamed temporary, and with a named one (a file system without
// unnamed files), which the signal handler removes. It needs a conversion
// long enough to be caught in the middle: an 8192 x 8192 image written as
// PNG takes seconds. A conversion whose input is cut short in the middle
// ends with "file is truncated", never with a fault.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_images.h"
#include "tool_runner.h"

namespace {

TEST(InterruptedConversionTest, SignalRemovesTheTemporaryFile) {
    const std::string dir = freshDirectory();
    ASSERT_EQ(runTool({"sample", "--size", "8192x8192", dir + "/big.sgi"}).exitCode, 0);
    for (const bool named : {false, true}) {
        for (const int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary, signal " + std::to_string(sig));
            std::vector<std::string> args{SGITOOL_PATH, "convert", dir + "/big.sgi", dir + "/big.png"};
            if (named) args.insert(args.begin(), {SYSCALL_FAULTS_PATH, "--no-unnamed-files"});
            Child child = startProgram(args);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!holdsTemporaryIn(child.pid, dir) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(holdsTemporaryIn(child.pid, dir)) << "the conversion never started writing";
            if (named) {
                EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{".big.png.sgitool-0"});
            }
            ::kill(child.pid, sig);
            const ToolRun r = waitProgram(child);
            if (r.exitCode == 0) GTEST_SKIP() << "the conversion finished before the signal";
            EXPECT_EQ(r.signal, sig);
            EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{});
            EXPECT_FALSE(fileExists(dir + "/big.png"));
        }
    }
    ::unlink((dir + "/big.sgi").c_str());
}

// The 192 MiB of an 8192 x 8192 PPM are read a block at a time: the file is
// cut to half (by the library preloaded into the tool, right after the first
// block of pixels is read, or mapped), so the later blocks lie past its end.
TEST(InterruptedConversionTest, InputCutShortInTheMiddleIsTruncatedNotAFault) {
    const std::string dir = freshDirectory();
    const std::string input = dir + "/big.ppm";
    ASSERT_EQ(runTool({"sample", "--size", "8192x8192", input}).exitCode, 0);
    const size_t pixels = size_t{8192} * 8192 * 3;
    struct stat st {};
    ASSERT_EQ(::stat(input.c_str(), &st), 0);
    const std::string pixelsAt = std::to_string(static_cast<size_t>(st.st_size) - pixels);
    const std::string keep = std::to_string(pixels / 2);
    const ToolRun r = runProgram({"env", "LD_PRELOAD=" + std::string(SGI_SHRINKING_INPUT_PRELOAD),
                                  "SGI_TEST_SHRINK_FILE=" + input, "SGI_TEST_SHRINK_TO=" + keep,
                                  "SGI_TEST_SHRINK_AT=" + pixelsAt, SGITOOL_PATH, "convert", input, dir + "/big.sgi"});
    EXPECT_NE(r.err.find("shrink hook: cut " + input + " to " + keep + " bytes after its"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("big.ppm: file is truncated"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir + "/big.sgi"));
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{});
    ::unlink(input.c_str());
}

}  // namespace
