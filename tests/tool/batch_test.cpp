// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Batch conversion: many files on several threads, some of them broken.

#include <gtest/gtest.h>

#include <string>

#include "test_images.h"
#include "tool_runner.h"

namespace {

struct Made {
    std::string input;   // file name in the source directory
    std::string output;  // expected file name in the output directory, empty if it must fail
    Image image;         // the pixels the output must hold
};

// A mixed set: every input kind at 8 and 16 bits with 1 to 4 channels, each
// kept as it is, and broken files among them.
std::vector<Made> makeSet(const std::string& src) {
    std::vector<Made> set;
    for (int i = 0; i < 12; ++i) {
        const int32_t channels = 1 + (i / 4 + i) % 4;
        const int32_t bits = (i / 4 + i) % 2 == 0 ? 8 : 16;
        const Image image = patternImage(40 + i, 30 - i, channels, static_cast<uint32_t>(i), bits);
        const std::string stem = "img" + std::to_string(i);
        std::string name;
        switch (i % 4) {
            case 0: name = stem + ".sgi"; writeFile(src + "/" + name, encodeSgiRle(image)); break;
            case 1: name = stem + ".rgb"; writeFile(src + "/" + name, encodeSgiRaw(image)); break;
            case 2: name = stem + ".png"; writePng(src + "/" + name, image); break;
            default: name = stem + ".pam"; writeFile(src + "/" + name, encodePnm(image, '7')); break;
        }
        set.push_back({name, stem, image});
    }
    std::vector<uint8_t> cut = encodeSgiRle(patternImage(50, 50, 3));
    cut.resize(cut.size() / 2);
    writeFile(src + "/cut.sgi", cut);
    set.push_back({"cut.sgi", "", {}});
    writeFile(src + "/text.sgi", std::vector<uint8_t>(700, 'z'));
    set.push_back({"text.sgi", "", {}});
    set.push_back({"absent.sgi", "", {}});
    return set;
}

std::vector<std::string> inputs(const std::string& src, const std::vector<Made>& set) {
    std::vector<std::string> args;
    for (const Made& m : set) args.push_back(src + "/" + m.input);
    return args;
}

TEST(BatchTest, ConvertsEveryGoodFileExactlyAndReportsEveryBrokenOne) {
    const std::string src = freshDirectory();
    const std::string out = src + "/out";  // made by the tool
    const std::vector<Made> set = makeSet(src);
    for (const char* to : {"pam", "sgi"}) {
        SCOPED_TRACE(to);
        std::vector<std::string> args{"convert", "--to", to, "-o", out, "-j", "4"};
        for (const std::string& in : inputs(src, set)) args.push_back(in);
        const ToolRun r = runTool(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("3 of 15 files failed:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("cut.sgi: file cannot be read, or is cut short"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("text.sgi: not an SGI image"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("absent.sgi: cannot open"), std::string::npos) << r.err;
        // Not a terminal: no progress line.
        EXPECT_EQ(r.err.find('\r'), std::string::npos);

        std::vector<std::string> expectedNames;
        for (const Made& m : set) {
            if (m.output.empty()) continue;
            const std::string path = out + "/" + m.output + "." + to;
            expectedNames.push_back(m.output + "." + to);
            const Image wanted = m.image;
            if (std::string(to) == "pam") {
                EXPECT_EQ(decodePnm(readFile(path)), wanted) << path;
            } else {
                EXPECT_EQ(decodeSgi(readFile(path)).image, wanted) << path;
            }
        }
        std::sort(expectedNames.begin(), expectedNames.end());
        // Exactly the good outputs: nothing for the broken inputs, no temporaries.
        std::vector<std::string> names;
        for (const std::string& n : listDirectory(out)) {
            if (n.ends_with(std::string(".") + to)) names.push_back(n);
        }
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(listDirectory(out).size(), to == std::string("pam") ? 12u : 24u);
    }
}

TEST(BatchTest, SingleAndManyThreadsGiveTheSameFiles) {
    const std::string src = freshDirectory();
    std::vector<Made> set = makeSet(src);
    set.resize(12);  // the good ones only
    for (const char* jobs : {"1", "8"}) {
        std::vector<std::string> args{"convert", "--to", "png", "-o", src + "/j" + jobs, "-j", jobs};
        for (const std::string& in : inputs(src, set)) args.push_back(in);
        const ToolRun r = runTool(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    for (const Made& m : set) {
        const Image one = readPng(src + "/j1/" + m.output + ".png");
        EXPECT_EQ(one, m.image);
        EXPECT_EQ(readFile(src + "/j1/" + m.output + ".png"), readFile(src + "/j8/" + m.output + ".png"));
    }
}

// Two inputs with one base name would write one output twice: the second is
// refused rather than silently overwriting the first.
TEST(BatchTest, InputsThatWouldShareAnOutputNameAreRefused) {
    const std::string src = freshDirectory();
    const Image a = patternImage(8, 8, 3, 1);
    const Image b = patternImage(8, 8, 3, 2);
    writePng(src + "/same.png", a);
    writeFile(src + "/same.ppm", encodePnm(b, '6'));
    const ToolRun r = runTool({"convert", "--to", "sgi", "-o", src + "/out", src + "/same.png", src + "/same.ppm"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("same.ppm: output " + src + "/out/same.sgi is also the output of " + src + "/same.png"),
              std::string::npos) << r.err;
    EXPECT_EQ(decodeSgi(readFile(src + "/out/same.sgi")).image, a);
}

}  // namespace

namespace {

TEST(BatchTest, OutputDirectoryIsMadeWithItsMissingParents) {
    const std::string dir = freshDirectory();
    const Image image = patternImage(7, 5, 3);
    writeFile(dir + "/a.sgi", encodeSgiRle(image));
    const ToolRun r = runTool({"convert", "--to", "ppm", "-o", dir + "/x/y/z", dir + "/a.sgi"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(decodePnm(readFile(dir + "/x/y/z/a.ppm")), image);
    // A parent that is a file is reported as such.
    writeFile(dir + "/file", std::vector<uint8_t>{1, 2, 3});
    const ToolRun bad = runTool({"convert", "--to", "ppm", "-o", dir + "/file/sub", dir + "/a.sgi"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("file/sub: cannot create directory: Not a directory"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

// Runs python3 over the JSON lines: each must parse, and is printed back as
// "name status output" (base names), one line per object. A name's bytes
// that are not UTF-8 come as lone surrogates U+DC80 + (byte - 0x80), which
// Python's os.fsencode turns back into the bytes.
std::string parseJsonLines(const std::string& dir, const std::string& lines) {
    writeFile(dir + "/lines.json", std::vector<uint8_t>(lines.begin(), lines.end()));
    const ToolRun r = runProgram(
        {"python3", "-c",
         "import json, os, sys\n"
         "for line in open(sys.argv[1], encoding='utf-8'):\n"
         "    o = json.loads(line)\n"
         "    assert sorted(o) == ['message', 'name', 'output', 'seconds', 'status'], o\n"
         "    assert isinstance(o['seconds'], float) and o['seconds'] >= 0, o\n"
         "    assert (o['message'] == '') == (o['status'] == 'converted'), o\n"
         "    name, output = (os.path.basename(os.fsencode(o[k])) for k in ('name', 'output'))\n"
         "    sys.stdout.buffer.write(name + b' ' + o['status'].encode() + b' ' + output + b'\\n')\n",
         dir + "/lines.json"});
    EXPECT_EQ(r.exitCode, 0) << "JSON lines do not parse: " << r.err << "\n" << lines;
    return r.out;
}

// A list of names, newline- or NUL-separated, from a file or standard
// input, with broken and missing entries among them; every file reported on
// stdout as one JSON line, failures on stderr as before.
TEST(BatchTest, FilesFromAListWithJsonLines) {
    const std::string src = freshDirectory();
    std::vector<Made> set = makeSet(src);
    // A name with a space and one with a byte that is not UTF-8.
    const Image odd = patternImage(9, 4, 3, 77);
    writeFile(src + "/with space.ppm", encodePnm(odd, '6'));
    writeFile(src + "/caf\xe9.ppm", encodePnm(odd, '6'));
    set.push_back({"with space.ppm", "with space", odd});
    set.push_back({"caf\xe9.ppm", "caf\xe9", odd});
    struct Case {
        const char* name;
        bool nul;
        bool fromStandardInput;
    };
    for (const Case c : {Case{"newline", false, false}, Case{"nul", true, false}, Case{"stdin", true, true}}) {
        SCOPED_TRACE(c.name);
        std::string list;
        for (const Made& m : set) list += src + "/" + m.input + (c.nul ? '\0' : '\n');
        if (!c.nul) list += "\n\n";  // empty lines are skipped
        writeFile(src + "/list", std::vector<uint8_t>(list.begin(), list.end()));
        const std::string out = src + "/out-" + c.name;
        std::string command = "\"$0\" convert --to sgi -o \"$1\" --json -j 3";
        if (c.nul) command += " -0";
        command += c.fromStandardInput ? " --files-from - < \"$2\"" : " --files-from \"$2\"";
        const ToolRun r = runProgram({"sh", "-c", command, SGITOOL_PATH, out, src + "/list"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("3 of 17 files failed:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("cut.sgi: file cannot be read, or is cut short"), std::string::npos) << r.err;
        std::vector<std::string> expected;
        for (const Made& m : set) {
            const std::string stem = m.input.substr(0, m.input.rfind('.'));
            expected.push_back(m.input + " " + (m.output.empty() ? "failed" : "converted") + " " + stem + ".sgi");
            if (!m.output.empty()) {
                EXPECT_EQ(decodeSgi(readFile(out + "/" + m.output + ".sgi")).image, m.image) << m.input;
            }
        }
        std::string parsed = parseJsonLines(src, r.out);
        // The lines come as the files finish: compare them in order of names.
        std::vector<std::string> got;
        for (size_t at = 0, nl; (nl = parsed.find('\n', at)) != std::string::npos; at = nl + 1) {
            got.push_back(parsed.substr(at, nl - at));
        }
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
    // A list that cannot be read is the batch's failure, before any file.
    const ToolRun r = runTool({"convert", "--to", "sgi", "-o", src + "/none", "--files-from", src + "/absent"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("absent: cannot open"), std::string::npos) << r.err;
}

// -v says a line per file with its time, -q nothing at all on success, and
// the failures are on stderr whatever the verbosity.
TEST(BatchTest, QuietAndVerbose) {
    const std::string src = freshDirectory();
    writeFile(src + "/a.ppm", encodePnm(patternImage(5, 5, 3), '6'));
    writeFile(src + "/b.ppm", encodePnm(patternImage(6, 5, 3), '6'));
    writeFile(src + "/bad.ppm", {'P', '6'});
    ToolRun r = runTool({"convert", "-v", "--to", "png", "-o", src + "/v", src + "/a.ppm", src + "/b.ppm"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("a.ppm -> " + src + "/v/a.png: converted in "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("b.ppm -> " + src + "/v/b.png: converted in "), std::string::npos) << r.err;
    r = runTool({"convert", "-q", "--to", "png", "-o", src + "/q", src + "/a.ppm", src + "/b.ppm"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    r = runTool({"convert", "-q", "--to", "png", "-o", src + "/q", src + "/bad.ppm"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bad.ppm: not a readable PNM image: header is truncated"), std::string::npos) << r.err;
    r = runTool({"convert", "-v", src + "/a.ppm", src + "/single.sgi"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("a.ppm -> " + src + "/single.sgi: converted in "), std::string::npos) << r.err;
}

}  // namespace
