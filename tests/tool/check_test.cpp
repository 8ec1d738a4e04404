// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `sgitool check`: each kind of finding once, from small generated files,
// with its exact line and the exit code (damage 1, notes alone 0); the
// findings as JSON; files that cannot be read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "test_images.h"
#include "tool_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Width 4, height 2, one channel: a run of four 7s, then a literal of 1 2 3 4;
// both rows end with the zero count. 512 + 16 bytes of tables + 3 + 6.
const Bytes RUN = {0x04, 7, 0};
const Bytes LITERAL = {0x84, 1, 2, 3, 4, 0};
Bytes good() { return sgiRleFromRows(4, 2, 1, {RUN, LITERAL}); }

constexpr size_t START_0 = 512;  // start entry of channel 0 row 0
constexpr size_t START_1 = 516;

Bytes with(Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) b[at++] = v;
    return b;
}
Bytes with32(Bytes b, size_t at, uint32_t v) {
    setBig32(b, at, v);
    return b;
}
Bytes resized(Bytes b, size_t n) {
    b.resize(n, 0xAB);
    return b;
}

Bytes threeChannels() {
    return sgiRleFromRows(4, 2, 3, {RUN, LITERAL, RUN, LITERAL, RUN, LITERAL});
}

Bytes emptyImage() {
    Bytes b = sgiHeader(1, 1, 0, 2, 1);
    b.resize(512 + 16, 0);
    return b;
}

Bytes verbatim() { return encodeSgiRaw(patternImage(4, 2, 1)); }

