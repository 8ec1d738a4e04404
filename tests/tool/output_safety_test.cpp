// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Outputs that never destroy inputs, and targets replaced as their owner
// would want: an output that is an input (the same name, a symbolic link, a
// hard link, standard output redirected to it, a batch writing into its
// inputs' folder) is refused before any work and the input keeps its bytes;
// a symbolic link is written through, a replaced file keeps its mode,
// --no-clobber leaves existing outputs alone. Names: any bytes the system
// takes, and names as long as it takes, are written and read back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <utility>

#include "test_images.h"
#include "tool_runner.h"

namespace {

const Image& picture() {
    static const Image image = patternImage(21, 13, 3, 9);
    return image;
}

ToolRun shell(const std::string& dir, const std::string& commands) {
    return runProgram({"sh", "-c", "T=\"$0\"; cd \"$1\" && " + commands, SGITOOL_PATH, dir});
}

struct SameFileCase {
    const char* name;
    void (*setUp)(const std::string& dir);  // makes in.sgi and whatever names it
    const char* commands;
    const char* message;
};

const SameFileCase SAME_FILE[] = {
    {"SameName", [](const std::string&) {}, "$T convert in.sgi in.sgi",
     "in.sgi: not converted: the output in.sgi is the same file as the input"},
    {"SameFileByAnotherPath", [](const std::string&) {}, "$T convert in.sgi ./../$(basename $PWD)/in.sgi",
     "is the same file as the input"},
    {"ThroughASymbolicLink", [](const std::string& d) { ASSERT_EQ(::symlink("in.sgi", (d + "/link.rgb").c_str()), 0); },
     "$T convert in.sgi link.rgb", "in.sgi: not converted: the output link.rgb is the same file as the input"},
    {"InputThroughASymbolicLink",
     [](const std::string& d) { ASSERT_EQ(::symlink("in.sgi", (d + "/link.sgi").c_str()), 0); },
     "$T convert link.sgi in.sgi", "link.sgi: not converted: the output in.sgi is the same file as the input"},
    {"ThroughAHardLink",
     [](const std::string& d) { ASSERT_EQ(::link((d + "/in.sgi").c_str(), (d + "/hard.sgi").c_str()), 0); },
     "$T convert in.sgi hard.sgi", "in.sgi: not converted: the output hard.sgi is the same file as the input"},
    {"StandardOutputAppendedToTheInput", [](const std::string&) {}, "$T convert in.sgi --to sgi - >> in.sgi",
     "in.sgi: not converted: the output standard output is the same file as the input"},
    {"StandardInputAndTheOutput", [](const std::string&) {}, "$T convert - in.sgi < in.sgi",
     "standard input: not converted: the output in.sgi is the same file as the input"},
    {"BatchIntoTheInputsFolder", [](const std::string&) {}, "$T convert --to sgi -o . in.sgi",
     "in.sgi: not converted: the output ./in.sgi is the same file as the input"},
    // Another input of the batch: in.png would be replaced by the output of in.sgi.
    {"BatchOverAnotherInput", [](const std::string& d) { writePng(d + "/in.png", picture()); },
     "$T convert --to png -o . in.sgi in.png",
     "in.sgi: not converted: the output ./in.png is the same file as the input in.png"},
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

class SameFileTest : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFileTest, IsRefusedAndTheInputStaysIntact) {
    const SameFileCase& c = GetParam();
    const std::string dir = freshDirectory();
    const std::vector<uint8_t> original = encodeSgiRaw(picture());  // a save would make it run-length
    writeFile(dir + "/in.sgi", original);
    c.setUp(dir);
    const std::vector<std::string> before = listDirectory(dir);
    const std::vector<uint8_t> png = fileExists(dir + "/in.png") ? readFile(dir + "/in.png") : std::vector<uint8_t>{};
    const ToolRun r = shell(dir, c.commands);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir + "/in.sgi"), original);
    if (!png.empty()) {
        EXPECT_EQ(readFile(dir + "/in.png"), png);
    }
    EXPECT_EQ(listDirectory(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Outputs, SameFileTest, ::testing::ValuesIn(SAME_FILE),
                         [](const ::testing::TestParamInfo<SameFileCase>& p) { return std::string(p.param.name); });

TEST(OutputSafetyTest, ReplacingThroughASymbolicLinkKeepsTheLink) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));
    ::mkdir((dir + "/real").c_str(), 0755);
    writeFile(dir + "/real/target.sgi", {'o', 'l', 'd'});
    ASSERT_EQ(::symlink("real/target.sgi", (dir + "/link.sgi").c_str()), 0);
    // A chain of links, the last one dangling: the file is made where it leads.
    ASSERT_EQ(::symlink("link2.sgi", (dir + "/chain.sgi").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.sgi", (dir + "/link2.sgi").c_str()), 0);
    for (const char* out : {"link.sgi", "chain.sgi"}) {
        SCOPED_TRACE(out);
        const ToolRun r = runTool({"convert", dir + "/in.ppm", dir + "/" + out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::lstat((dir + "/" + out).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(decodeSgi(readFile(dir + "/real/target.sgi")).image, picture());
    EXPECT_EQ(decodeSgi(readFile(dir + "/real/new.sgi")).image, picture());
    EXPECT_EQ(listDirectory(dir + "/real"), (std::vector<std::string>{"new.sgi", "target.sgi"}));
    // A loop of links is refused, not followed for ever.
    ASSERT_EQ(::symlink("loop.sgi", (dir + "/loop.sgi").c_str()), 0);
    const ToolRun loop = runTool({"convert", dir + "/in.ppm", dir + "/loop.sgi"});
    EXPECT_EQ(loop.exitCode, 1);
    EXPECT_NE(loop.err.find("loop.sgi: too many levels of symbolic links"), std::string::npos) << loop.err;
}

TEST(OutputSafetyTest, AReplacedFileKeepsItsModeAndHardLinksKeepTheOldImage) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));
    for (const mode_t mode : {mode_t{0444}, mode_t{0640}, mode_t{0600}}) {
        SCOPED_TRACE(mode);
        const std::string out = dir + "/out.sgi";
        writeFile(out, {'o', 'l', 'd'});
        ::unlink((dir + "/other.sgi").c_str());
        ASSERT_EQ(::link(out.c_str(), (dir + "/other.sgi").c_str()), 0);
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        const ToolRun r = runTool({"convert", dir + "/in.ppm", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(decodeSgi(readFile(out)).image, picture());
        // As --help says: the replaced file is a new one; the other name keeps the old.
        EXPECT_EQ(readFile(dir + "/other.sgi"), (std::vector<uint8_t>{'o', 'l', 'd'}));
        ::chmod(out.c_str(), 0644);
    }
    // A new file takes its mode from the umask: 0666 less the umask's bits.
    for (const auto& [umask, mode] : {std::pair{"027", 0640u}, {"022", 0644u}, {"077", 0600u}, {"000", 0666u}}) {
        SCOPED_TRACE(umask);
        ::unlink((dir + "/new.sgi").c_str());
        const ToolRun r = runProgram({"sh", "-c", "umask $3 && exec \"$0\" convert \"$1\" \"$2\"", SGITOOL_PATH,
                                      dir + "/in.ppm", dir + "/new.sgi", umask});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat((dir + "/new.sgi").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

// A FIFO or a device that is the target is written as it is, like standard
// output: opened for writing, never replaced by a file of that name; a
// folder there is refused.
TEST(OutputSafetyTest, FifosAndDevicesAreWrittenWhereTheyAreAndFoldersRefused) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));
    const std::string fifo = dir + "/fifo.sgi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both ends are held here, so that no open of the tool's and no read
    // here waits; the image is far smaller than the pipe holds.
    const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ToolRun r = runTool({"convert", dir + "/in.ppm", fifo});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> got;
    uint8_t buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
    ::close(reader);
    EXPECT_EQ(decodeSgi(got).image, picture());
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A null device of the test's own, and a device with no driver behind
    // it (major 240 is for local use), whose open fails at once; making them
    // needs the privilege to.
    const std::string device = dir + "/null.sgi";
    const std::string absent = dir + "/nodriver.sgi";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
        ::mknod(absent.c_str(), S_IFCHR | 0666, makedev(240, 0)) == 0) {
        r = runTool({"convert", dir + "/in.ppm", device});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(::lstat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        r = runTool({"convert", dir + "/in.ppm", absent});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("nodriver.sgi: cannot open: "), std::string::npos) << r.err;
        ASSERT_EQ(::lstat(absent.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    } else {
        std::cout << "not run: devices (no privilege to make them here)\n";
    }
    EXPECT_EQ(listDirectory(dir).size(), fileExists(device) ? 4u : 2u);
    // A folder in the target's place is refused, and left as it was.
    ASSERT_EQ(::mkdir((dir + "/folder.sgi").c_str(), 0755), 0);
    r = runTool({"convert", dir + "/in.ppm", dir + "/folder.sgi"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("folder.sgi: is a directory"), std::string::npos) << r.err;
    EXPECT_TRUE(listDirectory(dir + "/folder.sgi").empty());
}

// A name one byte longer than the system takes: the temporary is made beside
// it, and the rename that would give it the name fails. That is a failure,
// with or without -n, and nothing is left behind.
TEST(OutputSafetyTest, ATargetThatCannotBeGivenItsNameFailsAndLeavesNothing) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));
    const std::string name = std::string(252, 'n') + ".sgi";
    for (const bool noClobber : {false, true}) {
        SCOPED_TRACE(noClobber ? "-n" : "without -n");
        std::vector<std::string> args{"convert", dir + "/in.ppm", dir + "/" + name};
        if (noClobber) args.insert(args.begin() + 1, "-n");
        const ToolRun r = runTool(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(name + ": cannot replace: File name too long"), std::string::npos) << r.err;
        EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"in.ppm"}));
    }
}

