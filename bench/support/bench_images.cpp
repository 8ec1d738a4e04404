// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "bench_images.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_names.h"
#include "flt_entry_points.h"

namespace {

// Ends the process, so no caller carries on with a missing or half-written file. The save and load
// helpers below also run inside timed loops, where a bad status aborts the whole run rather than
// skipping one benchmark.
[[noreturn]] void fail(const char* what, int32_t status) {
    std::fprintf(stderr, "benchmark setup failed: %s (%d)\n", what, status);
    std::abort();
}

// Limits come before the cast because converting a double outside the byte's range is undefined.
// The cast drops the fraction, so 127.9 gives 127.
uint8_t clampByte(double v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// xorshift32: deterministic noise that needs no library state.
uint32_t nextNoise(uint32_t* s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    // The state is also the result. Zero maps to zero for ever, so the seed must be nonzero; a
    // nonzero state never becomes zero.
    return *s;
}

// Reaches the callbacks as an integer in conversionParam1, so it must outlive the fltSave call.
// The size of `row` doubles as the stride between rows in the image's pixels.
struct SaveSource {
    const BenchImage* image;
    std::vector<uint8_t> row;
};

FltStatus prepareRows(FltBitmapDesc* /*bitmap*/, uint64_t* handle, int32_t /*bits*/,
                      int32_t* /*working*/, uint8_t** rowBuffer, int32_t /*rows*/,
                      uint64_t param1, uint64_t /*param2*/, uint64_t* /*aux*/) {
    // Undoes the cast made in benchSaveSgi. The same address goes on as the handle, which is how
    // getRow finds the image.
    auto* source = reinterpret_cast<SaveSource*>(param1);
    *handle = param1;
    *rowBuffer = source->row.data();
    return FLT_OK;
}

FltStatus getRow(FltBitmapDesc* /*bitmap*/, uint64_t handle, uint8_t* rowBuffer, int32_t rowIndex,
                 int32_t /*rows*/, int32_t /*working*/, uint64_t /*p1*/, uint64_t /*p2*/,
                 uint64_t /*aux*/) {
    const auto* source = reinterpret_cast<const SaveSource*>(handle);
    // Row r starts at r × rowBytes with no padding between rows: at width 4 with 3 channels, row 2
    // starts at byte 24.
    const size_t rowBytes = source->row.size();
    std::memcpy(rowBuffer, source->image->pixels.data() + static_cast<size_t>(rowIndex) * rowBytes,
                rowBytes);
    return FLT_OK;
}

// Nothing is freed here: the row buffer belongs to the vector in SaveSource, which benchSaveSgi
// destroys on return. Only the borrowed pointer is cleared.
int32_t finishRows(FltBitmapDesc* /*bitmap*/, uint64_t* /*handle*/, int32_t* /*working*/,
                   uint8_t** rowBuffer, uint64_t* /*aux*/) {
    *rowBuffer = nullptr;
    return FLT_OK;
}

// The description has been rewritten from the header before the first row.
FltStatus copyRow(uint64_t context, FltBitmapDesc* bitmap, const uint8_t* row, int32_t /*flags*/,
                  int32_t rowIndex, int32_t /*rows*/, uint64_t /*user*/) {
    // A null vector passed to benchLoadSgi arrives as a null target and selects the branch that
    // stores nothing.
    auto* target = reinterpret_cast<std::vector<uint8_t>*>(context);
    if (target != nullptr) {
        const size_t rowBytes = static_cast<size_t>(bitmap->width) *
                                static_cast<size_t>(bitmap->bitsPerPixel / 8);
        const size_t at = static_cast<size_t>(rowIndex) * rowBytes;
        // Grows just far enough for this row, so rows may come in any order and a target already
        // of full size is never reallocated. It does not shrink: a larger vector keeps its old
        // tail.
        if (target->size() < at + rowBytes) target->resize(at + rowBytes);
        std::memcpy(target->data() + at, row, rowBytes);
    } else {
        // Taken, not kept: one byte read so that the row is seen to arrive.
        const volatile uint8_t* seen = row;
        static_cast<void>(seen[0]);
    }
    return FLT_OK;
}

// The photo-like pattern, one sample after another: waves of `swing` about
// `centre` with grain of `grainSpan` values about zero, handed to put.
template <typename Put>
void photoPattern(uint32_t width, uint32_t height, uint32_t channels, double centre, double swing,
                  uint32_t grainSpan, const Put& put) {
    // A fixed nonzero seed gives the same picture on every run, so figures from different runs
    // compare.
    uint32_t noise = 474;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Coordinates are scaled to 0..1, so the waves span the picture whatever its size; a
            // larger image changes more slowly from pixel to pixel.
            const double fx = x / static_cast<double>(width);
            const double fy = y / static_cast<double>(height);
            for (uint32_t c = 0; c < channels; ++c) {
                const double smooth = centre + swing * std::sin(6.0 * fx + 2.0 * c) * std::cos(4.0 * fy + c);
                // With an odd span the grain is symmetric: 17 gives 0..16 less 8, that is -8..8.
                // The remainder becomes a double before the subtraction, since unsigned arithmetic
                // would wrap below zero.
                const double grain = static_cast<double>(nextNoise(&noise) % grainSpan) - (grainSpan / 2);
                // Called once per sample, channels innermost, then x, then y. The callers' write
                // pointers rely on this count and order to fill their buffers exactly.
                put(smooth + grain);
            }
        }
    }
}

}  // namespace