// An uncompressed file of the given samples (big-endian words at two bytes)
// whose PIXMAX is below the largest a sample can hold.
Bytes verbatimSamples(int bpc, int width, int height, const std::vector<uint32_t>& samples, uint32_t pixmax) {
    Bytes b = sgiHeader(0, bpc, width, height, 1);
    setBig32(b, 16, pixmax);
    for (const uint32_t v : samples) {
        if (bpc == 2) b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

// More samples than one read of the check takes (1 MiB): the one above
// PIXMAX is the very last, in the second read.
Bytes verbatimPastOneRead() {
    std::vector<uint32_t> samples(1024 * 1025, 100);
    samples.back() = 200;
    return verbatimSamples(1, 1024, 1025, samples, 100);
}

Bytes withDimension(Bytes b, uint32_t dimension) {
    setBig16(b, 4, dimension);
    return b;
}

Bytes sharedRow() {
    Bytes b = sgiRleFromRows(4, 2, 1, {RUN, RUN});
    setBig32(b, START_1, 528);  // both entries name the first row
    b.resize(531);
    return b;
}

struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> lines;  // after "f.sgi: "
    int exitCode;
};

TEST(CheckTest, EachKindOfFindingWithItsSeverityAndTheExitCode) {
    const Case cases[] = {
        {"a sound file", good(), {"clean"}, 0},
        {"short header", resized(with(Bytes(100, 0), 0, {0x01, 0xDA}), 100),
         {"damage: shorter than the 512-byte header: 100 bytes"}, 1},
        {"bad magic", with(good(), 0, {0xDA, 0x01}), {"damage: MAGIC is 55809, not 474 (01 DA): not an SGI image"}, 1},
        // Nothing else of a file that is not SGI is told.
        {"text", Bytes(600, 'x'), {"damage: MAGIC is 30840, not 474 (01 DA): not an SGI image"}, 1},
        {"bad storage", with(good(), 2, {2}),
         {"damage: STORAGE is 2 (0 uncompressed or 1 run-length): the rows cannot be found"}, 1},
        {"bad bpc", with(good(), 3, {3}), {"damage: BPC is 3 (1 or 2 bytes per sample)"}, 1},
        {"bad dimension", with(good(), 4, {0, 4}), {"damage: DIMENSION is 4 (1, 2 or 3)"}, 1},
        {"COLORMAP out of range, low byte 0", with32(good(), 104, 256),
         {"damage: COLORMAP is 256 (0 to 3); the filter looks at its low byte alone and reads kind 0 (normal)"}, 1},
        {"a colour-map kind", with32(good(), 104, 2),
         {"note: COLORMAP is 2 (screen): the samples are read as ordinary ones, not as that kind"}, 0},
        {"DIMENSION against ZSIZE", with(threeChannels(), 4, {0, 2}),
         {"note: DIMENSION is 2 (one channel), but ZSIZE is 3: readers that follow DIMENSION see the first channel only"},
         0},
        {"DIMENSION 1 against YSIZE", withDimension(good(), 1),
         {"note: DIMENSION is 1 (one row of one channel), but YSIZE is 2 and ZSIZE 1: readers that follow DIMENSION "
          "see the first row only"},
         0},
        {"DIMENSION 1 against ZSIZE", withDimension(sgiRleFromRows(4, 1, 3, {RUN, LITERAL, RUN}), 1),
         {"note: DIMENSION is 1 (one row of one channel), but YSIZE is 1 and ZSIZE 3: readers that follow DIMENSION "
          "see the first row only"},
         0},
        {"DIMENSION 1 of one row of one channel", withDimension(sgiRleFromRows(4, 1, 1, {LITERAL}), 1), {"clean"}, 0},
        {"DIMENSION 3 of one channel", withDimension(good(), 3), {"clean"}, 0},
        {"empty image", emptyImage(), {"note: the image is empty: XSIZE 0, YSIZE 2, ZSIZE 1"}, 0},
        {"verbatim cut short", resized(verbatim(), 517),
         {"damage: the samples need 8 bytes after the header, the file has 5: 1 of its 2 rows missing or cut"}, 1},
        {"verbatim with bytes after it", resized(verbatim(), 523), {"note: 3 bytes after the last row"}, 0},
        // A sample equal to PIXMAX is not above it.
        {"verbatim samples above PIXMAX", verbatimSamples(1, 4, 2, {5, 100, 101, 7, 3, 4, 9, 250}, 100),
         {"note: 2 samples above PIXMAX 100 (the largest is 250)"}, 0},
        {"verbatim 16-bit samples above PIXMAX", verbatimSamples(2, 3, 1, {300, 0x0200, 0x0001}, 300),
         {"note: 1 samples above PIXMAX 300 (the largest is 512)"}, 0},
        {"verbatim sample above PIXMAX past the first read", verbatimPastOneRead(),
         {"note: 1 samples above PIXMAX 100 (the largest is 200)"}, 0},
        {"tables cut short", resized(good(), 522),
         {"damage: the offset tables need 16 bytes after the header, the file has 10"}, 1},
        // The tables are whole; it is the rows that are missing.
        {"file ending where the tables end", resized(good(), 528),
         {"damage: channel 0 row 0 lies at bytes 528 to 530, past the end of the file, which has 528; 2 rows in all"},
         1},
        // The second row's bytes are then named by no entry.
        {"row starting in the header", with32(good(), START_1, 100),
         {"damage: channel 0 row 1 starts at 100, inside the header (the rows begin at 528)",
          "note: 6 bytes after the last row"},
         1},
        {"row past the end of the file", with32(good(), START_1, 10000),
         {"damage: channel 0 row 1 lies at bytes 10000 to 10005, past the end of the file, which has 537"}, 1},
        {"row longer than the width allows", sgiRleFromRows(4, 2, 1, {RUN, {0x84, 1, 2, 3, 4, 0, 0, 0, 0, 0}}),
         {"damage: channel 0 row 1 is 10 bytes long, more than a row 4 samples wide can take (9): the filter "
          "refuses the file"},
         1},
        {"rows expanding past the width", sgiRleFromRows(4, 2, 1, {{0x06, 7, 0}, {0x05, 7, 0}}),
         {"damage: channel 0 row 0 expands to 6 samples, past the width of 4; 2 rows in all"}, 1},
        // The filter skips a zero count inside a row; the format ends the row there.
        {"row ended early", sgiRleFromRows(4, 2, 1, {RUN, {0x02, 7, 0, 0x02, 7, 0}}),
         {"damage: channel 0 row 1 expands to 2 of 4 samples, ended early by a zero count"}, 1},
        {"row whose literal is cut", sgiRleFromRows(4, 2, 1, {{0x84, 1, 2}, LITERAL}),
         {"damage: channel 0 row 0 expands to 2 of 4 samples, its last item cut off by the row's length"}, 1},
        {"row whose run has lost its value", sgiRleFromRows(4, 2, 1, {RUN, {0x02, 7, 0x02}}),
         {"damage: channel 0 row 1 expands to 2 of 4 samples, its last item cut off by the row's length"}, 1},
        {"row without its zero count", sgiRleFromRows(4, 2, 1, {{0x04, 7}, LITERAL}),
         {"note: channel 0 row 0 has no zero count at its end (the filter reads it; other readers refuse it)"}, 0},
        {"shared rows", sharedRow(),
         {"note: channel 0 row 1 is the row of an earlier entry (legal: equal rows stored once)"}, 0},
        {"samples above PIXMAX", with32(sgiRleFromRows(4, 2, 1, {RUN, {0x84, 200, 201, 3, 4, 0}}), 16, 100),
         {"note: 2 samples above PIXMAX 100 (the largest is 201)"}, 0},
        {"one sample above PIXMAX", with32(sgiRleFromRows(4, 2, 1, {RUN, {0x84, 1, 2, 3, 101, 0}}), 16, 100),
         {"note: 1 samples above PIXMAX 100 (the largest is 101)"}, 0},
    };
    const std::string dir = freshDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir + "/f.sgi", c.file);
        const ToolRun r = runTool({"check", "f.sgi"}, dir);
        std::string expected;
        for (const std::string& line : c.lines) expected += "f.sgi: " + line + "\n";
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, "");
    }
}

