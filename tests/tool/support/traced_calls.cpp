// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "traced_calls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "tool_runner.h"

std::vector<Call> tracedCalls(const std::string& log) {
    std::vector<Call> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        // "PID name(arguments) = result" (the PID padded to five places), or
        // a call split by another thread's.
        const size_t start = line.find_first_not_of(' ', line.find(' '));
        const size_t open = line.find('(');
        // Lines without a parenthesis, such as exit notices, are not calls.
        if (start == std::string::npos || open == std::string::npos || open < start) continue;
        const std::string name = line.substr(start, open - start);
        // A split call is kept once: its first half still reads "name(", while the half that
        // resumes it starts with "<..." and is dropped.
        if (name.find_first_of("<. ") != std::string::npos || name.empty()) continue;
        // The prefix test folds renameat and renameat2 into "rename".
        calls.push_back({name.rfind("rename", 0) == 0 ? "rename" : name, line});
    }
    return calls;
}

size_t count(const std::vector<Call>& calls, const std::string& name) {
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
}

// To check order, pass the previous index plus one, but rule out SIZE_MAX first: adding one wraps
// it to 0 and searches from the start.
size_t find(const std::vector<Call>& calls, const std::string& name, const std::string& part, size_t from) {
    for (size_t i = from; i < calls.size(); ++i) {
        if (calls[i].name == name && calls[i].text.find(part) != std::string::npos) return i;
    }
    return SIZE_MAX;
}

std::string result(const Call& c) {
    // The last " = " is taken because a quoted argument may hold one too; "= -1 ENOENT (...)"
    // gives "-1".
    const size_t at = c.text.rfind(" = ");
    if (at == std::string::npos) return "?";
    std::istringstream in(c.text.substr(at + 3));
    std::string number;
    in >> number;
    return number;
}

std::string dump(const std::vector<Call>& calls) {
    std::string all;
    for (const Call& c : calls) all += c.text + "\n";
    return all;
}

std::vector<Call> traced(const std::string& dir, const std::string& commands, const std::string& which) {
    const std::string log = dir + "/.strace.log";
    // The arguments after the script become $0 to $4: tool, fault program, log, directory, call
    // list. $TRACE is split at spaces when used unquoted, so the log path must hold none.
    const ToolRun r = runProgram(
        {"sh", "-c",
         // LeakSanitizer cannot work under ptrace: a sanitized build leaves it out here.
         "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; "
         "T=\"$0\" F=\"$1\"; TRACE=\"strace -f -qq -e signal=none -o $2 -e trace=$4\"; cd \"$3\" && " +
             commands,
         SGITOOL_PATH, SYSCALL_FAULTS_PATH, log, dir, which});
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Call> calls = tracedCalls(log);
    if (calls.empty()) {
        // The log may not exist if strace never started.
        const std::vector<uint8_t> text = fileExists(log) ? readFile(log) : std::vector<uint8_t>{};
        ADD_FAILURE() << "strace saw nothing: " << r.err << std::string(text.begin(), text.end());
    }
    ::unlink(log.c_str());
    return calls;
}

bool haveStrace() { return runProgram({"sh", "-c", "command -v strace >/dev/null"}).exitCode == 0; }
