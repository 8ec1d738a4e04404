// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Saving caller-owned samples as an SGI file, as `sgitool convert` saves its
// SGI outputs: through host/'s sample save, the image name written into the
// header afterwards; to a path through the tool's output file (a temporary
// beside the target, renamed over it only on success), or into a spool.
#pragma once

#include <cstdint>
#include <string>

#include "filter_module.h"
#include "memory_spool.h"

// height rows, the top row first, of width × channels samples of
// bytesPerSample bytes (two-byte samples in the machine's order), with no
// padding.
struct SampleArray {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t bytesPerSample = 1;
};

struct SgiSaveOptions {
    bool runLength = true;
    // Bytes per sample in the file: the array's own (0), or 1 or 2, narrowed
    // or widened by host/'s sample conversion as `sgitool --bits` does.
    int32_t bytesPerSample = 0;
    std::string imageName;  // IMAGENAME, at most 79 bytes; empty leaves it empty
    // A path's data and folder entry flushed to the disk at the commit, as
    // the tool does unless --no-sync.
    bool sync = true;
};

// Whether the image and the options fit an SGI file; throws HostFailure
// (FLT_BAD_CHANNELS, FLT_BAD_SAMPLE_SIZE, FLT_BAD_HEADER) when they do not.
// Both saves check this first, before anything is created.
void checkSgiSave(const SampleArray& image, const SgiSaveOptions& options);

// Throws HostFailure; on failure the target is as it was.
void saveSgiFile(const FilterModule& module, const std::string& path, const SampleArray& image,
                 const SgiSaveOptions& options);
void saveSgiSpool(const FilterModule& module, const MemorySpool& spool, const SampleArray& image,
                  const SgiSaveOptions& options);
