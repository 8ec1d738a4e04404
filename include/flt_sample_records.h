// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The sample extension: records and callbacks through which a host describes,
// loads and saves SGI images at the file's own sample size (one or two bytes)
// and channel count (one to four). The four entry points stay as they are:
// their records speak of one-byte samples and 8, 24 or 32 bits per pixel, and
// a host that knows only them sees what it always saw.
//
// Like the others, these records are the host's, little-endian, packed to 4
// bytes, every offset pinned below. Unlike them, each has a size of its own,
// also pinned, which the host writes into its first field: a request whose
// recordSize is not its record's size is refused with FLT_BAD_RECORD_SIZE
// before anything else is read or called, so that a host built against
// another layout fails at once instead of being misread.
//
// Samples in the rows that cross the boundary are in the machine's own byte
// order (a two-byte sample is a uint16_t), interleaved with no padding:
// sample c of pixel j is element j × channels + c of the row. In the file
// they are big-endian, planar, one plane per channel; the filter converts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flt_records.h"

#pragma pack(push, 4)

// What a header says about the image, as the extension describes it.
struct FltSampleImage {
    int32_t format;          // FLT_FORMAT_SGI or FLT_FORMAT_SGI_RLE
    int32_t width;           // XSIZE
    int32_t height;          // YSIZE
    int32_t channels;        // ZSIZE, whatever its value; loads take 1 to 4
    int32_t bytesPerSample;  // BPC: 1 or 2
    int32_t bitsPerPixel;    // 8 × bytesPerSample × channels, as the file holds them
    uint32_t pixelMin;       // PIXMIN and PIXMAX as the header holds them; the
    uint32_t pixelMax;       // samples are delivered as stored, whatever they say
    uint64_t rowBytes;       // width × channels × bytesPerSample: one delivered row
    uint64_t imageBytes;     // rowBytes × height
};

// fltInfoSamples: the header of a file that the kernel has opened, as fltInfo
// reads it (from offset 0; the handle stays open and the kernel's).
struct FltSampleInfoRequest {
    uint32_t recordSize;    // sizeof(FltSampleInfoRequest)
    FltFileHandle file;
    FltSampleImage* image;  // filled on FLT_OK, untouched otherwise
};

// One picture row of a load: sinkContext, the image record already filled
// from the header, the row (image->rowBytes bytes, valid during the call),
// FLT_ROWS_FIRST / FLT_ROWS_LAST / 0 as for FltRowSink, and the row index
// counted from the bottom row 0. Rows come top row first.
typedef FltStatus (*FltSampleRowSink)(uint64_t sinkContext, const FltSampleImage* image,
                                      const void* row, int32_t flags, int32_t rowIndex);

// fltLoadSamples: every row of the file, at its own sample size and channels.
struct FltSampleLoadRequest {
    uint32_t recordSize;       // sizeof(FltSampleLoadRequest)
    const FltChar* fileName;   // handed to kernelOpen unchanged
    FltSampleImage* image;     // filled from the header before the first row
    FltSampleRowSink rowSink;
    uint64_t sinkContext;      // passed unchanged as the sink's first argument
};

// One row of a save: sourceContext and the row index (0 to height - 1, in the
// request's own row order); on FLT_OK *row points at width × channels samples
// of bytesPerSample bytes, which stay valid until the next call or the end of
// the save. Any other result ends the save with that result.
typedef FltStatus (*FltSampleRowSource)(uint64_t sourceContext, int32_t rowIndex,
                                        const void** row);

// fltSaveSamples: an image of 1 to 4 channels of one- or two-byte samples.
struct FltSampleSaveRequest {
    uint32_t recordSize;         // sizeof(FltSampleSaveRequest)
    const FltChar* fileName;     // created, or truncated, through kernelOpen
    int32_t format;              // FLT_FORMAT_SGI or FLT_FORMAT_SGI_RLE
    int32_t width;               // 0 to 65535
    int32_t height;              // 0 to 65535
    int32_t channels;            // 1 to 4
    int32_t bytesPerSample;      // 1 or 2
    int32_t orientation;         // FLT_ORIENT_BOTTOM_UP: row 0 is the bottom row; else the top
    FltSampleRowSource getRow;
    uint64_t sourceContext;      // passed unchanged as getRow's first argument
};

#pragma pack(pop)

static_assert(offsetof(FltSampleImage, format) == 0);
static_assert(offsetof(FltSampleImage, width) == 4);
static_assert(offsetof(FltSampleImage, height) == 8);
static_assert(offsetof(FltSampleImage, channels) == 12);
static_assert(offsetof(FltSampleImage, bytesPerSample) == 16);
static_assert(offsetof(FltSampleImage, bitsPerPixel) == 20);
static_assert(offsetof(FltSampleImage, pixelMin) == 24);
static_assert(offsetof(FltSampleImage, pixelMax) == 28);
static_assert(offsetof(FltSampleImage, rowBytes) == 32);
static_assert(offsetof(FltSampleImage, imageBytes) == 40);
static_assert(sizeof(FltSampleImage) == 48);

static_assert(offsetof(FltSampleInfoRequest, recordSize) == 0);
static_assert(offsetof(FltSampleInfoRequest, file) == 4);
static_assert(offsetof(FltSampleInfoRequest, image) == 12);
static_assert(sizeof(FltSampleInfoRequest) == 20);

static_assert(offsetof(FltSampleLoadRequest, recordSize) == 0);
static_assert(offsetof(FltSampleLoadRequest, fileName) == 4);
static_assert(offsetof(FltSampleLoadRequest, image) == 12);
static_assert(offsetof(FltSampleLoadRequest, rowSink) == 20);
static_assert(offsetof(FltSampleLoadRequest, sinkContext) == 28);
static_assert(sizeof(FltSampleLoadRequest) == 36);

static_assert(offsetof(FltSampleSaveRequest, recordSize) == 0);
static_assert(offsetof(FltSampleSaveRequest, fileName) == 4);
static_assert(offsetof(FltSampleSaveRequest, format) == 12);
static_assert(offsetof(FltSampleSaveRequest, width) == 16);
static_assert(offsetof(FltSampleSaveRequest, height) == 20);
static_assert(offsetof(FltSampleSaveRequest, channels) == 24);
static_assert(offsetof(FltSampleSaveRequest, bytesPerSample) == 28);
static_assert(offsetof(FltSampleSaveRequest, orientation) == 32);
static_assert(offsetof(FltSampleSaveRequest, getRow) == 36);
static_assert(offsetof(FltSampleSaveRequest, sourceContext) == 44);
static_assert(sizeof(FltSampleSaveRequest) == 52);
