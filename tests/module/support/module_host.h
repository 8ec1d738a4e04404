// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A small host for the module tests: it loads the built filter module once
// through the kernel's module loader and drives its entry points over the real
// kernel, with a row sink that collects a load into memory and conversion
// callbacks that serve a save from memory. It also writes SGI files by hand,
// independently of the filter, so that a load can be checked against bytes the
// filter never produced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filter_module.h"
#include "flt_records.h"

namespace modhost {

// The module under test, loaded on first use; a failure to load it fails the
// calling test with the loader's message.
const FilterModule& module();

// A directory of its own under the test temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs body in a child process whose files may grow to no more than
// fileSizeLimit bytes (writes past it fail instead of raising a signal) and
// returns the child's exit code: body's result, or -1 when the child did not
// exit normally. Lets a test see a full disk without one.
int exitCodeUnderFileSizeLimit(uint64_t fileSizeLimit, const std::function<int()>& body);

// An image as the SGI format thinks of it: rows from the bottom of the picture
// up, each row `width` pixels of `channels` interleaved one-byte samples.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    std::vector<uint8_t> pixels;

    size_t rowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }
    uint8_t* row(int32_t fromBottom) { return pixels.data() + static_cast<size_t>(fromBottom) * rowBytes(); }
    const uint8_t* row(int32_t fromBottom) const {
        return pixels.data() + static_cast<size_t>(fromBottom) * rowBytes();
    }
};

// An image whose every sample depends on its position, channel and seed, with
// flat stretches so that run-length rows hold runs as well as literals.
Image patternImage(int32_t width, int32_t height, int32_t channels, uint32_t seed);

// One call of the row sink, as it arrived.
struct SinkCall {
    int32_t flags;
    int32_t rowIndex;
    int32_t rowCount;
};

struct LoadResult {
    FltStatus status = 0;
    FltBitmapDesc bitmap{};       // the description after the load
    Image image;                  // the rows delivered, placed by their row index
    std::vector<SinkCall> calls;  // in the order they came
    std::vector<std::string> errors;  // anything the sink found out of contract
};

// Loads the file at path (UTF-8) with a description of the given depth and
// the file's width and height, as the information query reports them.
LoadResult loadFile(const std::string& path, int32_t bitsPerPixel, int32_t width, int32_t height);

// Describes an open file through fltInfo.
struct InfoResult {
    FltStatus status = 0;
    FltImageInfo info{};
};
InfoResult describeFile(const std::string& path);

// Saves image at path through fltSave, at the image's own depth; orientation
// is the bitmap's: FLT_ORIENT_BOTTOM_UP serves image rows in SGI order, any
// other value top row first. Any contract breach the callbacks saw goes to
// *errors.
FltStatus saveFile(const std::string& path, const Image& image, int32_t format, int32_t orientation,
                   std::vector<std::string>* errors);

// SGI file bytes written by hand: uncompressed planes, or run-length rows made
// of plain runs and literals with their two offset tables. Rows of a
// run-length file are stored from the last channel down, so that a reader who
// assumed the table order would be caught.
std::vector<uint8_t> sgiBytes(const Image& image, bool runLength);
std::vector<uint8_t> sgiHeaderBytes(int32_t width, int32_t height, int32_t channels, bool runLength);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The first difference between two images, or empty when they are equal.
std::string firstDifference(const Image& expected, const Image& actual);

}  // namespace modhost
