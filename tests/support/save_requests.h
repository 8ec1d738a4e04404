// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The save requests that the unit tests and the fuzz targets hand the filter,
// built in one place. Every field is named, over bytes of SAVE_REQUEST_FILL,
// so that the reserved bytes hold a pattern: a filter that writes into a
// request, or depends on what is under a field it should not read, shows.
#pragma once

#include <cstdint>
#include <cstring>

#include "flt_records.h"
#include "flt_sample_records.h"

constexpr uint8_t SAVE_REQUEST_FILL = 0x5A;

// The conversion callbacks of an 8-bit save and the values passed to them.
struct SaveConversion {
    int32_t value = 0;
    uint64_t param1 = 0;
    uint64_t param2 = 0;
    FltSavePrepare prepare = nullptr;
    FltSaveGetRow getRow = nullptr;
    FltSaveFinish finish = nullptr;
};

inline FltSaveRequest saveRequest(const FltChar* fileName, FltBitmapDesc* bitmap, int32_t outBitsPerPixel,
                                  int32_t format, const SaveConversion& conversion) {
    FltSaveRequest r;
    std::memset(static_cast<void*>(&r), SAVE_REQUEST_FILL, sizeof r);
    r.fileName = fileName;
    r.bitmap = bitmap;
    r.outBitsPerPixel = outBitsPerPixel;
    r.format = format;
    r.conversionValue = conversion.value;
    r.conversionParam1 = conversion.param1;
    r.conversionParam2 = conversion.param2;
    r.prepare = conversion.prepare;
    r.getRow = conversion.getRow;
    r.finish = conversion.finish;
    return r;
}

// What a sample save writes: the image's shape and the file's storage.
struct SampleSaveShape {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t bytesPerSample = 0;
    int32_t orientation = 0;
};

inline FltSampleSaveRequest sampleSaveRequest(const FltChar* fileName, const SampleSaveShape& shape,
                                              FltSampleRowSource getRow, uint64_t sourceContext,
                                              uint32_t recordSize = sizeof(FltSampleSaveRequest)) {
    FltSampleSaveRequest r;
    std::memset(static_cast<void*>(&r), SAVE_REQUEST_FILL, sizeof r);
    r.recordSize = recordSize;
    r.fileName = fileName;
    r.format = shape.format;
    r.width = shape.width;
    r.height = shape.height;
    r.channels = shape.channels;
    r.bytesPerSample = shape.bytesPerSample;
    r.orientation = shape.orientation;
    r.getRow = getRow;
    r.sourceContext = sourceContext;
    return r;
}
