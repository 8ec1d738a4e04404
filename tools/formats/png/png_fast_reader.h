// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The reader of the PNGs that matter most, at the speed of ISA-L's inflater:
// grey, grey with alpha, RGB and RGBA at 8 or 16 bits, not interlaced, with
// no transparent colour. Every other file (and every file in a build without
// ISA-L) goes to libpng, chosen from what comes before the image data: the
// bytes read up to there are handed back, for libpng to read from the first.
//
// Its verdicts are libpng's as the tool configures it: a bad CRC refuses a
// critical chunk and is stepped over in an ancillary one; the image data
// must be IDAT chunks one after another, inflate to exactly the image's
// bytes, with filter types 0 to 4, and end with the right Adler-32; the
// chunks after it are checked up to IEND. Where libpng only warns (bad
// ancillary chunks), this reader steps over them as well.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_bitmap.h"
#include "png_chunk_walk.h"
#include "png_reader.h"
#include "png_read_budget.h"

struct PngFastHeader {
    int32_t width = 0;
    int32_t height = 0;
    int bitDepth = 0;  // 8 or 16
    int channels = 0;  // 1 to 4
};

class PngFastReader {
public:
    PngFastReader(PngByteSource& source, uint64_t fileSize);
    ~PngFastReader();

    // Reads up to the first image data. True when this reader takes the
    // file; false leaves every byte it read in prefix(), for libpng.
    bool start();
    const PngFastHeader& header() const { return header_; }
    // The memory readImage takes beside the bitmap (inflater, input, stages
    // of rows), once start() has taken the file.
    uint64_t blockBytes() const;
    std::vector<uint8_t>& prefix() { return prefix_; }

    // Decodes the image into `bitmap` (made for header(), top row first),
    // the reader's own blocks reserved in `budget`, and reads the chunks
    // after it up to IEND. Throws ToolError naming `name` when the file is
    // refused.
    void readImage(const std::string& name, PngReadBudget& budget, HostBitmap* bitmap);

    // Files this reader has decoded in this process, for the differential
    // fuzz target (a path never taken must fail its run).
    static uint64_t decodedCount();

private:
    struct Inflater;
    bool readPrefix(size_t bytes);
    void readData(uint8_t* data, size_t bytes);
    [[noreturn]] void fail(const std::string& what) const;

    PngByteSource& source_;
    PngChunkWalk walk_;
    std::string name_;
    PngFastHeader header_;
    std::vector<uint8_t> prefix_;
    uint32_t firstIdatLength_ = 0;
    std::unique_ptr<Inflater> inflater_;
};
