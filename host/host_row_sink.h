// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The host's row sinks for loads: the FltRowSink of the four entry points and
// the FltSampleRowSink of the sample extension, which receive the filter's
// pixel rows and either fill a HostBitmap or stream each row onward to a
// writer as it arrives, so that an SGI file can be turned into another format
// holding no more than one row at a time. Rows are converted to the bitmap's
// or the writer's layout on the way (host_sample_conversion.h).
//
// The filter delivers the top row of the picture first (bitmap row H - 1 of
// its bottom-up numbering) and row 0 last, which is exactly the order that
// top-down formats are written in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "flt_entry_points.h"
#include "host_bitmap.h"

// Receives picture rows top row first, and is finished after the last one.
class HostRowWriter {
public:
    virtual ~HostRowWriter() = default;
    // `pixels` holds width × channels samples in the layout the writer was
    // made for. False on failure; errorText() then says why.
    virtual bool writeRow(const uint8_t* pixels) = 0;
    // Ends the output after the last row (a writer that buffers flushes
    // here); false on failure, errorText() says why. One that holds nothing
    // back has nothing to finish.
    virtual bool finish() { return true; }
    // Why the last writeRow or finish failed.
    virtual std::string errorText() const { return {}; }
    // Whether it failed for want of memory, which may be had later.
    virtual bool outOfMemory() const { return false; }
};

// What one load is expected to produce, and where its rows go. It is the
// sink's context for the length of the load.
struct HostLoadTarget {
    // As the information query described the file; the sink refuses rows of
    // any other shape. The four entry points deliver one-byte samples only.
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t bytesPerSample = 1;

    // Exactly one of these is set.
    HostBitmap* bitmap = nullptr;
    HostRowWriter* writer = nullptr;
    int32_t writerChannels = 0;        // layout the writer wants: 1 to 4 channels
    int32_t writerBytesPerSample = 1;  // of 1 or 2 bytes

    // Kept by the sink.
    int32_t nextRow = 0;                     // the bitmap row index expected next
    std::unique_ptr<uint8_t[]> converted;    // one row in the writer's layout, made at the first row
    FltStatus failure = FLT_OK;              // the sink's own failure, if any
};

// A load of an image of width x height pixels, its samples in the file's
// `layout`, into `writer`, which takes rows of `writerLayout`.
HostLoadTarget hostWriterTarget(int32_t width, int32_t height, const HostPixelLayout& layout, HostRowWriter* writer,
                                const HostPixelLayout& writerLayout);

// The FltRowSink: sinkContext is the address of a HostLoadTarget.
FltStatus hostRowSink(uint64_t sinkContext, FltBitmapDesc* bitmap, const uint8_t* row,
                      int32_t flags, int32_t rowIndex, int32_t rowCount, uint64_t sinkUserValue);

// Loads the SGI file `fileName` (UTF-16, as the kernel passes names) through
// the module's load entry into `target`. A bitmap target must already have
// the target's size. Returns the load's status, which is the sink's own
// HOST_STATUS_* when the sink ended it.
FltStatus hostLoad(FltLoadEntry load, const std::u16string& fileName, HostLoadTarget* target);

// The sample extension's sink: sinkContext is the address of a HostLoadTarget.
FltStatus hostSampleRowSink(uint64_t sinkContext, const FltSampleImage* image, const void* row,
                            int32_t flags, int32_t rowIndex);

// hostLoad through the module's fltLoadSamples: rows at the file's own
// sample size and channels, which the target must name.
FltStatus hostLoadSamples(FltLoadSamplesEntry load, const std::u16string& fileName, HostLoadTarget* target);
