// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The standard streams under faults: a standard output that fails (a full
// device) or is closed, every report kind and the batch's JSON lines among
// them; no file the tool opens in the place of a closed stream; lists with
// CRLF line ends; control characters of names escaped in messages; a
// temporary folder that is missing. Each case runs the tool in a shell with
// its redirections and holds it to the exit code, the whole of standard
// error (which names the stream or the file), what reached standard output,
// the outputs that must be whole or absent, and no temporary left behind.
//
// SGITOOL_UNDER_TEST names another build of the tool to run instead (an
// older one, to see which cases it fails).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "test_images.h"
#include "tool_runner.h"

extern char** environ;

namespace {

std::string toolPath() {
    const char* other = std::getenv("SGITOOL_UNDER_TEST");
    return other != nullptr && *other != 0 ? other : SGITOOL_PATH;
}

const Image& picture() {
    static const Image image = patternImage(20, 10, 3, 7);
    return image;
}

// A folder holding x.sgi, a.sgi and b.sgi (the picture, run-length) and
// tmp/, the TMPDIR of every run.
std::string fixture() {
    const std::string dir = freshDirectory();
    for (const char* name : {"x.sgi", "a.sgi", "b.sgi"}) writeFile(dir + "/" + name, encodeSgiRle(picture()));
    ::mkdir((dir + "/tmp").c_str(), 0700);
    return dir;
}

// `commands` in sh, in `dir`, with the tool as "$T" and TMPDIR=dir/tmp.
ToolRun shell(const std::string& dir, const std::string& commands) {
    return runProgram({"sh", "-c", "T=\"$0\"; cd \"$1\" || exit 99; export TMPDIR=\"$1/tmp\"; " + commands,
                       toolPath(), dir});
}

// No temporary of the tool's beside the outputs, and none in TMPDIR.
void expectNoTemporaries(const std::string& dir) {
    for (const std::string& folder : {dir, dir + "/D"}) {
        for (const std::string& name : listDirectory(folder)) {
            EXPECT_NE(name.rfind(".sgitool-", 0), 0u) << folder << "/" << name;
        }
    }
    EXPECT_TRUE(listDirectory(dir + "/tmp").empty());
}

constexpr const char* FULL = "sgitool: standard output: cannot write: No space left on device\n";
constexpr const char* CLOSED = "sgitool: standard output: cannot write: Bad file descriptor\n";

struct StreamFault {
    const char* name;
    const char* commands;
    int exitCode;
    const char* err;                   // the whole of standard error
    const char* out;                   // what reached the shell's standard output
    std::vector<std::string> whole;    // PNG outputs that must hold the picture
    std::vector<std::string> absent;   // files that must not be there
};

const StreamFault FAULTS[] = {
    // Standard output on a full device: every kind of report.
    {"InfoOnAFullDevice", "\"$T\" info x.sgi >/dev/full", 1, FULL, "", {}, {}},
    {"InfoTablesOnAFullDevice", "\"$T\" info --tables x.sgi >/dev/full", 1, FULL, "", {}, {}},
    {"InfoJsonOnAFullDevice", "\"$T\" info --json x.sgi >/dev/full", 1, FULL, "", {}, {}},
    {"InfoJsonLinesOnAFullDevice", "\"$T\" info --json-lines x.sgi >/dev/full", 1, FULL, "", {}, {}},
    {"CheckOnAFullDevice", "\"$T\" check x.sgi >/dev/full", 1, FULL, "", {}, {}},
    {"CheckJsonOnAFullDevice", "\"$T\" check --json x.sgi >/dev/full", 1, FULL, "", {}, {}},
    {"CheckJsonLinesOnAFullDevice", "\"$T\" check --json-lines x.sgi >/dev/full", 1, FULL, "", {}, {}},
    {"CompareOnAFullDevice", "\"$T\" compare x.sgi a.sgi >/dev/full", 1, FULL, "", {}, {}},
    {"HelpOnAFullDevice", "\"$T\" --help >/dev/full", 1, FULL, "", {}, {}},
    {"CommandHelpOnAFullDevice", "\"$T\" info --help >/dev/full", 1, FULL, "", {}, {}},
    {"VersionOnAFullDevice", "\"$T\" --version >/dev/full", 1, FULL, "", {}, {}},
    // The conversions are made; only their report is lost, and said to be.
    {"BatchJsonLinesOnAFullDevice", "\"$T\" convert --to png --json -o D x.sgi a.sgi >/dev/full", 1, FULL, "",
     {"D/x.png", "D/a.png"}, {}},

    // Standard output closed: a piped input's spool must not become it.
    {"PipedSgiToPpmOnClosedOutput", "cat x.sgi | \"$T\" convert - --to ppm - >&-", 1,
     "sgitool: standard output: cannot write: Bad file descriptor\n", "", {}, {}},
    {"PipedSgiToSgiOnClosedOutput", "cat x.sgi | \"$T\" convert - --to sgi - >&-", 1, CLOSED, "", {}, {}},
    {"InfoOnClosedOutput", "\"$T\" info x.sgi >&-", 1, CLOSED, "", {}, {}},
    {"InfoOfAPipeOnClosedOutput", "cat x.sgi | \"$T\" info - >&-", 1, CLOSED, "", {}, {}},
    {"CheckOfAPipeOnClosedOutput", "cat x.sgi | \"$T\" check - >&-", 1, CLOSED, "", {}, {}},
    {"BatchJsonOnClosedOutput", "\"$T\" convert --to png --json -o D x.sgi >&-", 1, CLOSED, "", {"D/x.png"}, {}},

    // Lists written on Windows: CRLF ends a line (blank ones skipped), and a
    // CR that ends the list too.
    {"CrlfList", "printf 'a.sgi\\r\\n\\r\\nb.sgi\\r' >list && \"$T\" convert --to png -o D --files-from list", 0,
     "", "", {"D/a.png", "D/b.png"}, {}},
    // With -0 a CR is a byte of the name, shown escaped.
    {"CrKeptInANulList", "printf 'a.sgi\\r\\0' | \"$T\" convert --to png -o D --files-from - -0", 1,
     "sgitool: 1 of 1 files failed:\n  'a.sgi'$'\\r': cannot open: No such file or directory\n", "", {},
     {"D/a.png"}},
    {"EscapeSequenceInAName", "\"$T\" info \"$(printf 'no\\033[31m.sgi')\"", 1,
     "sgitool: 'no'$'\\033''[31m.sgi': cannot open: No such file or directory\n", "", {}, {}},
    {"CarriageReturnInAnOutputName", "\"$T\" convert x.sgi \"$(printf 'new\\r')/y.png\"", 1,
     "sgitool: 'new'$'\\r''/y.png': cannot create output in 'new'$'\\r''/': No such file or directory\n", "",
     {}, {}},

    // No temporary folder: the message says which folder and which variable.
    {"PipedSgiWithoutTemporaryFolder", "cat x.sgi | TMPDIR=/nonexistent \"$T\" convert - out.png", 1,
     "sgitool: standard input: cannot make a temporary file in /nonexistent (TMPDIR): No such file or directory\n",
     "", {}, {"out.png"}},
    {"SgiToStandardOutputWithoutTemporaryFolder", "TMPDIR=/nonexistent \"$T\" convert x.sgi --to sgi -", 1,
     "sgitool: standard output: cannot make a temporary file in /nonexistent (TMPDIR): No such file or directory\n",
     "", {}, {}},
    {"InfoOfAPipeWithoutTemporaryFolder", "cat x.sgi | TMPDIR=/nonexistent \"$T\" info -", 1,
     "sgitool: -: cannot make a temporary file in /nonexistent (TMPDIR): No such file or directory\n", "", {}, {}},
    {"CheckOfAPipeWithoutTemporaryFolder", "cat x.sgi | TMPDIR=/nonexistent \"$T\" check -", 1,
     "sgitool: -: cannot make a temporary file in /nonexistent (TMPDIR): No such file or directory\n", "", {}, {}},
};

void PrintTo(const StreamFault& c, std::ostream* os) { *os << c.name; }

class StreamFaultTest : public ::testing::TestWithParam<StreamFault> {};

TEST_P(StreamFaultTest, FailsAloudAndLeavesNothingHalfDone) {
    const StreamFault& c = GetParam();
    const std::string dir = fixture();
    const ToolRun r = shell(dir, c.commands);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    for (const std::string& f : c.whole) {
        ASSERT_TRUE(fileExists(dir + "/" + f)) << f;
        EXPECT_EQ(readPng(dir + "/" + f), picture()) << f;
    }
    for (const std::string& f : c.absent) EXPECT_FALSE(fileExists(dir + "/" + f)) << f;
    expectNoTemporaries(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamFaultTest, ::testing::ValuesIn(FAULTS),
                         [](const auto& p) { return std::string(p.param.name); });

// What stays as it was: a reader that goes away ends the tool by SIGPIPE, or,
// where SIGPIPE is blocked, is no failure (EPIPE), as for a pipeline's tools;
// a conversion to a full standard output says so once; JSON keeps its own
// escapes for names.
struct Ended {
    int exitCode;
    int signal;
    std::string err;
};

// The tool with standard output a pipe that nobody reads any more.
Ended runIntoAClosedPipe(const std::vector<std::string>& args, bool blockSigpipe, const std::string& dir) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    ::close(pipeEnds[0]);
    const std::string errPath = dir + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    if (blockSigpipe) sigaddset(&mask, SIGPIPE);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string tool = toolPath();
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, tool.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    if (spawned != 0) throw std::runtime_error("cannot run the tool");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    Ended e{WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0, ""};
    const std::vector<uint8_t> err = readFile(errPath);
    e.err.assign(err.begin(), err.end());
    return e;
}

TEST(StandardStreamsKept, AReaderThatGoesAwayEndsTheToolBySigpipe) {
    const std::string dir = fixture();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "x.sgi"}, {"convert", "--to", "png", "--json", "-o", "D", "x.sgi"}}) {
        const Ended e = runIntoAClosedPipe(args, false, dir);
        EXPECT_EQ(e.signal, SIGPIPE) << args[0];
        EXPECT_EQ(e.err, "");
    }
    expectNoTemporaries(dir);
}

