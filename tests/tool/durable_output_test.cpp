// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Outputs under faults of the disk and of the process: a failed sync, link or
// rename leaves the target as it was and no temporary; a conversion killed
// outright leaves nothing (an unnamed temporary), or a temporary named after
// its target (a file system without unnamed files) that the next run
// towards that target removes, never one that a running conversion holds.
// The system calls are made to fail by a seccomp filter (syscall_faults),
// and the sync calls themselves are seen through strace.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_images.h"
#include "tool_runner.h"
#include "traced_calls.h"

namespace {

const Image& picture() {
    static const Image image = patternImage(23, 11, 3, 5);
    return image;
}

const std::vector<uint8_t> OLD{'o', 'l', 'd'};

// Runs sgitool in `dir` under the faults given (syscall_faults options).
ToolRun runWithFaults(const std::string& dir, const std::vector<std::string>& faults,
                      const std::vector<std::string>& args) {
    std::vector<std::string> all{SYSCALL_FAULTS_PATH};
    all.insert(all.end(), faults.begin(), faults.end());
    all.push_back(SGITOOL_PATH);
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(all, dir);
}

enum class Target { Absent, Intact, Written };

struct FaultCase {
    const char* name;
    std::vector<std::string> faults;
    std::vector<std::string> options;  // before IN and OUT
    bool existing;                     // an old target is there first
    int exitCode;
    const char* message;  // on stderr, "" for none
    Target target;
};

const FaultCase FAULTS[] = {
    {"DataSyncFailsOverAnExistingTarget", {"--fail", "fdatasync=EIO"}, {}, true, 1,
     "sgitool: out.sgi: cannot write: Input/output error", Target::Intact},
    {"DataSyncFailsForANewTarget", {"--fail", "fdatasync=EIO"}, {}, false, 1,
     "sgitool: out.sgi: cannot write: Input/output error", Target::Absent},
    {"DataSyncFailsWithANamedTemporary", {"--no-unnamed-files", "--fail", "fdatasync=ENOSPC"}, {}, true, 1,
     "sgitool: out.sgi: cannot write: No space left on device", Target::Intact},
    {"DataSyncFailsWithoutClobbering", {"--fail", "fdatasync=EIO"}, {"-n"}, false, 1,
     "sgitool: out.sgi: cannot write: Input/output error", Target::Absent},
    // The output has its name by then: the failure says the folder's entry
    // may not survive a power loss.
    {"FolderSyncFails", {"--fail", "fsync=EIO"}, {}, false, 1, "sgitool: .: cannot sync: Input/output error",
     Target::Written},
    {"LinkFailsAtTheCommit", {"--fail", "link=ENOSPC"}, {}, true, 1,
     "sgitool: out.sgi: cannot replace: No space left on device", Target::Intact},
    {"RenameFails", {"--fail", "rename=EXDEV"}, {}, true, 1,
     "sgitool: out.sgi: cannot replace: Invalid cross-device link", Target::Intact},
    {"RenameFailsWithANamedTemporary", {"--no-unnamed-files", "--fail", "rename=EXDEV"}, {}, true, 1,
     "sgitool: out.sgi: cannot replace: Invalid cross-device link", Target::Intact},
    {"NoSyncAsksForNone", {"--fail", "fdatasync=EIO", "--fail", "fsync=EIO"}, {"--no-sync"}, true, 0, "",
     Target::Written},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DurableOutputFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DurableOutputFaultTest, LeavesTheTargetAsItSaysAndNoTemporary) {
    const FaultCase& c = GetParam();
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));
    if (c.existing) writeFile(dir + "/out.sgi", OLD);
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"in.ppm", "out.sgi"});
    const ToolRun r = runWithFaults(dir, c.faults, args);
    ASSERT_NE(r.exitCode, 77) << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (*c.message != 0) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    switch (c.target) {
        case Target::Absent:
            EXPECT_FALSE(fileExists(dir + "/out.sgi"));
            break;
        case Target::Intact:
            EXPECT_EQ(readFile(dir + "/out.sgi"), OLD);
            break;
        case Target::Written:
            EXPECT_EQ(decodeSgi(readFile(dir + "/out.sgi")).image, picture());
            break;
    }
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Outputs, DurableOutputFaultTest, ::testing::ValuesIn(FAULTS),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

TEST(DurableOutputTest, ABatchSyncsItsFolderOnceAndSaysWhenThatFails) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/a.ppm", encodePnm(picture(), '6'));
    writeFile(dir + "/b.ppm", encodePnm(picture(), '6'));
    const ToolRun r =
        runWithFaults(dir, {"--fail", "fsync=EIO"}, {"convert", "--to", "sgi", "-o", "out", "a.ppm", "b.ppm"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "sgitool: out: cannot sync: Input/output error\n");
    EXPECT_EQ(listDirectory(dir + "/out"), (std::vector<std::string>{"a.sgi", "b.sgi"}));
}

