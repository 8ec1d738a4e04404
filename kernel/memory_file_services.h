// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// How the kernel's file services reach memory files (memory_files.h): the
// open of a memory file's name, and the calls on the handles it returns,
// which file_services.cpp hands over before it looks at the system.
#pragma once

#include <cstdint>

#include "flt_records.h"

// Whether the name has a memory file's form (whether or not one is there).
bool memoryFileNamed(const FltChar* name);
// A handle on the memory file of that name, or FLT_NO_FILE when there is
// none or it cannot be opened so (a write open of bytes that are only read).
FltFileHandle memoryFileOpen(const FltChar* name, int32_t accessFlags);
// Whether the handle is one that memoryFileOpen returned.
bool memoryFileHandle(FltFileHandle file);

void memoryFileClose(FltFileHandle file);
int32_t memoryFileRead(FltFileHandle file, void* buffer, int32_t count);
int32_t memoryFileWrite(FltFileHandle file, const void* buffer, int32_t count);
int64_t memoryFileSeek(FltFileHandle file, int64_t offset, int32_t origin);
