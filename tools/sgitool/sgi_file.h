// The information query on an SGI file, as the host makes it: the kernel
// opens the file, the module's fltInfo describes it from its header.
#pragma once

#include <cstdint>
#include <string>

#include "filter_module.h"
#include "input_file.h"

struct SgiDescription {
    int32_t format = 0;  // FLT_FORMAT_SGI or FLT_FORMAT_SGI_RLE
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    uint64_t byteSize = 0;
    std::string compression;  // "Run Length" or "None", as the module names it
    int32_t orientation = 0;
    int32_t colourOrder = 0;
    uint64_t fileSize = 0;  // of the file on disk, also when fltInfo refused it
};

struct SgiQuery {
    FltStatus status = FLT_OK;  // fltInfo's answer, or FLT_OPEN_FAILED
    std::string message;        // why, when status is not FLT_OK (no file name in it)
    SgiDescription description;
};

// The query on an input already examined, through a handle that the kernel
// opens by the input's kernel name.
SgiQuery sgiQueryInput(const FilterModule& module, const InputFile& input);
// The same for a path, examined first.
SgiQuery sgiQueryFile(const FilterModule& module, const std::string& path);

// The fewest bytes a file so described can have: the header and every
// uncompressed sample, or the header and both offset tables. A shorter file
// is truncated whatever its rows hold, and saying so at once saves reading
// (or allocating for) an image that is not there.
uint64_t sgiMinimumFileSize(const SgiDescription& d);
