#include "output_safety.h"

#include "opened_input.h"
#include "output_file.h"
#include "tool_error.h"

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

void refuseOutputOverInput(const std::string& input, const std::string& output) {
    FileIdentity in;
    FileIdentity out;
    if (!regularFileIdentity(input, false, &in) || !regularFileIdentity(output, true, &out)) return;
    if (in == out) {
        const std::string name = OpenedInput::isStandardInput(input) ? OpenedInput::STANDARD_INPUT_NAME : input;
        throw fileError(name, outputIsInputText(output, ""));
    }
}
