// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The records and callbacks that cross the boundary between the imaging kernel
// and the filter. Every record belongs to the kernel; the filter touches only
// the fields listed here, at these exact byte offsets. Numbers are little-endian;
// 64-bit fields lie on 4-byte boundaries with no fill before them, hence the
// 4-byte packing. Bytes named reserved* are the kernel's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flt_status.h"

// A kernel file handle; FLT_NO_FILE means that no file is open.
typedef int64_t FltFileHandle;
constexpr FltFileHandle FLT_NO_FILE = -1;

// File names and the allocator's source name are 16-bit character strings.
typedef char16_t FltChar;

#pragma pack(push, 4)

struct FltBitmapDesc;

// One pixel row of a load: sinkContext, bitmap, row, flags, row index,
// row count (always 1), sinkUserValue.
typedef FltStatus (*FltRowSink)(uint64_t sinkContext, FltBitmapDesc* bitmap, const uint8_t* row,
                                int32_t flags, int32_t rowIndex, int32_t rowCount,
                                uint64_t sinkUserValue);

// Sets up the conversion of a save: bitmap, &conversion handle, output bits per
// pixel, &working conversion value, &row buffer, row count (1), param1, param2,
// &auxiliary value.
typedef FltStatus (*FltSavePrepare)(FltBitmapDesc* bitmap, uint64_t* conversionHandle,
                                    int32_t outBitsPerPixel, int32_t* workingValue,
                                    uint8_t** rowBuffer, int32_t rowCount, uint64_t param1,
                                    uint64_t param2, uint64_t* auxiliary);

// Delivers one converted row into the row buffer: bitmap, conversion handle,
// row buffer, row index, row count (1), working conversion value, param1,
// param2, auxiliary value.
typedef FltStatus (*FltSaveGetRow)(FltBitmapDesc* bitmap, uint64_t conversionHandle,
                                   uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount,
                                   int32_t workingValue, uint64_t param1, uint64_t param2,
                                   uint64_t auxiliary);

// Releases what prepare set up: bitmap, &conversion handle, &working conversion
// value, &row buffer, &auxiliary value. Its result is ignored.
typedef int32_t (*FltSaveFinish)(FltBitmapDesc* bitmap, uint64_t* conversionHandle,
                                 int32_t* workingValue, uint8_t** rowBuffer, uint64_t* auxiliary);

struct FltImageInfo {
    uint8_t reserved0[4];
    int32_t format;
    uint8_t reserved8[1024];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t reserved1044[8];
    uint64_t byteSize;
    FltChar compression[20];
    int32_t orientation;
    int32_t colourOrder;
};

struct FltInfoRequest {
    uint8_t reserved0[12];
    FltFileHandle file;
    FltImageInfo* info;
};

struct FltBitmapDesc {
    uint8_t reserved0[20];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint8_t reserved32[32];
    int32_t orientation;
    int32_t colourOrder;
    uint64_t byteSize;
};

struct FltLoadRequest {
    const FltChar* fileName;
    FltBitmapDesc* bitmap;
    uint8_t reserved16[4];
    FltRowSink rowSink;
    uint64_t sinkUserValue;
    uint8_t reserved36[36];
    uint64_t sinkContext;
};

struct FltSaveRequest {
    const FltChar* fileName;
    FltBitmapDesc* bitmap;
    int32_t outBitsPerPixel;
    int32_t format;
    int32_t conversionValue;
    uint64_t conversionParam1;
    uint64_t conversionParam2;
    uint8_t reserved44[892];
    FltSavePrepare prepare;
    FltSaveFinish finish;
    FltSaveGetRow getRow;
};

#pragma pack(pop)

static_assert(offsetof(FltInfoRequest, file) == 12);
static_assert(offsetof(FltInfoRequest, info) == 20);

static_assert(offsetof(FltImageInfo, format) == 4);
static_assert(offsetof(FltImageInfo, width) == 1032);
static_assert(offsetof(FltImageInfo, height) == 1036);
static_assert(offsetof(FltImageInfo, bitsPerPixel) == 1040);
static_assert(offsetof(FltImageInfo, byteSize) == 1052);
static_assert(offsetof(FltImageInfo, compression) == 1060);
static_assert(sizeof(FltImageInfo::compression) == 40);
static_assert(offsetof(FltImageInfo, orientation) == 1100);
static_assert(offsetof(FltImageInfo, colourOrder) == 1104);

static_assert(offsetof(FltBitmapDesc, width) == 20);
static_assert(offsetof(FltBitmapDesc, height) == 24);
static_assert(offsetof(FltBitmapDesc, bitsPerPixel) == 28);
static_assert(offsetof(FltBitmapDesc, orientation) == 64);
static_assert(offsetof(FltBitmapDesc, colourOrder) == 68);
static_assert(offsetof(FltBitmapDesc, byteSize) == 72);

static_assert(offsetof(FltLoadRequest, fileName) == 0);
static_assert(offsetof(FltLoadRequest, bitmap) == 8);
static_assert(offsetof(FltLoadRequest, rowSink) == 20);
static_assert(offsetof(FltLoadRequest, sinkUserValue) == 28);
static_assert(offsetof(FltLoadRequest, sinkContext) == 72);

static_assert(offsetof(FltSaveRequest, fileName) == 0);
static_assert(offsetof(FltSaveRequest, bitmap) == 8);
static_assert(offsetof(FltSaveRequest, outBitsPerPixel) == 16);
static_assert(offsetof(FltSaveRequest, format) == 20);
static_assert(offsetof(FltSaveRequest, conversionValue) == 24);
static_assert(offsetof(FltSaveRequest, conversionParam1) == 28);
static_assert(offsetof(FltSaveRequest, conversionParam2) == 36);
static_assert(offsetof(FltSaveRequest, prepare) == 936);
static_assert(offsetof(FltSaveRequest, finish) == 944);
static_assert(offsetof(FltSaveRequest, getRow) == 952);