TEST(StandardStreamsKept, WithSigpipeBlockedAReaderThatGoesAwayIsNoFailure) {
    const std::string dir = fixture();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "x.sgi"}, {"check", "--json", "x.sgi"}, {"--version"}}) {
        const Ended e = runIntoAClosedPipe(args, true, dir);
        EXPECT_EQ(e.signal, 0) << args[0];
        EXPECT_EQ(e.exitCode, 0) << args[0];
        EXPECT_EQ(e.err, "") << args[0];
    }
    // A conversion's own output to such a pipe fails, as it always did.
    const Ended e = runIntoAClosedPipe({"convert", "x.sgi", "--to", "ppm", "-"}, true, dir);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, "sgitool: standard output: cannot write: Broken pipe\n");
}

TEST(StandardStreamsKept, AConversionToAFullDeviceSaysSoOnce) {
    const std::string dir = fixture();
    const ToolRun r = shell(dir, "\"$T\" convert x.sgi --to ppm - >/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, FULL);
    expectNoTemporaries(dir);
}

TEST(StandardStreamsKept, JsonLinesKeepJsonEscapesForNames) {
    const std::string dir = fixture();
    const ToolRun r = shell(dir, "printf 'a.sgi\\r\\0' | \"$T\" convert --to png --json -o D --files-from - -0");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("{\"name\": \"a.sgi\\u000d\", \"output\": \"D/a.png\", \"status\": \"failed\", "
                         "\"message\": \"a.sgi\\u000d: cannot open: No such file or directory\""),
              std::string::npos)
        << r.out;
}

