// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The information query on an SGI file, as the host makes it: the kernel
// opens the file, and the module describes it from its header twice over:
// through fltInfo, as a host of the four entry points sees it (one-byte
// samples, 8 × ZSIZE bits per pixel), and through fltInfoSamples, as the file
// holds its samples.
#pragma once

#include <cstdint>
#include <string>

#include "filter_module.h"
#include "input_file.h"

struct SgiDescription {
    // fltInfo's record: what the four entry points say.
    int32_t format = 0;  // FLT_FORMAT_SGI or FLT_FORMAT_SGI_RLE
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;  // 8 × channels, whatever the sample size
    uint64_t byteSize = 0;     // of an 8-bit bitmap of the image
    std::string compression;   // "Run Length" or "None", as the module names it
    int32_t orientation = 0;
    int32_t colourOrder = 0;

    // fltInfoSamples's record: the samples as the file holds them.
    int32_t channels = 0;
    int32_t bytesPerSample = 0;
    int32_t sampleBitsPerPixel = 0;  // 8 × bytesPerSample × channels
    uint32_t pixelMin = 0;
    uint32_t pixelMax = 0;
    uint64_t sampleBytes = 0;  // every sample, unpadded

    uint64_t fileSize = 0;  // of the file on disk, also when fltInfo refused it
};

struct SgiQuery {
    FltStatus status = FLT_OK;  // the queries' answer, or FLT_OPEN_FAILED
    std::string message;        // why, when status is not FLT_OK (no file name in it)
    SgiDescription description;
};

// The query on an input already examined, through a handle that the kernel
// opens by the input's kernel name.
SgiQuery sgiQueryInput(const FilterModule& module, const InputFile& input);

// The fewest bytes a file so described can have: the header and every
// uncompressed sample, or the header and both offset tables. A shorter file
// is truncated whatever its rows hold, and saying so at once saves reading
// (or allocating for) an image that is not there.
uint64_t sgiMinimumFileSize(const SgiDescription& d);
