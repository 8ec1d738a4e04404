// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Loading an SGI file into caller-owned memory, the way the tool's
// conversions load theirs: described by the module's information query,
// checked as the tool checks its inputs, then loaded through host/'s sample
// sink at the file's own channels and sample size, or narrowed or widened
// to another sample size by host/'s conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filter_module.h"
#include "input_file.h"
#include "opened_input.h"

struct SgiImageShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;        // 1 to 4
    int32_t bytesPerSample = 1;  // 1 or 2, as the file holds them
};

// Opens `path` as the tool opens its inputs (a FIFO or a device is copied
// into a spool); throws HostFailure (FLT_OPEN_FAILED).
std::unique_ptr<OpenedInput> openSgiPath(const std::string& path);
// The most of a stream (a FIFO, a device) that is held for the kernel, as
// the tool's --max-spool by default: a hostile table can name rows 4 GiB away.
constexpr uint64_t SGI_PACKAGE_MAX_SPOOL = uint64_t{1} << 30;

// The input for the kernel of a path opened so: a stream held as far as a
// load reads it, within SGI_PACKAGE_MAX_SPOOL (FLT_OPEN_FAILED past it).
InputFile sgiPathInput(OpenedInput& opened);

// Throws HostFailure when the module refuses the file, when its channels are
// not 1 to 4, or when it is shorter than its header says it must be.
SgiImageShape describeSgiInput(const FilterModule& module, const InputFile& input);

// Loads the image so described into `pixels`: height rows, the top row
// first, of width × channels samples of outBytesPerSample bytes (two-byte
// samples in the machine's order), with no padding. Throws HostFailure.
void loadSgiInput(const FilterModule& module, const InputFile& input, const SgiImageShape& shape,
                  int32_t outBytesPerSample, uint8_t* pixels);