// A conversion that waits, its output open, for the rest of its input: PPM
// rows fed through a FIFO that the test holds open for writing.
class WaitingConversion {
public:
    WaitingConversion(const std::string& dir, const std::string& output, bool named,
                      const std::vector<std::string>& options = {})
        : dir_(dir) {
        fifo_ = dir + "/feed.ppm";
        EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        feed_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);  // a writer, without waiting for the reader
        bytes_ = encodePnm(image(), '6');
        std::vector<std::string> args{SGITOOL_PATH, "convert"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {fifo_, dir + "/" + output});
        if (named) args.insert(args.begin(), {SYSCALL_FAULTS_PATH, "--no-unnamed-files"});
        child_ = startProgram(args);
        // The header and a few rows: the output is open, its first strip not full.
        write(0, 4096);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!holdsTemporaryIn(child_.pid, dir) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        started_ = holdsTemporaryIn(child_.pid, dir);
    }
    ~WaitingConversion() {
        if (child_.pid > 0) {
            ::kill(child_.pid, SIGKILL);
            waitProgram(child_);
        }
        if (feed_ >= 0) ::close(feed_);
        ::unlink(fifo_.c_str());
    }

    static const Image& image() {
        static const Image i = patternImage(64, 3000, 3, 8);
        return i;
    }
    bool started() const { return started_; }
    ToolRun kill() {
        ::kill(child_.pid, SIGKILL);
        return waitProgram(child_);
    }
    ToolRun finish() {
        write(4096, bytes_.size() - 4096);
        ::close(feed_);
        feed_ = -1;
        return waitProgram(child_);
    }

private:
    void write(size_t from, size_t count) {
        EXPECT_EQ(::write(feed_, bytes_.data() + from, count), static_cast<ssize_t>(count));
    }

    std::string dir_;
    std::string fifo_;
    int feed_ = -1;
    std::vector<uint8_t> bytes_;
    Child child_;
    bool started_ = false;
};

TEST(DurableOutputTest, AKilledConversionLeavesNoTemporaryWhereTheSystemHasUnnamedFiles) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/out.png", OLD);
    WaitingConversion conversion(dir, "out.png", false);
    ASSERT_TRUE(conversion.started()) << "the conversion never opened its output";
    const ToolRun r = conversion.kill();
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(readFile(dir + "/out.png"), OLD);
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{});
}

// Without unnamed files the temporary stays, named after its target (a name
// near the system's 255 bytes gets a hash), and goes with the next run
// towards that target, not with one towards another.
TEST(DurableOutputTest, AKilledConversionsNamedTemporaryGoesWithTheNextRunToItsTarget) {
    for (const std::string& target : {std::string("out.png"), std::string(246, 'n') + ".png"}) {
        SCOPED_TRACE(target.size());
        const std::string dir = freshDirectory();
        writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));
        {
            WaitingConversion conversion(dir, target, true);
            ASSERT_TRUE(conversion.started()) << "the conversion never opened its output";
            EXPECT_EQ(conversion.kill().signal, SIGKILL);
        }
        const std::vector<std::string> left = temporariesIn(dir);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_LE(left[0].size(), 255u);
        if (target.size() < 200) {
            EXPECT_EQ(left[0], ".out.png.sgitool-0");
        } else {
            EXPECT_EQ(left[0].rfind("." + std::string(200, 'n'), 0), 0u) << left[0];
            EXPECT_NE(left[0].find('~'), std::string::npos) << left[0];
        }
        ToolRun r = runTool({"convert", "in.ppm", "other.png"}, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(temporariesIn(dir), left);
        r = runTool({"convert", "in.ppm", target}, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{});
        EXPECT_EQ(readPng(dir + "/" + target), picture());
    }
}

// A conversion still writing holds its temporary: another run towards the
// same target, with a named temporary or an unnamed one, removes only the
// abandoned ones, and the first conversion then completes.
TEST(DurableOutputTest, ARunningConversionsTemporaryOutlivesTheCleanUp) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));
    WaitingConversion running(dir, "out.png", true);
    ASSERT_TRUE(running.started()) << "the conversion never opened its output";
    ASSERT_EQ(temporariesIn(dir), std::vector<std::string>{".out.png.sgitool-0"});
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        writeFile(dir + "/.out.png.sgitool-1", OLD);
        writeFile(dir + "/.out.png.sgitool-3", OLD);  // past one free index
        const ToolRun r =
            runWithFaults(dir, named ? std::vector<std::string>{"--no-unnamed-files"} : std::vector<std::string>{},
                          {"convert", "in.ppm", "out.png"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{".out.png.sgitool-0"});
        EXPECT_EQ(readPng(dir + "/out.png"), picture());
    }
    const ToolRun r = running.finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readPng(dir + "/out.png"), WaitingConversion::image());
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{});
}

