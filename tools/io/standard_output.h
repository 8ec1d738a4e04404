// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Everything the tool prints on standard output (reports, JSON records and
// lines, --help, --version) goes through here, so that a write that fails is
// known and the tool does not end with success while its output is lost. A
// stream output (convert OUT "-") writes its descriptor itself and says on
// its own when that fails; the close at the end covers both.
#pragma once

#include <string_view>

// Writes `text` (stdio's buffer; nothing more once a write has failed).
void printOut(std::string_view text);
// Hands what is buffered to the system, for a reader that waits for lines.
void flushOut();
// Flushes and closes standard output, the last thing the tool does, and
// gives the exit code: `code`, or 1 when a write or the close failed, which
// one line on standard error then tells ("standard output: cannot write:
// No space left on device"). A reader that went away early (EPIPE, where
// SIGPIPE did not end the process) is no failure, as for a pipeline's tools.
int closeStandardOutput(int code);