BenchImage benchPhotoImage(uint32_t width, uint32_t height, uint32_t channels) {
    BenchImage image{width, height, channels, {}};
    image.pixels.resize(size_t{width} * height * channels);
    uint8_t* p = image.pixels.data();
    // Values stay within 128 ± 90 ± 8, that is 30..226, so the clamp does not flatten any part of
    // this picture.
    photoPattern(width, height, channels, 128, 90, 17, [&p](double v) { *p++ = clampByte(v); });
    return image;
}

BenchImage benchFlatImage(uint32_t width, uint32_t height, uint32_t channels) {
    BenchImage image{width, height, channels, {}};
    image.pixels.resize(size_t{width} * height * channels);
    uint8_t* p = image.pixels.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Tiles of 256 pixels with a thin border, a different tone per tile.
            const bool border = (x % 256) < 3 || (y % 256) < 3;
            // Tones fall in 40..239, so no tile matches the zero border. At x = 300, y = 10 the
            // tile value is 7, and channel 0 gets 40 + (7 × 3 × 37) % 200 = 217.
            const uint32_t tile = (x / 256) * 7 + (y / 256) * 13;
            for (uint32_t c = 0; c < channels; ++c) {
                *p++ = border ? 0 : static_cast<uint8_t>(40 + (tile * (c + 3) * 37) % 200);
            }
        }
    }
    return image;
}

BenchImage benchPhotoImage16(uint32_t width, uint32_t height, uint32_t channels) {
    BenchImage image{width, height, channels, {}, 2};
    image.pixels.resize(size_t{width} * height * channels * 2);
    uint8_t* p = image.pixels.data();
    // Centre and swing are the 8-bit ones times 256, and the grain spans -2176..2176. Samples are
    // computed at this depth, so their low bytes vary too, unlike a widened 8-bit picture.
    photoPattern(width, height, channels, 32768, 23040, 4353, [&p](double v) {
        const auto sample = static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
        // Stores the sample in the machine's byte order; memcpy avoids writing a uint16_t through
        // a byte pointer.
        std::memcpy(p, &sample, 2);
        p += 2;
    });
    return image;
}

BenchImage benchFlatImage16(uint32_t width, uint32_t height, uint32_t channels) {
    const BenchImage flat = benchFlatImage(width, height, channels);
    BenchImage image{width, height, channels, std::vector<uint8_t>(flat.pixels.size() * 2), 2};
    for (size_t k = 0; k < flat.pixels.size(); ++k) {
        // Multiplying by 257 repeats the byte in both halves: 0 stays 0, 40 becomes 10280 and 255
        // becomes 65535, so equal neighbours stay equal and the long runs survive.
        const auto sample = static_cast<uint16_t>(flat.pixels[k] * 257u);
        std::memcpy(&image.pixels[2 * k], &sample, 2);
    }
    return image;
}

std::string benchScratchPath(const std::string& tag) {
    // Prefers the memory-backed directory to keep disk speed out of the figures. The process id
    // separates concurrent runs; within one process the same tag names the same file.
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/sgi-bench-" + std::to_string(getpid()) + "-" + tag + ".sgi";
}