// The filter reads a row that expands past the width without a word; check
// is where the user learns of it, and the exit code tells a script.
TEST(CheckTest, DamageTheFilterAcceptsSilentlyFailsTheCheckAlone) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/wide.sgi", sgiRleFromRows(4, 2, 1, {{0x06, 7, 0}, RUN}));
    EXPECT_EQ(runTool({"convert", "wide.sgi", "wide.pam"}, dir).exitCode, 0);
    EXPECT_EQ(runTool({"check", "wide.sgi"}, dir).exitCode, 1);
}

// Rows whose items claim samples past a full width, with the bytes of the
// last item cut off by the row's length: damage at either sample size, while
// convert reads the width's samples and drops the rest, as the filter does.
TEST(CheckTest, ItemsClaimingPastAFullWidthAreDamageAndStillConvert) {
    struct ItemCase {
        const char* what;
        int width;
        Bytes row8, row16;
        uint64_t claimed;
        std::vector<uint16_t> samples8, samples16;  // what convert reads
    };
    const ItemCase cases[] = {
        {"a run fills the row, a literal of 127 has no byte", 1, {0x01, 7, 0xFF},
         {0, 0x01, 0x12, 0x34, 0, 0xFF}, 128, {7}, {0x1234}},
        {"a literal fills the row, a run of 5 lacks its value", 4, {0x84, 1, 2, 3, 4, 0x05},
         {0, 0x84, 1, 1, 2, 2, 3, 3, 4, 4, 0, 0x05}, 9, {1, 2, 3, 4}, {0x0101, 0x0202, 0x0303, 0x0404}},
        {"a literal of 5 has 2 bytes in the row", 2, {0x85, 1, 2}, {0, 0x85, 1, 1, 2, 2}, 5, {1, 2},
         {0x0101, 0x0202}},
    };
    const std::string dir = freshDirectory();
    for (const ItemCase& c : cases) {
        for (int bpc : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + (bpc == 1 ? ", 8 bits" : ", 16 bits"));
            Bytes file = sgiRleFromRows(c.width, 1, 1, {bpc == 1 ? c.row8 : c.row16});
            if (bpc == 2) {
                file[3] = 2;
                setBig32(file, 16, 65535);
            }
            writeFile(dir + "/f.sgi", file);
            ToolRun r = runTool({"check", "f.sgi"}, dir);
            EXPECT_EQ(r.out, "f.sgi: damage: channel 0 row 0 has items that claim " + std::to_string(c.claimed) +
                                 " samples, past the width of " + std::to_string(c.width) +
                                 ", the last cut off by the row's length\n");
            EXPECT_EQ(r.exitCode, 1);
            r = runTool({"check", "--json", "f.sgi"}, dir);
            EXPECT_NE(r.out.find("\"kind\": \"row-past-width\""), std::string::npos) << r.out;

            r = runTool({"convert", "f.sgi", "f.pam"}, dir);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const Image out = decodePnm(readFile(dir + "/f.pam"));
            EXPECT_EQ(out.width, c.width);
            EXPECT_EQ(out.bitsPerSample, 8 * bpc);
            EXPECT_EQ(out.pixels, bpc == 1 ? c.samples8 : c.samples16);
        }
    }
}

