// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Runs the built sgitool as a child process and reports what it did: exit
// code, stdout, stderr and the child's peak resident memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1;     // -1 when the child did not exit normally
    int signal = 0;        // the signal that ended it, if any
    std::string out;
    std::string err;
    uint64_t peakRssBytes = 0;
};

// A child started and not yet waited for.
struct Child {
    int pid = -1;
    std::string outPath;
    std::string errPath;
};
Child startProgram(const std::vector<std::string>& args, const std::string& workDir = "");
ToolRun waitProgram(Child& child);

// Runs sgitool with `args`, in `workDir` (when not empty).
ToolRun runTool(const std::vector<std::string>& args, const std::string& workDir = "");
// Runs any program with `args` (argv[0] is args[0], found on PATH).
ToolRun runProgram(const std::vector<std::string>& args, const std::string& workDir = "");

// A fresh, empty directory under the test work directory, named after the
// running test.
std::string freshDirectory();

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);
// Names in a directory, without . and ..
std::vector<std::string> listDirectory(const std::string& dir);

// Whether process `pid` has an output temporary of `dir` open: an unnamed
// file there (the system shows it as "DIR/#INODE (deleted)") or a named one
// (a name holding ".sgitool-").
bool holdsTemporaryIn(int pid, const std::string& dir);
// The names in `dir` of output temporaries, whatever their form.
std::vector<std::string> temporariesIn(const std::string& dir);