void benchSaveSgi(const BenchImage& image, const std::string& path, int32_t format) {
    // The scratch row has one byte per sample, so this path takes 8-bit images; 16-bit ones go
    // through benchSaveSgiSamples.
    SaveSource source{&image, std::vector<uint8_t>(size_t{image.width} * image.channels)};
    const std::u16string name = fileNameFromUtf8(path);
    FltBitmapDesc bitmap{};
    bitmap.width = static_cast<int32_t>(image.width);
    bitmap.height = static_cast<int32_t>(image.height);
    bitmap.bitsPerPixel = static_cast<int32_t>(8 * image.channels);
    // Row 0 of the pixels is the bottom row of the picture.
    bitmap.orientation = FLT_ORIENT_BOTTOM_UP;
    FltSaveRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.outBitsPerPixel = bitmap.bitsPerPixel;
    request.format = format;
    request.conversionParam1 = reinterpret_cast<uint64_t>(&source);
    request.prepare = prepareRows;
    request.getRow = getRow;
    request.finish = finishRows;
    const FltStatus status = fltSave(&request);
    if (status != FLT_OK) fail("save", status);
}

void benchLoadSgi(const std::string& path, uint32_t channels, std::vector<uint8_t>* bitmap) {
    const std::u16string name = fileNameFromUtf8(path);
    FltBitmapDesc desc{};
    // The caller chooses the depth of the delivered rows here; width and height start at zero.
    desc.bitsPerPixel = static_cast<int32_t>(8 * channels);
    FltLoadRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &desc;
    request.rowSink = copyRow;
    request.sinkContext = reinterpret_cast<uint64_t>(bitmap);
    const FltStatus status = fltLoad(&request);
    if (status != FLT_OK) fail("load", status);
}

namespace {

// Lends a pointer into the image's own pixels instead of copying as getRow does, so the image must
// stay alive and unchanged until the save returns.
FltStatus handOutRow(uint64_t sourceContext, int32_t rowIndex, const void** row) {
    const auto* image = reinterpret_cast<const BenchImage*>(sourceContext);
    const size_t rowBytes = size_t{image->width} * image->channels * image->bytesPerSample;
    *row = image->pixels.data() + static_cast<size_t>(rowIndex) * rowBytes;
    return FLT_OK;
}

FltStatus copySampleRow(uint64_t context, const FltSampleImage* image, const void* row, int32_t /*flags*/,
                        int32_t rowIndex) {
    auto* target = reinterpret_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(row);
    if (target != nullptr) {
        // The stride comes from the image description, so one sink serves both sample sizes.
        const size_t at = static_cast<size_t>(rowIndex) * image->rowBytes;
        if (target->size() < at + image->rowBytes) target->resize(at + image->rowBytes);
        std::memcpy(target->data() + at, bytes, image->rowBytes);
    } else {
        const volatile uint8_t* seen = bytes;
        static_cast<void>(seen[0]);
    }
    return FLT_OK;
}

}  // namespace

void benchSaveSgiSamples(const BenchImage& image, const std::string& path, int32_t format) {
    const std::u16string name = fileNameFromUtf8(path);
    FltSampleSaveRequest request{};
    request.recordSize = sizeof request;
    request.fileName = name.c_str();
    request.format = format;
    request.width = static_cast<int32_t>(image.width);
    request.height = static_cast<int32_t>(image.height);
    request.channels = static_cast<int32_t>(image.channels);
    request.bytesPerSample = static_cast<int32_t>(image.bytesPerSample);
    request.orientation = FLT_ORIENT_BOTTOM_UP;
    request.getRow = handOutRow;
    request.sourceContext = reinterpret_cast<uint64_t>(&image);
    const FltStatus status = fltSaveSamples(&request);
    if (status != FLT_OK) fail("save through the sample extension", status);
}

void benchLoadSgiSamples(const std::string& path, std::vector<uint8_t>* bitmap) {
    const std::u16string name = fileNameFromUtf8(path);
    // Starts zeroed and asks for no channel count or depth, unlike benchLoadSgi; copySampleRow
    // reads the row size from the description it is handed.
    FltSampleImage image{};
    FltSampleLoadRequest request{};
    request.recordSize = sizeof request;
    request.fileName = name.c_str();
    request.image = &image;
    request.rowSink = copySampleRow;
    request.sinkContext = reinterpret_cast<uint64_t>(bitmap);
    const FltStatus status = fltLoadSamples(&request);
    if (status != FLT_OK) fail("load through the sample extension", status);
}