// Standard output written through a spool while standard input is closed:
// the spool may take descriptor 0, and its bytes must still reach the output.
TEST(OutputSafetyTest, StandardOutputIsWholeWithStandardInputClosed) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));
    const ToolRun r = shell(dir, "$T convert in.ppm --to sgi - <&- > out.sgi");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodeSgi(readFile(dir + "/out.sgi")).image, picture());
}

TEST(OutputSafetyTest, NoClobberSkipsOutputsThatExist) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/in.ppm", encodePnm(picture(), '6'));
    writeFile(dir + "/old.sgi", {'o', 'l', 'd'});
    ASSERT_EQ(::symlink("nowhere.sgi", (dir + "/dangling.sgi").c_str()), 0);
    for (const char* out : {"old.sgi", "dangling.sgi"}) {
        SCOPED_TRACE(out);
        const ToolRun r = runTool({"convert", "-n", "-v", dir + "/in.ppm", dir + "/" + out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(std::string(out) + ": skipped, the output exists (--no-clobber)"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(readFile(dir + "/old.sgi"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(fileExists(dir + "/nowhere.sgi"));
    ToolRun r = runTool({"convert", "--no-clobber", dir + "/in.ppm", dir + "/new.sgi"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(decodeSgi(readFile(dir + "/new.sgi")).image, picture());
    // A new output made under -n is told as converted, not as skipped.
    r = runTool({"convert", "-n", "-v", dir + "/in.ppm", dir + "/new2.sgi"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("new2.sgi: converted in "), std::string::npos) << r.err;
    EXPECT_EQ(decodeSgi(readFile(dir + "/new2.sgi")).image, picture());
    r = runTool({"convert", "-n", "--json", "--to", "png", "-o", dir, dir + "/in.ppm"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"status\": \"converted\""), std::string::npos) << r.out;
    EXPECT_EQ(readPng(dir + "/in.png"), picture());
    // In a batch: skipped, not failed.
    r = runTool({"convert", "-n", "--json", "--to", "sgi", "-o", dir, dir + "/in.ppm"});
    writeFile(dir + "/in.sgi", {'k'});
    r = runTool({"convert", "-n", "--json", "--to", "sgi", "-o", dir, dir + "/in.ppm"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"status\": \"skipped\""), std::string::npos) << r.out;
    EXPECT_EQ(readFile(dir + "/in.sgi"), (std::vector<uint8_t>{'k'}));
}

// Any name the system takes: bytes that are not UTF-8 (in the file's name
// and in its folder's), and a name of 255 bytes, the most one name may have,
// which leaves no room for a temporary name built on it.
TEST(OutputSafetyTest, AnyNameTheSystemTakesIsWrittenAndReadBack) {
    const std::string dir = freshDirectory();
    writePng(dir + "/in.png", picture());
    const std::string latin1 = dir + "/out\xe9.sgi";
    const std::string folder = dir + "/dossier-\xe9t\xe9";
    ::mkdir(folder.c_str(), 0755);
    const std::string nested = folder + "/\xff\xfe-\xc0\xaf.rgb";
    const std::string longest = dir + "/" + std::string(251, 'n') + ".sgi";
    for (const std::string& name : {latin1, nested, longest}) {
        SCOPED_TRACE(name.substr(dir.size()));
        ToolRun r = runTool({"convert", dir + "/in.png", name});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(decodeSgi(readFile(name)).image, picture());
        r = runTool({"info", name});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        r = runTool({"convert", name, dir + "/back.pam"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(decodePnm(readFile(dir + "/back.pam")), picture());
    }
    EXPECT_EQ(listDirectory(folder), (std::vector<std::string>{"\xff\xfe-\xc0\xaf.rgb"}));
}

}  // namespace
