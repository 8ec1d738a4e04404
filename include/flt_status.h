// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Status and shared codes that cross the boundary between the imaging kernel
// and the SGI filter module. Values are fixed: the kernel is built against them.
#pragma once

#include <cstdint>

typedef int32_t FltStatus;

// Results of the exports and of every callback except the save's finish.
constexpr FltStatus FLT_OK = 1;                   // success; from a callback: go on
constexpr FltStatus FLT_NO_HEADER = 0;            // fewer than 512 header bytes could be read
constexpr FltStatus FLT_OUT_OF_MEMORY = -1;       // the kernel's allocator returned null
constexpr FltStatus FLT_WRITE_FAILED = -5;        // a write wrote fewer bytes than asked
constexpr FltStatus FLT_READ_FAILED = -7;         // a read read fewer bytes than asked
constexpr FltStatus FLT_NO_FILE_NAME = -8;        // the load request's file name is null
constexpr FltStatus FLT_BAD_HEADER = -9;          // the header fails the SGI checks
constexpr FltStatus FLT_OPEN_FAILED = -10;        // open for reading failed
constexpr FltStatus FLT_CREATE_FAILED = -14;      // open for writing failed
constexpr FltStatus FLT_BAD_BITS_PER_PIXEL = -27; // bits per pixel other than 8, 24 or 32
constexpr FltStatus FLT_BAD_ROW_LENGTH = -62;     // a compressed row is longer than a row can be

// Results of the sample extension only (flt_sample_records.h).
constexpr FltStatus FLT_BAD_CHANNELS = -28;     // a channel count other than 1 to 4
constexpr FltStatus FLT_BAD_SAMPLE_SIZE = -29;  // bytes per sample other than 1 or 2
constexpr FltStatus FLT_BAD_RECORD_SIZE = -30;  // a record's recordSize is not its own size

// Format codes.
constexpr int32_t FLT_FORMAT_SGI = 142;     // uncompressed channel rows (STORAGE 0)
constexpr int32_t FLT_FORMAT_SGI_RLE = 143; // run-length channel rows (STORAGE 1)

// Orientation: bitmap row 0 is the bottom row of the picture, as in SGI files.
constexpr int32_t FLT_ORIENT_BOTTOM_UP = 4;

// Flags of a row-sink call.
constexpr int32_t FLT_ROWS_FIRST = 5; // first call of a load of two or more rows
constexpr int32_t FLT_ROWS_LAST = 10; // call for bitmap row 0, always the last
