// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The system's side of the kernel's file services: files opened by name and
// moved at offsets. file_services.cpp keeps each handle's position, read
// windows and gathered writes on top of these calls; native_file_posix.cpp
// and native_file_win32.cpp make them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flt_records.h"

// A descriptor (POSIX) or a HANDLE (Windows), widened to 64 bits; -1 is none.
typedef int64_t NativeFile;
constexpr NativeFile NATIVE_NO_FILE = -1;

struct NativeOpened {
    NativeFile file = NATIVE_NO_FILE;
    bool regular = false;  // a regular file: positioned calls work and size holds
    int64_t size = 0;
};

// Opens the UTF-16 name with the open flags a filter passes (the platform
// runtime's values: read only 0, read and write 2, create 0x100, truncate
// 0x200; permission to read 0x100, to write 0x80), always in binary.
NativeOpened nativeOpen(const FltChar* name, int32_t accessFlags, int32_t permissionFlags);
// False when the system reports a failure at close (some file systems report
// failed writes only then).
bool nativeClose(NativeFile file);

// As many bytes as can be moved at the offset, stopping at the end of the
// file or at an error, as one call for the whole count would.
size_t nativeReadAt(NativeFile file, uint8_t* bytes, size_t count, int64_t at);
size_t nativeWriteAt(NativeFile file, const uint8_t* bytes, size_t count, int64_t at);

// At the system's own position, for files without a state of the kernel's
// (pipes, devices, handles opened elsewhere); as the calls above otherwise.
int32_t nativeRead(NativeFile file, uint8_t* bytes, int32_t count);
int32_t nativeWrite(NativeFile file, const uint8_t* bytes, int32_t count);
// The system's seek (origin 0 start, 1 current): the new position, or -1.
int64_t nativeSeek(NativeFile file, int64_t offset, int32_t origin);

// For the truncation that a truncating open leaves to the close: the file's
// size (-1 when the system cannot tell), its end moved to `size`, and the
// bytes [at, at + count) made to read as zeros (a hole where the system can
// make one). False on failure.
int64_t nativeSize(NativeFile file);
bool nativeResize(NativeFile file, int64_t size);
bool nativeClear(NativeFile file, int64_t at, int64_t count);
// Zeros written over [at, at + count), through nativeWriteAt (native_file.cpp).
bool nativeWriteZeros(NativeFile file, int64_t at, int64_t count);

// A small number, distinct among the files open at one time, for finding a
// file's state in a table; -1 for a value that is no such file.
int64_t nativeSlotNumber(NativeFile file);
