// A conversion ended by a signal leaves neither its temporary file nor a
// target behind, and the signal still ends the process (the parent sees it):
// with an unnamed temporary, and with a named one (a file system without
// unnamed files), which the signal handler removes. It needs a conversion
// long enough to be caught in the middle: an 8192 x 8192 image written as
// PNG takes seconds.

#include <gtest/gtest.h>
#include <signal.h>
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

}  // namespace
