// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// sgitool in pipelines: "-" as standard input and output, a pipe wherever a
// file goes, with netpbm's tools on the other end of the pipe. Every case
// runs a shell pipeline and reads the last file back with the tests' own
// decoders, pixel for pixel. A FIFO input waits for its writer, as any
// pipeline tool's does, but is never waited on when the conversion is
// decided without it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_images.h"
#include "tool_runner.h"

namespace {

// The shell runs each pipeline with the tool as "$T".
ToolRun pipeline(const std::string& dir, const std::string& commands) {
    return runProgram({"sh", "-c", "set -e; T=\"$0\"; cd \"$1\"; " + commands, SGITOOL_PATH, dir});
}

bool netpbmInstalled() {
    return runProgram({"sh", "-c", "command -v pngtopnm && command -v pnmtopng && command -v pnmtoplainpnm"})
               .exitCode == 0;
}

void requireNetpbm() {
    // CI installs netpbm (scripts/packages.d); elsewhere its absence skips.
    if (!netpbmInstalled()) {
        if (std::getenv("CI") != nullptr) FAIL() << "netpbm is not installed";
        GTEST_SKIP() << "netpbm is not installed";
    }
}

enum class Read { Sgi, Pnm, Png };

enum class Source { Rgb, Grey, Rgba, Rgb16 };

struct PipeCase {
    const char* name;
    const char* commands;  // in a directory holding the inputs below; writes `result`
    const char* result;
    Read read;
    Source source;     // the image the inputs hold
    int32_t channels;  // of the expected image: the source's, converted
};

// Inputs: rgb.png, rgb.sgi (run-length), grey.sgi, rgba.sgi, rgb16.png, bw.pbm
const PipeCase PIPES[] = {
    {"PngToPnmIntoSgi", "pngtopnm rgb.png | $T convert - out.sgi", "out.sgi", Read::Sgi, Source::Rgb, 3},
    {"SgiToPpmIntoPnmToPng", "$T convert rgb.sgi --to ppm - | pnmtopng > out.png", "out.png", Read::Png,
     Source::Rgb, 3},
    {"SgiToPngIntoPngToPnm", "$T convert rgb.sgi --to png - | pngtopnm > out.ppm", "out.ppm", Read::Pnm,
     Source::Rgb, 3},
    {"GreySgiToPgmIntoPnmToPng", "$T convert grey.sgi --to pgm - | pnmtopng > out.png", "out.png", Read::Png,
     Source::Grey, 1},
    {"PngFromAPipe", "cat rgb.png | $T convert - --to pam - > out.pam", "out.pam", Read::Pnm, Source::Rgb, 3},
    {"SgiFromAPipeToAPipe", "cat rgba.sgi | $T convert - --to sgi - | $T convert - out.pam", "out.pam",
     Read::Pnm, Source::Rgba, 4},
    {"SgiFromAPipeRaw", "cat rgb.sgi | $T convert --raw - --to sgi - > out.sgi", "out.sgi", Read::Sgi,
     Source::Rgb, 3},
    {"PpmFromAPipeIntoAnRgbaSgi", "pngtopnm rgb.png | $T convert - out.rgba", "out.rgba", Read::Sgi,
     Source::Rgb, 4},
    {"PlainPpmFromAPipe", "pngtopnm rgb.png | pnmtoplainpnm | $T convert - out.sgi", "out.sgi", Read::Sgi,
     Source::Rgb, 3},
    {"PlainPgmFromAPipe", "$T convert grey.sgi --to pgm - | pnmtoplainpnm | $T convert - out.bw", "out.bw",
     Read::Sgi, Source::Grey, 1},
    {"SixteenBitPpmFromAPipe", "pngtopnm rgb16.png | $T convert - out.sgi", "out.sgi", Read::Sgi, Source::Rgb16,
     3},
    {"SixteenBitPlainPpmFromAPipe", "pngtopnm rgb16.png | pnmtoplainpnm | $T convert - out.sgi", "out.sgi",
     Read::Sgi, Source::Rgb16, 3},
    {"DevStdinAndDevStdout", "pngtopnm rgb.png | $T convert /dev/stdin --to ppm /dev/stdout > out.ppm",
     "out.ppm", Read::Pnm, Source::Rgb, 3},
    {"StandardInputRedirectedFromAFile", "$T convert - --to sgi - < rgb.png > out.sgi", "out.sgi", Read::Sgi,
     Source::Rgb, 3},
    {"SgiOnStandardInputFromAFile", "$T convert - --to pam - < rgba.sgi > out.pam", "out.pam", Read::Pnm,
     Source::Rgba, 4},
    {"StandardInputReadFromWhereItStands",
     "{ head -c 3 > /dev/null; $T convert - --to ppm out.ppm; } < rgb.pnm.padded", "out.ppm", Read::Pnm, Source::Rgb,
     3},
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class PipelineTest : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PipelineTest, PixelsComeOutExact) {
    requireNetpbm();
    const PipeCase& c = GetParam();
    const std::string dir = freshDirectory();
    const Image rgb = patternImage(37, 23, 3, 4);
    const Image grey = patternImage(37, 23, 1, 5);
    const Image rgba = patternImage(37, 23, 4, 6);
    writePng(dir + "/rgb.png", rgb);
    writeFile(dir + "/rgb.sgi", encodeSgiRle(rgb));
    writeFile(dir + "/grey.sgi", encodeSgiRle(grey));
    writeFile(dir + "/rgba.sgi", encodeSgiRle(rgba));
    // Two-byte samples of both bytes their own, kept at 16 bits all the way.
    const Image rgb16 = patternImage(37, 23, 3, 7, 16);
    writePng16(dir + "/rgb16.png", 37, 23, 3, rgb16.pixels);
    // Three bytes that a reader before the tool takes, then the image.
    std::vector<uint8_t> padded{'x', 'y', 'z'};
    const std::vector<uint8_t> ppm = encodePnm(rgb, '6');
    padded.insert(padded.end(), ppm.begin(), ppm.end());
    writeFile(dir + "/rgb.pnm.padded", padded);

    const ToolRun r = pipeline(dir, c.commands);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = dir + "/" + c.result;
    const Image& source = c.source == Source::Grey   ? grey
                          : c.source == Source::Rgba ? rgba
                          : c.source == Source::Rgb16 ? rgb16
                                                      : rgb;
    const Image expected = expectedConversion(source, c.channels);
    Image got;
    if (c.read == Read::Sgi) got = decodeSgi(readFile(file)).image;
    if (c.read == Read::Pnm) got = decodePnm(readFile(file));
    if (c.read == Read::Png) got = readPng(file);
    EXPECT_EQ(got, expected);
    // Nothing left beside the outputs: pipes need no named temporary files.
    for (const std::string& name : listDirectory(dir)) EXPECT_EQ(name.find(".sgitool"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Pipes, PipelineTest, ::testing::ValuesIn(PIPES),
                         [](const ::testing::TestParamInfo<PipeCase>& p) { return std::string(p.param.name); });

// PBM from netpbm's own writers, plain and binary, through a pipe.
TEST(PipelineTest, PbmPlainAndBinaryFromAPipe) {
    requireNetpbm();
    const std::string dir = freshDirectory();
    const Image bw = bilevelImage(29, 11, 3);
    writeFile(dir + "/bw.pbm", encodePbm(bw, false));
    for (const char* commands : {"cat bw.pbm | $T convert - --to pgm - > out.pgm",
                                 "pnmtoplainpnm bw.pbm | $T convert - --to pgm - > out.pgm",
                                 "pnmtoplainpnm bw.pbm | $T convert - out.bw && $T convert out.bw out.pgm"}) {
        SCOPED_TRACE(commands);
        const ToolRun r = pipeline(dir, commands);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(decodePnm(readFile(dir + "/out.pgm")), bw);
    }
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// info, check and compare read standard input as they read a file: the
// same words. The size is what was read from the stream: for check the whole
// image, for info the header (and the tables with --tables), which is all
// that info reads of a stream.
TEST(PipelineTest, InfoCheckAndCompareReadStandardInput) {
    const std::string dir = freshDirectory();
    const Image image = patternImage(640, 3, 3);
    const std::vector<uint8_t> sgi = encodeSgiRle(image);
    writeFile(dir + "/in.sgi", sgi);
    writeFile(dir + "/in.pam", encodePnm(image, '7'));
    struct Command {
        std::vector<std::string> args;
        size_t readBytes;  // of the stream
    };
    const size_t tables = 2 * 4 * 3 * 3;
    const std::vector<Command> commands = {{{"info"}, 512},          {{"info", "--json"}, 512},
                                           {{"info", "--tables"}, 512 + tables},
                                           {{"check"}, sgi.size()},   {{"check", "--json"}, sgi.size()}};
    for (const Command& c : commands) {
        std::string joined;
        for (const std::string& a : c.args) joined += " " + a;
        SCOPED_TRACE(joined);
        const ToolRun file = pipeline(dir, "$T" + joined + " in.sgi");
        const ToolRun piped = pipeline(dir, "cat in.sgi | $T" + joined + " -");
        EXPECT_EQ(file.exitCode, 0) << file.err;
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        std::string expected = replaceAll(file.out, "in.sgi", "-");
        const std::string size = std::to_string(sgi.size());
        const std::string read = std::to_string(c.readBytes);
        expected = replaceAll(expected, ", " + size + " bytes", ", " + read + " bytes");
        expected = replaceAll(expected, "\"fileSize\": " + size, "\"fileSize\": " + read);
        EXPECT_EQ(piped.out, expected);
    }
    ToolRun r = pipeline(dir, "cat in.pam | $T compare - in.sgi");
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("equal"), std::string::npos) << r.out;
    r = pipeline(dir, "echo hello | $T info -");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("-: not an SGI image"), std::string::npos) << r.err;
}

// A failure on a pipe: the message names standard input, and standard output
// gets no SGI bytes (the file is assembled aside and copied only on success).
TEST(PipelineTest, FailuresNameTheStreams) {
    const std::string dir = freshDirectory();
    std::vector<uint8_t> cut = encodeSgiRle(patternImage(20, 10, 3));
    cut.resize(cut.size() - 30);
    writeFile(dir + "/cut.sgi", cut);
    ToolRun r = pipeline(dir, "cat cut.sgi | $T convert - --to sgi - > out.sgi");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("standard input: file cannot be read, or is cut short"), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(dir + "/out.sgi").empty());
    r = pipeline(dir, "printf 'P3 2 2 255 1 2 3' | $T convert - --to ppm - > out.ppm");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("standard input: file is truncated"), std::string::npos) << r.err;
}

