// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "output_safety.h"

#include "opened_input.h"
#include "output_file.h"
#include "tool_error.h"

// Refuses a conversion whose input and output are one regular file, by comparing device and inode.
// openInputFor opens the input first and takes the identity from that open, or from the name when
// the open failed; refuseSameFile then compares it with the output's. A missing output or a pipe
// yields no identity and so passes.
bool regularFileIdentity(const std::string& path, bool asOutput, FileIdentity* identity) {
    FileFacts facts;
    const bool found = path == "-" ? factsOfDescriptor(asOutput ? STANDARD_OUTPUT : STANDARD_INPUT, &facts)
                                   : factsOfPath(path, &facts);
    if (!found || !facts.regular) return false;
    *identity = facts.identity;
    return true;
}

NamedText outputIsInputText(const std::string& output, const std::string& other) {
    const std::string shown = OutputFile::isStandardOutput(output) ? OutputFile::STANDARD_OUTPUT_NAME : output;
    const NamedText text = "not converted: the output " + named(shown) + " is the same file as the input";
    return other.empty() ? text : text + " " + named(other);
}

namespace {

void refuseSameFile(const std::string& input, const FileIdentity& in, const std::string& output) {
    FileIdentity out;
    if (regularFileIdentity(output, true, &out) && in == out) {
        const std::string name = OpenedInput::isStandardInput(input) ? OpenedInput::STANDARD_INPUT_NAME : input;
        throw fileError(name, outputIsInputText(output, ""));
    }
}

}  // namespace

std::unique_ptr<OpenedInput> openInputFor(const std::string& input, const std::string& output) {
    std::unique_ptr<OpenedInput> opened;
    try {
        opened = std::make_unique<OpenedInput>(input);
    } catch (const ToolError&) {
        FileIdentity in;
        // On a clash the exception thrown here replaces the open's; otherwise the bare throw
        // passes the open's own error on.
        if (regularFileIdentity(input, false, &in)) refuseSameFile(input, in, output);
        throw;
    }
    // A refusal here destroys the opened input on the way out.
    if (opened->regularFile()) refuseSameFile(input, opened->facts().identity, output);
    return opened;
}
