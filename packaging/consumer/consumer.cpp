// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A host of its own, built against the installed headers and kernel library
// only: it loads the filter module at run time, describes one SGI file with
// the information query and loads it through a row sink, then prints what
// it saw, for the CI to compare with the tool's own account of the file.
//
//   sgi_consumer FILE   ->   WIDTH HEIGHT BITS_PER_PIXEL ROWS SAMPLE_SUM

#include <sgi_filter/flt_entry_points.h>
#include <sgi_filter/kernel_services.h>

#include <cstdio>
#include <string>

#include "module_entries.h"

namespace {

struct Seen {
    int32_t rowBytes = 0;
    int32_t rows = 0;
    uint64_t sum = 0;
};

FltStatus countRow(uint64_t context, FltBitmapDesc*, const uint8_t* row, int32_t, int32_t, int32_t,
                   uint64_t) {
    Seen* seen = reinterpret_cast<Seen*>(context);
    for (int32_t i = 0; i < seen->rowBytes; ++i) seen->sum += row[i];
    ++seen->rows;
    return FLT_OK;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sgi_consumer FILE\n");
        return 2;
    }
    ModuleEntries entries;
    std::string error;
    if (!loadModuleEntries(SGI_FILTER_MODULE, &entries, &error)) {
        std::fprintf(stderr, "sgi_consumer: %s\n", error.c_str());
        return 1;
    }
    const FltInfoEntry info = entries.info;
    const FltLoadEntry load = entries.load;

    // File names cross the boundary as UTF-16; this host takes ASCII names.
    const std::string path = argv[1];
    const std::u16string name(path.begin(), path.end());
    const FltFileHandle file = kernelOpen(name.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    if (file == FLT_NO_FILE) {
        std::fprintf(stderr, "sgi_consumer: cannot open %s\n", argv[1]);
        return 1;
    }
    FltImageInfo image{};
    FltInfoRequest query{};
    query.file = file;
    query.info = &image;
    FltStatus status = info(&query);
    kernelClose(file);
    if (status != FLT_OK) {
        std::fprintf(stderr, "sgi_consumer: information query: status %d\n", status);
        return 1;
    }

    FltBitmapDesc bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = image.bitsPerPixel;
    Seen seen;
    seen.rowBytes = image.width * (image.bitsPerPixel / 8);
    FltLoadRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.rowSink = countRow;
    request.sinkContext = reinterpret_cast<uint64_t>(&seen);
    status = load(&request);
    if (status != FLT_OK) {
        std::fprintf(stderr, "sgi_consumer: load: status %d\n", status);
        return 1;
    }
    std::printf("%d %d %d %d %llu\n", image.width, image.height, image.bitsPerPixel, seen.rows,
                static_cast<unsigned long long>(seen.sum));
    return 0;
}