// The tool waits for a FIFO's writer, and lets it go when a watchdog opens
// the FIFO for writing (which succeeds at once only when a reader waits) and
// closes it, so a test of a tool that should not have waited fails instead of
// hanging.
class FifoWatchdog {
public:
    FifoWatchdog(std::vector<std::string> fifos, std::chrono::seconds patience)
        : thread_([this, fifos, patience] {
              const auto deadline = std::chrono::steady_clock::now() + patience;
              while (!done_ && std::chrono::steady_clock::now() < deadline) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
              while (!done_) {
                  fired_ = true;
                  for (const std::string& f : fifos) {
                      const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
                      if (fd >= 0) ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~FifoWatchdog() {
        done_ = true;
        thread_.join();
    }
    bool fired() const { return fired_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

TEST(PipelineTest, FifoInputWaitsForItsWriterAndConverts) {
    const std::string dir = freshDirectory();
    const Image image = patternImage(33, 17, 3, 8);
    struct Case {
        const char* fifo;
        std::vector<uint8_t> bytes;
        std::vector<std::string> args;  // the FIFO's path is appended
    };
    const std::vector<Case> cases = {
        {"in.ppm", encodePnm(image, '6'), {"convert", "--to", "sgi", "-"}},
        {"in.sgi", encodeSgiRle(image), {"convert", "--to", "pam", "-"}},
        {"in.png", {}, {"convert", "--to", "ppm", "-"}},
    };
    writePng(dir + "/source.png", image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        const std::string fifo = dir + "/" + c.fifo;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args{SGITOOL_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The input before the output: convert IN OUT.
        args.insert(args.end() - 1, fifo);
        Child child = startProgram(args);
        std::vector<uint8_t> bytes = c.bytes.empty() ? readFile(dir + "/source.png") : c.bytes;
        {
            FifoWatchdog watchdog({fifo}, std::chrono::seconds(20));
            const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the tool to open it
            ASSERT_GE(fd, 0);
            // Slowly, in two parts: a reader must wait for the rest.
            const size_t half = bytes.size() / 2;
            ASSERT_EQ(::write(fd, bytes.data(), half), static_cast<ssize_t>(half));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(::write(fd, bytes.data() + half, bytes.size() - half),
                      static_cast<ssize_t>(bytes.size() - half));
            ::close(fd);
        }
        const ToolRun r = waitProgram(child);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<uint8_t> out(r.out.begin(), r.out.end());
        if (std::string(c.fifo) == "in.ppm") {
            EXPECT_EQ(decodeSgi(out).image, image);
        } else {
            EXPECT_EQ(decodePnm(out), image);
        }
    }
}

// What is decided from the names alone never opens the input: a skipped
// output, an output directory that cannot be made, a wrong command line.
TEST(PipelineTest, FifoWithoutAWriterIsNotWaitedOnWhenTheOutcomeIsKnown) {
    const std::string dir = freshDirectory();
    const std::string fifo = dir + "/in.ppm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeFile(dir + "/exists.sgi", {'k', 'e', 'e', 'p'});
    writeFile(dir + "/file", {1});
    FifoWatchdog watchdog({fifo}, std::chrono::seconds(20));
    ToolRun r = runTool({"convert", "-n", fifo, dir + "/exists.sgi"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir + "/exists.sgi"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    r = runTool({"convert", "--to", "sgi", "-o", dir + "/file/sub", fifo});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot create directory"), std::string::npos) << r.err;
    r = runTool({"convert", fifo, dir + "/out.tiff"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(watchdog.fired());
}

}  // namespace
