// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The system calls of a run of the tool as strace sees them, for tests that
// assert which calls it makes and in what order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Call {
    std::string name;  // "rename" for any of its forms
    std::string text;  // the whole line
};

// The calls of an strace log (-o), one a line.
std::vector<Call> tracedCalls(const std::string& log);
// Runs the shell commands in `dir` with $TRACE standing for strace tracing
// `which` (strace's -e trace=), $T for the tool and $F for syscall_faults,
// then the calls it saw. A failed command or an empty trace is a failure.
std::vector<Call> traced(const std::string& dir, const std::string& commands,
                         const std::string& which = "openat,fdatasync,fsync,linkat,rename,renameat,renameat2");
bool haveStrace();

size_t count(const std::vector<Call>& calls, const std::string& name);
// The index of the first call named `name` whose line holds `part`, from `from` on; SIZE_MAX if none.
size_t find(const std::vector<Call>& calls, const std::string& name, const std::string& part, size_t from = 0);
// What a call returned: the word after " = ", "?" when it has none.
std::string result(const Call& c);
std::string dump(const std::vector<Call>& calls);
