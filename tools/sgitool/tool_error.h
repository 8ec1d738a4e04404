// The one exception type of the tool (and its kind for memory): a message fit
// to show the user, already naming the file it is about. It never crosses into the filter: callbacks
// called by the filter catch everything and answer with a status.
#pragma once

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// A failure for want of memory: the same file may convert when less else is
// running, so a batch tries it again with fewer files at once.
class MemoryShortage : public ToolError {
public:
    using ToolError::ToolError;
};

// "name: what", the shape of every message about a file.
inline ToolError fileError(const std::string& name, const std::string& what) {
    return ToolError(name + ": " + what);
}

// The message of `e` without its leading "name: ", for a caller that names
// the file itself.
inline std::string messageWithoutName(const std::exception& e, const std::string& name) {
    const std::string what = e.what();
    const std::string prefix = name + ": ";
    return what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what;
}
