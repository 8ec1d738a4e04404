// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's two exceptions: ToolError for a failure about a file, a message
// fit to show the user, already naming the file it is about; UsageError for a
// wrong command line. Neither crosses into the filter:
// callbacks called by the filter catch everything and answer with a status.
//
// A message is held twice: as text shows it, each name quoted (quoted_name.h),
// and with the names as they are, for JSON, which escapes them its own way.
#pragma once

#include <stdexcept>
#include <string>

#include "quoted_name.h"

// Words that may name files: `text` with every name quoted for a terminal,
// `plain` with the names as they are.
struct NamedText {
    std::string text;
    std::string plain;
};

// The two streams are named in words, never quoted.
inline bool isStreamName(const std::string& name) {
    return name == "standard input" || name == "standard output";
}

// A name (or a stream's words) within a message.
inline NamedText named(const std::string& name) {
    return {isStreamName(name) ? name : quotedName(name), name};
}

inline NamedText operator+(NamedText a, const NamedText& b) {
    a.text += b.text;
    a.plain += b.plain;
    return a;
}
inline NamedText operator+(NamedText a, const std::string& words) {
    a.text += words;
    a.plain += words;
    return a;
}
inline NamedText operator+(const std::string& words, const NamedText& b) {
    return NamedText{words, words} + b;
}

// A wrong command line; main prints it with the usage text and exits with 2.
struct UsageError {
    std::string message;
};

class ToolError : public std::runtime_error {
public:
    // A message that names no file.
    explicit ToolError(const std::string& message) : std::runtime_error(message), plain_(message) {}
    explicit ToolError(const NamedText& message) : std::runtime_error(message.text), plain_(message.plain) {}

    // The message with names as they are.
    const std::string& plain() const { return plain_; }

private:
    std::string plain_;
};

// A failure for want of memory: the same file may convert when less else is
// running, so a batch tries it again with fewer files at once.
class MemoryShortage : public ToolError {
public:
    using ToolError::ToolError;
};

// "name: what", the shape of every message about a file.
inline ToolError fileError(const std::string& name, const std::string& what) {
    return ToolError(named(name) + ": " + what);
}
inline ToolError fileError(const std::string& name, const NamedText& what) {
    return ToolError(named(name) + ": " + what);
}

// The message of `e` without its leading "name: ", for a caller that names
// the file itself: the words as they are, names unquoted.
inline std::string messageWithoutName(const std::exception& e, const std::string& name) {
    const auto* tool = dynamic_cast<const ToolError*>(&e);
    const std::string what = tool != nullptr ? tool->plain() : e.what();
    const std::string prefix = name + ": ";
    return what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what;
}