// A channel count that no load takes: damage of its own, where convert refuses.
TEST(CheckTest, ChannelCountsThatNoConversionReadsAreDamage) {
    struct ChannelCase {
        int channels;
        std::vector<std::string> lines;  // after "f.sgi: "
    };
    const ChannelCase cases[] = {
        {5, {"damage: ZSIZE is 5 (1 to 4 channels are read): no conversion reads the file"}},
        {0,
         {"damage: ZSIZE is 0 (1 to 4 channels are read): no conversion reads the file",
          "note: the image is empty: XSIZE 4, YSIZE 2, ZSIZE 0"}},
    };
    const std::string dir = freshDirectory();
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.channels);
        std::vector<Bytes> rows;
        for (int k = 0; k < c.channels; ++k) {
            rows.push_back(RUN);
            rows.push_back(LITERAL);
        }
        writeFile(dir + "/f.sgi", sgiRleFromRows(4, 2, c.channels, rows));
        ToolRun r = runTool({"check", "f.sgi"}, dir);
        std::string expected;
        for (const std::string& line : c.lines) expected += "f.sgi: " + line + "\n";
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.exitCode, 1);
        r = runTool({"check", "--json", "f.sgi"}, dir);
        EXPECT_NE(r.out.find("\"kind\": \"unsupported-channels\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"damaged\": true"), std::string::npos) << r.out;

        r = runTool({"convert", "f.sgi", "f.pam"}, dir);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "sgitool: f.sgi: unsupported channel count " + std::to_string(c.channels) +
                             " (1 to 4 channels are read)\n");
    }
}

// convert reads a colour-map kind's samples as ordinary ones, and says so once.
TEST(CheckTest, ConvertWarnsInOneLineOfAColourMapKindOtherThanNormal) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/dithered.sgi", with32(good(), 104, 1));
    writeFile(dir + "/normal.sgi", good());
    ToolRun r = runTool({"convert", "dithered.sgi", "out.pam"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "sgitool: dithered.sgi: warning: COLORMAP is 1 (dithered): its samples are converted as "
                     "ordinary ones\n");
    r = runTool({"convert", "normal.sgi", "out.pam"}, dir);
    EXPECT_EQ(r.err, "");
}

