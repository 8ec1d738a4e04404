// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// An SGI input is examined once: the tool opens it for its own look at the
// first bytes, and the kernel opens it by name for the query and for the
// load, which its contract owes; nothing stats it by name, each descriptor
// on it is looked at once, and its header is read once by each of the three.
// A batch stats each input once by name (so that no output can replace an
// input of the batch) and otherwise examines it as one conversion does. A
// save's output is looked at through the descriptor the tool holds on it.
// strace shows the calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>

#include "test_images.h"
#include "tool_runner.h"
#include "traced_calls.h"

namespace {

const char* const CALLS = "openat,open,close,read,pread64,%%stat";

bool isStat(const std::string& name) {
    return name == "stat" || name == "lstat" || name == "fstat" || name == "newfstatat" || name == "statx" ||
           name == "fstatat64" || name == "stat64" || name == "fstat64" || name == "lstat64";
}

// The first argument of a call: a descriptor, AT_FDCWD or a quoted path.
std::string firstArgument(const Call& c) {
    const size_t open = c.text.find('(');
    const size_t end = c.text.find_first_of(",)", open);
    return c.text.substr(open + 1, end - open - 1);
}

// What the traced calls did to the file named `input`.
struct Examination {
    int opens = 0;
    int statsByName = 0;
    int headerReads = 0;                 // reads at its offset 0
    std::map<std::string, int> looks;    // stats through each descriptor opened on it, by open
};

Examination examinationOf(const std::vector<Call>& calls, const std::string& input) {
    Examination e;
    const std::string quoted = "\"" + input + "\"";
    std::map<std::string, std::string> live;  // descriptor -> the open it came from
    std::set<std::string> atStart;            // descriptors whose next plain read is at offset 0
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        const std::string fd = firstArgument(c);
        if ((c.name == "openat" || c.name == "open") && c.text.find(quoted) != std::string::npos) {
            const std::string got = result(c);
            if (got.empty() || got[0] == '-' || got == "?") continue;
            ++e.opens;
            const std::string key = std::to_string(e.opens);
            live[got] = key;
            atStart.insert(got);
            e.looks[key] = 0;
        } else if (isStat(c.name) && c.text.find(quoted) != std::string::npos) {
            ++e.statsByName;
        } else if (live.count(fd) != 0) {
            if (c.name == "close") {
                live.erase(fd);
                atStart.erase(fd);
            } else if (isStat(c.name)) {
                ++e.looks[live[fd]];
            } else if (c.name == "pread64") {
                if (c.text.rfind(", 0)") != std::string::npos && c.text.rfind(", 0)") > c.text.rfind(" = ") - 5) {
                    ++e.headerReads;
                }
            } else if (c.name == "read" && atStart.erase(fd) != 0) {
                ++e.headerReads;
            }
        }
    }
    return e;
}

void expectExaminedOnce(const Examination& e, int statsByName, const std::string& log) {
    EXPECT_GE(e.opens, 1) << log;
    EXPECT_LE(e.opens, 3) << log;
    EXPECT_EQ(e.statsByName, statsByName) << log;
    for (const auto& [open, looks] : e.looks) EXPECT_LE(looks, 1) << "open " << open << "\n" << log;
    EXPECT_GE(e.headerReads, 1) << log;
    EXPECT_LE(e.headerReads, 3) << log;
}

TEST(InputExaminationTest, AnSgiInputIsOpenedStatedAndReadAsFewTimesAsTheKernelNeeds) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed (scripts/packages.d/durability.txt)";
    const std::string dir = freshDirectory();
    const Image image = patternImage(40, 30, 3, 7);
    writeFile(dir + "/in.sgi", encodeSgiRle(image));
    writeFile(dir + "/b.sgi", encodeSgiRaw(image));
    struct Case {
        const char* commands;
        std::vector<std::string> inputs;
        int statsByName;
    };
    const Case cases[] = {
        {"$TRACE $T convert in.sgi out.png", {"in.sgi"}, 0},
        {"$TRACE $T convert in.sgi out.ppm", {"in.sgi"}, 0},
        {"$TRACE $T convert in.sgi out.sgi", {"in.sgi"}, 0},
        {"$TRACE $T convert in.sgi --to png - > piped.png", {"in.sgi"}, 0},
        {"$TRACE $T convert --to png -o batch -j 1 in.sgi b.sgi", {"in.sgi", "b.sgi"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        const std::vector<Call> calls = traced(dir, c.commands, CALLS);
        for (const std::string& input : c.inputs) {
            SCOPED_TRACE(input);
            expectExaminedOnce(examinationOf(calls, input), c.statsByName, dump(calls));
        }
    }
    EXPECT_EQ(readPng(dir + "/out.png"), image);
    EXPECT_EQ(readPng(dir + "/piped.png"), image);
    EXPECT_EQ(readPng(dir + "/batch/b.png"), image);
}

// The run-length save's size is asked of the file the tool holds, never of
// a name: not of an unnamed temporary's /proc name, a stream's spool, or a
// named temporary.
TEST(InputExaminationTest, ASavedOutputIsLookedAtThroughItsDescriptor) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed (scripts/packages.d/durability.txt)";
    const std::string dir = freshDirectory();
    const Image image = patternImage(40, 30, 4, 3);
    writeFile(dir + "/in.ppm", encodePnm(patternImage(40, 30, 3, 3), '6'));
    writePng(dir + "/in.png", image);
    for (const char* commands : {"$TRACE $T convert in.ppm out.sgi", "$TRACE $T convert in.png --to sgi - > piped.sgi",
                                 "$F --no-unnamed-files $TRACE $T convert in.png named.sgi"}) {
        SCOPED_TRACE(commands);
        const std::vector<Call> calls = traced(dir, commands, CALLS);
        for (const Call& c : calls) {
            // A look at a temporary's name itself (is it there, is it a link)
            // is not one at the file it names.
            if (!isStat(c.name) || c.text.find("AT_SYMLINK_NOFOLLOW") != std::string::npos) continue;
            EXPECT_EQ(c.text.find("/fd/"), std::string::npos) << dump(calls);
            EXPECT_EQ(c.text.find(".sgitool-"), std::string::npos) << dump(calls);
        }
    }
    EXPECT_EQ(decodeSgi(readFile(dir + "/piped.sgi")).image, image);
    EXPECT_EQ(decodeSgi(readFile(dir + "/named.sgi")).image, image);
}

}  // namespace
