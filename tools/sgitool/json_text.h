// JSON string literals for the tool's --json output.
#pragma once

#include <string>

// `text` as a quoted JSON string: quotes, backslashes and control characters
// escaped; bytes that are not valid UTF-8 become U+FFFD so the output always
// parses.
std::string jsonString(const std::string& text);