TEST(CheckTest, JsonGivesTheFindingsOfEveryFileAndTheErrorsWithTheirStatus) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/wide.sgi", sgiRleFromRows(4, 2, 1, {{0x06, 7, 0}, {0x04, 7}}));
    writeFile(dir + "/good.sgi", good());
    ToolRun r = runTool({"check", "--json", "wide.sgi", "good.sgi", "absent.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "[\n"
              "  {\"schema\": 1, \"file\": \"wide.sgi\", \"fileSize\": 533, \"damaged\": true, \"findings\": ["
              "{\"severity\": \"damage\", \"kind\": \"row-past-width\", \"message\": \"channel 0 row 0 expands to 6 "
              "samples, past the width of 4\", \"count\": 1, \"channel\": 0, \"row\": 0}, "
              "{\"severity\": \"note\", \"kind\": \"row-unterminated\", \"message\": \"channel 0 row 1 has no zero "
              "count at its end (the filter reads it; other readers refuse it)\", \"count\": 1, \"channel\": 0, "
              "\"row\": 1}]},\n"
              "  {\"schema\": 1, \"file\": \"good.sgi\", \"fileSize\": 537, \"damaged\": false, \"findings\": []},\n"
              "  {\"schema\": 1, \"file\": \"absent.sgi\", \"error\": {\"status\": -10, \"name\": \"FLT_OPEN_FAILED\", "
              "\"meaning\": \"the file could not be opened for reading\", \"message\": \"cannot open: No such file or "
              "directory\"}}\n"
              "]\n");
    EXPECT_EQ(r.err, "sgitool: absent.sgi: cannot open: No such file or directory\n");

    // One record a line, no array; a single file is still an array with --json.
    r = runTool({"check", "--json-lines", "good.sgi", "good.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    const std::string record =
        "{\"schema\": 1, \"file\": \"good.sgi\", \"fileSize\": 537, \"damaged\": false, \"findings\": []}\n";
    EXPECT_EQ(r.out, record + record);
    r = runTool({"check", "--json", "good.sgi"}, dir);
    EXPECT_EQ(r.out, "[\n  " + record + "]\n");

    // A finding of the header is one, and has no row.
    writeFile(dir + "/storage.sgi", with(good(), 2, {2}));
    r = runTool({"check", "--json-lines", "storage.sgi"}, dir);
    EXPECT_EQ(r.out,
              "{\"schema\": 1, \"file\": \"storage.sgi\", \"fileSize\": 537, \"damaged\": true, \"findings\": ["
              "{\"severity\": \"damage\", \"kind\": \"bad-storage\", \"message\": \"STORAGE is 2 (0 uncompressed or 1 "
              "run-length): the rows cannot be found\", \"count\": 1}]}\n");
}

// Every way an input can fail to be read is an error record of its own
// status, with the reason, and never a finding.
TEST(CheckTest, InputsThatCannotBeReadAreErrorsWithTheirStatusAndReason) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/good.sgi", good());
    writeFile(dir + "/locked.sgi", good());
    ASSERT_EQ(::chmod((dir + "/locked.sgi").c_str(), 0), 0);
    auto shell = [&](const std::string& command) {
        return runProgram({"sh", "-c", "T=\"$0\"; cd \"$1\" && " + command, SGITOOL_PATH, dir});
    };
    // Permissions bind only a user without the privilege to pass them by:
    // with it, the tool runs as nobody, where nobody can reach the tool and
    // this folder.
    const std::string asUser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const bool userCanRun = shell(asUser + "$T check good.sgi").exitCode == 0;
    struct Unreadable {
        const char* what;
        std::string command;  // run in dir, $T the tool
        const char* file;     // as the record names it
        const char* message;  // the start of the reason
    };
    std::vector<Unreadable> cases = {
        {"a missing file", "$T check --json-lines absent.sgi", "absent.sgi", "cannot open: No such file or directory"},
        {"a directory", "$T check --json-lines .", ".", "is a directory"},
        {"standard input with nowhere to hold it", "TMPDIR=/nonexistent $T check --json-lines - < good.sgi", "-",
         "cannot make a temporary file"},
    };
    if (userCanRun) {
        cases.push_back({"a file that may not be read", asUser + "$T check --json-lines locked.sgi", "locked.sgi",
                         "cannot open: Permission denied"});
    } else {
        std::cout << "not run: a file that may not be read (nobody cannot run the tool from here)\n";
    }
    for (const Unreadable& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = shell(c.command);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out.rfind(std::string("{\"schema\": 1, \"file\": \"") + c.file +
                                  "\", \"error\": {\"status\": -10, \"name\": \"FLT_OPEN_FAILED\", \"meaning\": \"the "
                                  "file could not be opened for reading\", \"message\": \"" + c.message,
                              0),
                  0u)
            << r.out;
        EXPECT_EQ(r.out.find("findings"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A FIFO is read through a copy, as standard input is: its findings are the
// file's, and its size the bytes that came through.
TEST(CheckTest, AFifoIsCheckedAsTheFileItCarries) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/wide.sgi", sgiRleFromRows(4, 2, 1, {{0x06, 7, 0}, LITERAL}));
    ASSERT_EQ(::mkfifo((dir + "/fifo.sgi").c_str(), 0600), 0);
    // The writer gives up after a while, should the tool never open the FIFO.
    const ToolRun r = runProgram({"sh", "-c",
                                  "cd \"$1\" && { timeout 20 sh -c 'cat wide.sgi > fifo.sgi' & } && "
                                  "\"$0\" check --json-lines fifo.sgi; s=$?; wait; exit $s",
                                  SGITOOL_PATH, dir});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out,
              "{\"schema\": 1, \"file\": \"fifo.sgi\", \"fileSize\": 537, \"damaged\": true, \"findings\": ["
              "{\"severity\": \"damage\", \"kind\": \"row-past-width\", \"message\": \"channel 0 row 0 expands to 6 "
              "samples, past the width of 4\", \"count\": 1, \"channel\": 0, \"row\": 0}]}\n");
}

TEST(CheckTest, FilesThatCannotBeReadFailAndTheOthersAreStillChecked) {
    const std::string dir = freshDirectory();
    writeFile(dir + "/good.sgi", good());
    const ToolRun r = runTool({"check", dir, "good.sgi", "absent.sgi"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "good.sgi: clean\n");
    EXPECT_EQ(r.err, "sgitool: " + dir + ": is a directory\nsgitool: absent.sgi: cannot open: No such file or directory\n");
}

}  // namespace
