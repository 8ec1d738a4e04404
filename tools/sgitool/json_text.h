// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// JSON string literals for the tool's --json output.
#pragma once

#include <string>

// `text` as a quoted JSON string: quotes, backslashes and control characters
// escaped. A byte that is not part of valid UTF-8 (a file name may hold any)
// becomes the escape of the lone surrogate U+DC80 + (byte - 0x80), as the
// kernel's file names carry it: the output always parses, and a reader that
// knows the mapping (Python's os.fsencode) gets the name's bytes back.
std::string jsonString(const std::string& text);
