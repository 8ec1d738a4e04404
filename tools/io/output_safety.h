// Outputs that never destroy inputs: a conversion whose output is the same
// file as one of the inputs (by device and inode: under the same name,
// through a symbolic link or a hard link, or standard input and output
// redirected to it) is refused before any work, so the input stays intact.
#pragma once

#include <string>

#include "stream_files.h"
#include "tool_error.h"

// The identity of the regular file that `path` names, its links followed;
// "-" is standard input, or standard output when `asOutput`. False when it
// names no regular file (nothing yet, a pipe, a device).
bool regularFileIdentity(const std::string& path, bool asOutput, FileIdentity* identity);

// "the output OUT is the same file as the input[ OTHER]", for a message
// naming the input that would be converted (OTHER: another input of a batch).
NamedText outputIsInputText(const std::string& output, const std::string& other);

// Throws ToolError naming `input` when `output` is the same file.
void refuseOutputOverInput(const std::string& input, const std::string& output);
