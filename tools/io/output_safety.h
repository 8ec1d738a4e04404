// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Outputs that never destroy inputs: a conversion whose output is the same
// file as one of the inputs (by device and inode: under the same name,
// through a symbolic link or a hard link, or standard input and output
// redirected to it) is refused before any work, so the input stays intact.
#pragma once

#include <memory>
#include <string>

#include "opened_input.h"
#include "system_files.h"
#include "tool_error.h"

// The identity of the regular file that `path` names, its links followed;
// "-" is standard input, or standard output when `asOutput`. False when it
// names no regular file (nothing yet, a pipe, a device).
bool regularFileIdentity(const std::string& path, bool asOutput, FileIdentity* identity);

// "the output OUT is the same file as the input[ OTHER]", for a message
// naming the input that would be converted (OTHER: another input of a batch).
NamedText outputIsInputText(const std::string& output, const std::string& other);

// Opens `input` for a conversion into `output`; throws ToolError naming the
// input when the output is the same file. The input is judged by the facts
// of its own open, so it is examined once; one that cannot be opened is
// judged by its name, so that this refusal still comes before the open's.
std::unique_ptr<OpenedInput> openInputFor(const std::string& input, const std::string& output);
