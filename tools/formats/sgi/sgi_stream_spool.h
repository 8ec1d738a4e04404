// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// An SGI image on a stream (standard input, a pipe, a FIFO, a device) held
// in the input's spool as far as its reader goes, and no further: the
// kernel's readers open the image by name and read it at random, but what
// lies past the image is never read, so a stream that goes on (/dev/zero, a
// producer that does not stop) costs only what the image needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input_file.h"
#include "opened_input.h"

enum class SgiReach {
    Header,  // the 512-byte header: all that the information query reads
    Tables,  // the header and, for a run-length image, its offset tables
    Rows,    // all that a load reads: up to the end of the furthest row the
             // tables name, or the header and the planes of an uncompressed image
};

// `in` as the kernel opens it: a regular file as it is; a stream held up to
// `reach`, the header alone when it is not one whose rows can be found
// (MAGIC, STORAGE, BPC). Throws ToolError where holding it would pass
// maxSpool (a hostile table can name rows 4 GiB away), or the spool fails.
InputFile sgiInputForKernel(OpenedInput& in, SgiReach reach, uint64_t maxSpool);

// The 512 header bytes of `in` that the tool already holds, copied to
// `header` without another read of the input: a regular file's from the
// stream, whose look at its first bytes took them in; a stream's from the
// spool, once sgiInputForKernel has held them. False when the input has fewer.
bool sgiHeldHeader(OpenedInput& in, uint8_t* header);

// `path` ("-": standard input) opened for a command that reads it through
// the kernel and reports a failure as a status: a regular file as it is, a
// stream held up to `reach`; *file is what the kernel opens. Null, with why
// in *message (without the input's name), when it cannot be opened or held.
std::unique_ptr<OpenedInput> sgiOpenForKernel(const std::string& path, SgiReach reach, uint64_t maxSpool,
                                              InputFile* file, std::string* message);