// Without clobbering, a target that appears while the conversion runs is
// left alone, whichever temporary the output had: skipped, not failed.
TEST(DurableOutputTest, NoClobberLeavesATargetThatAppearedMeanwhile) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        const std::string dir = freshDirectory();
        WaitingConversion conversion(dir, "out.png", named, {"-n", "-v"});
        ASSERT_TRUE(conversion.started()) << "the conversion never opened its output";
        writeFile(dir + "/out.png", OLD);
        const ToolRun r = conversion.finish();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("skipped, the output exists (--no-clobber)"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir + "/out.png"), OLD);
        EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{});
    }
}

TEST(DurableOutputTest, DataIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed (scripts/packages.d/durability.txt)";
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));

    {
        SCOPED_TRACE("an unnamed temporary");
        const std::vector<Call> calls = traced(dir, "$TRACE $T convert in.ppm out.sgi");
        const size_t made = find(calls, "openat", "O_TMPFILE");
        ASSERT_NE(made, SIZE_MAX) << dump(calls);
        const std::string fd = result(calls[made]);
        const size_t synced = find(calls, "fdatasync", "fdatasync(" + fd + ")", made);
        const size_t linked = find(calls, "linkat", "/proc/self/fd/" + fd + "\"", synced);
        const size_t renamed = find(calls, "rename", "\"out.sgi\"", linked);
        const size_t folder = find(calls, "openat", "O_DIRECTORY", renamed);
        ASSERT_NE(renamed, SIZE_MAX) << dump(calls);
        ASSERT_NE(folder, SIZE_MAX) << dump(calls);
        EXPECT_NE(find(calls, "fsync", "fsync(" + result(calls[folder]) + ")", folder), SIZE_MAX) << dump(calls);
    }
    {
        SCOPED_TRACE("a named temporary");
        const std::vector<Call> calls = traced(dir, "$F --no-unnamed-files $TRACE $T convert in.ppm out.sgi");
        const size_t made = find(calls, "openat", "\".out.sgi.sgitool-0\", O_RDWR|O_CREAT|O_EXCL");
        ASSERT_NE(made, SIZE_MAX) << dump(calls);
        const size_t synced = find(calls, "fdatasync", "fdatasync(" + result(calls[made]) + ")", made);
        const size_t renamed = find(calls, "rename", "\".out.sgi.sgitool-0\", \"out.sgi\"", synced);
        const size_t folder = find(calls, "openat", "O_DIRECTORY", renamed);
        ASSERT_NE(folder, SIZE_MAX) << dump(calls);
        EXPECT_NE(find(calls, "fsync", "fsync(" + result(calls[folder]) + ")", folder), SIZE_MAX) << dump(calls);
    }
    // A batch: each file's data before its rename, the folder once after the last.
    {
        SCOPED_TRACE("a batch");
        writeFile(dir + "/b.ppm", encodePnm(picture(), '5'));
        writeFile(dir + "/c.ppm", encodePnm(picture(), '7'));
        const std::vector<Call> calls = traced(dir, "$TRACE $T convert --to sgi -o out -j 3 in.ppm b.ppm c.ppm");
        EXPECT_EQ(count(calls, "fdatasync"), 3u) << dump(calls);
        EXPECT_EQ(count(calls, "rename"), 3u) << dump(calls);
        ASSERT_EQ(count(calls, "fsync"), 1u) << dump(calls);
        const size_t fsync = find(calls, "fsync", "");
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].name == "rename") {
                EXPECT_LT(i, fsync) << dump(calls);
            }
        }
        EXPECT_NE(find(calls, "openat", "\"out\", O_RDONLY|O_CLOEXEC|O_DIRECTORY"), SIZE_MAX) << dump(calls);
    }
    // Nothing to sync: asked not to, or a stream.
    for (const char* commands : {"$TRACE $T convert --no-sync in.ppm out.sgi",
                                 "$TRACE $T convert in.ppm --to sgi - > piped.sgi",
                                 "mkfifo fifo && { cat fifo > fifo.sgi & } && $TRACE $T convert in.ppm --to sgi fifo"
                                 " && wait && rm fifo"}) {
        SCOPED_TRACE(commands);
        const std::vector<Call> calls = traced(dir, commands);
        EXPECT_EQ(count(calls, "fdatasync"), 0u) << dump(calls);
        EXPECT_EQ(count(calls, "fsync"), 0u) << dump(calls);
        EXPECT_GT(calls.size(), 0u);
    }
    EXPECT_EQ(decodeSgi(readFile(dir + "/piped.sgi")).image, picture());
    EXPECT_EQ(decodeSgi(readFile(dir + "/fifo.sgi")).image, picture());
}

}  // namespace
