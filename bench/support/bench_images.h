// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Synthetic images for the benchmarks, and SGI files made from them through
// the filter and the real kernel, in a memory-backed directory where there is
// one so that the disk does not enter the figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flt_records.h"

// An interleaved image of 8- or 16-bit samples (two-byte samples in the
// machine's order), bitmap row 0 at the bottom as SGI stores it.
struct BenchImage {
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    std::vector<uint8_t> pixels;  // width × channels × bytesPerSample bytes per row, no padding
    uint32_t bytesPerSample = 1;
};

// Smooth gradients under fine noise: nearly every byte differs from the last,
// so run-length rows are mostly literals.
BenchImage benchPhotoImage(uint32_t width, uint32_t height, uint32_t channels);
// Large flat areas with sharp edges: run-length rows are mostly long runs.
BenchImage benchFlatImage(uint32_t width, uint32_t height, uint32_t channels);
// The same two pictures at 16 bits: the gradients at full resolution with
// their grain 256 times finer steps wide, and the flat tones v × 257.
BenchImage benchPhotoImage16(uint32_t width, uint32_t height, uint32_t channels);
BenchImage benchFlatImage16(uint32_t width, uint32_t height, uint32_t channels);

// A path for a scratch file named after tag, in /dev/shm when it is writable.
std::string benchScratchPath(const std::string& tag);

// Saves image as an SGI file with the given format code; aborts on failure.
void benchSaveSgi(const BenchImage& image, const std::string& path, int32_t format);

// Loads an SGI file of channels × 8 bits per pixel through the filter. Each
// row is copied into *bitmap (grown to hold the whole image) when it is not
// null, and only looked at otherwise; aborts on failure.
void benchLoadSgi(const std::string& path, uint32_t channels, std::vector<uint8_t>* bitmap);

// The same through the sample extension, at the image's or the file's own
// sample size and channels.
void benchSaveSgiSamples(const BenchImage& image, const std::string& path, int32_t format);
void benchLoadSgiSamples(const std::string& path, std::vector<uint8_t>* bitmap);
