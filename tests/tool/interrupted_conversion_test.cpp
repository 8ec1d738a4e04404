// A conversion ended by a signal leaves neither its temporary file nor a
// target behind, and the signal still ends the process (the parent sees it).
// It needs a conversion long enough to be caught in the middle: an 8192 x 8192
// image written as PNG takes seconds.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_images.h"
#include "tool_runner.h"

namespace {

bool hasTemporary(const std::string& dir) {
    for (const std::string& name : listDirectory(dir)) {
        if (name.find(".sgitool-") != std::string::npos) return true;
    }
    return false;
}

TEST(InterruptedConversionTest, SignalRemovesTheTemporaryFile) {
    const std::string dir = freshDirectory();
    ASSERT_EQ(runTool({"sample", "--size", "8192x8192", dir + "/big.sgi"}).exitCode, 0);
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        Child child = startProgram({SGITOOL_PATH, "convert", dir + "/big.sgi", dir + "/big.png"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!hasTemporary(dir) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(hasTemporary(dir)) << "the conversion never started writing";
        ::kill(child.pid, sig);
        const ToolRun r = waitProgram(child);
        if (r.exitCode == 0) GTEST_SKIP() << "the conversion finished before the signal";
        EXPECT_EQ(r.signal, sig);
        EXPECT_FALSE(hasTemporary(dir));
        EXPECT_FALSE(fileExists(dir + "/big.png"));
    }
    ::unlink((dir + "/big.sgi").c_str());
}

}  // namespace
