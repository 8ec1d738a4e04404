// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A failure of one call, as the package hands it to Python: the filter's or
// the host's status, the system's error number where one caused it, and the
// words, which leave the file unnamed (the Python side names it as the
// caller did: a path, a file object or bytes).
#pragma once

#include <exception>
#include <string>

#include "flt_status.h"

struct HostFailure : std::exception {
    HostFailure(FltStatus s, std::string words, int error = 0)
        : status(s), systemError(error), message(std::move(words)) {}
    const char* what() const noexcept override { return message.c_str(); }

    FltStatus status;
    int systemError;  // errno, or 0
    std::string message;
};

// The system's error for a path that could not be opened or created, told
// again from the path itself: the tool's messages say it in words alone,
// and errno may have moved on since. `fallback` when the path looks fine.
int pathError(const std::string& path, int fallback);