// Names as messages show them are those that `ls --quoting-style=shell-escape`
// shows for the same files (a UTF-8 locale), for a table of names with every
// kind of character that needs quoting or escaping.
TEST(NameQuoting, MessagesQuoteNamesAsLsDoes) {
    const std::string dir = freshDirectory();
    const std::vector<std::string> names = {
        "plain-name_1.sgi", "a b.sgi", "a.sgi\r", "\ra", "tab\there", "line\nbreak", "it's.sgi", "it's $5",
        "say \"hi\"", "~home", "a~b#c", "#hash", "x=1", "a{b}c]d", "a[b", "a@b%c+d,e:f", "a!b", "a*b?c",
        "a;b|c&d", "a<b>c", "a(b)", "back\\slash", "^caret", "`tick`", "caf\xc3\xa9", "bad\xe9", "esc\x1b[1m",
        "del\x7f", "c1\xc2\x85", "nbsp\xc2\xa0x", "ls\xe2\x80\xa8x", "sur\xed\xa0\x80x", "over\xc0\xafx",
        "\xf4\x90\x80\x80x", "\x01\x02", "\a\b\v\f", "'", "a'b c", "-dash"};
    for (const std::string& name : names) writeFile(dir + "/" + name, {'x'});
    std::vector<std::string> args{toolPath(), "info", "--"};
    for (const std::string& name : names) args.push_back(name);
    const ToolRun tool = runProgram(args, dir);
    const ToolRun ls = runProgram({"env", "LC_ALL=C.UTF-8", "ls", "-1", "--quoting-style=shell-escape", "--", "."},
                                  dir);
    ASSERT_EQ(ls.exitCode, 0) << ls.err;
    // The tool's "sgitool: NAME: not an SGI image ..." lines, by name.
    std::vector<std::string> shown;
    const std::string tail = ": not an SGI image (shorter than the 512-byte header)\n";
    for (size_t at = 0; at < tool.err.size();) {
        const size_t end = tool.err.find(tail, at);
        ASSERT_NE(end, std::string::npos) << tool.err.substr(at);
        ASSERT_EQ(tool.err.compare(at, 9, "sgitool: "), 0) << tool.err.substr(at);
        shown.push_back(tool.err.substr(at + 9, end - at - 9));
        at = end + tail.size();
    }
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> listed;
    for (size_t at = 0, end; (end = ls.out.find('\n', at)) != std::string::npos; at = end + 1) {
        listed.push_back(ls.out.substr(at, end - at));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(shown, listed);
}

// With standard input, output and error all closed, the files the tool
// opens (here a FIFO it reads) take descriptors from 3 up: 0, 1 and 2 are
// held by stand-ins, /dev/null, and its report, which has nowhere to go,
// makes it end with 1.
TEST(ClosedStandardDescriptors, NoFileTheToolOpensTakesTheirPlace) {
    const std::string dir = fixture();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
    const std::string tool = toolPath();
    std::vector<char*> argv{const_cast<char*>(tool.c_str()), const_cast<char*>("info"),
                            const_cast<char*>(fifo.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Returns once the tool has the FIFO open; it then waits for the bytes.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    const auto linkOf = [&](const std::string& entry) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink((fds + entry).c_str(), target, sizeof target);
        return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
    };
    // The tool's descriptor for the FIFO appears as its open returns.
    std::string fifoEntry;
    for (int tries = 0; tries < 3000 && fifoEntry.empty(); ++tries) {
        for (const std::string& entry : listDirectory(fds)) {
            if (linkOf(entry) == fifo) fifoEntry = entry;
        }
        if (fifoEntry.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fifoEntry.empty());
    EXPECT_GE(std::atoi(fifoEntry.c_str()), 3) << fifoEntry;
    for (const char* standard : {"0", "1", "2"}) EXPECT_EQ(linkOf(standard), "/dev/null") << standard;
    const std::vector<uint8_t> bytes = encodeSgiRle(picture());
    EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(writer);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
