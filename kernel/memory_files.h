// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Memory files: bytes in memory that the kernel's open reaches by a name, so
// that a host holding an image's bytes (an incremental load, a save whose
// output goes to a stream) hands the filter a name for them instead of a
// file on disk, and needs no writable temporary folder. An addition beside
// the nine services; the filter uses it only through kernelOpen and the
// handle it returns, which read, write, seek and close as a file's do.
//
// A memory file's name is U+D800 (a high surrogate with no low one after it)
// followed by ASCII: no byte string maps to such a name (file_names.h), so no
// file on disk has one, and a name of that form is never passed to the
// system: when it names no memory file, the open fails.
//
// C linkage, exported by name from the kernel's ELF library, so that every
// host and the filter module in a process share one set of memory files (the
// DLL does not export them: no Windows host uses them yet).
#pragma once

#include <cstdint>

#include "kernel_services.h"

// 0 is no memory file.
typedef uint64_t KernelMemoryFile;

// Characters of a memory file's name with its terminating zero, at most.
constexpr int32_t KERNEL_MEMORY_FILE_NAME_CHARS = 32;

// A memory file that reads the `size` bytes at `bytes`, which the caller
// keeps valid and unchanged until it has removed the file and every handle
// opened on it is closed. Opens for writing fail. 0 when there is no memory.
KERNEL_API KernelMemoryFile kernelMemoryFileForBytes(const void* bytes, uint64_t size);

// An empty memory file that opens for writing as well as reading (a save's
// output), holding at most `capacity` bytes: a write that would take it past
// that writes nothing and fails. A truncating open empties it. 0 when there
// is no memory.
KERNEL_API KernelMemoryFile kernelMemoryFileCreate(uint64_t capacity);

// The file's name for kernelOpen, zero-terminated, into `name`, which holds
// KERNEL_MEMORY_FILE_NAME_CHARS characters.
KERNEL_API void kernelMemoryFileName(KernelMemoryFile file, FltChar* name);

// The bytes that the file holds and their count, valid until the next write
// on it or its removal; null (and 0) for a file that does not exist.
KERNEL_API const uint8_t* kernelMemoryFileBytes(KernelMemoryFile file, uint64_t* size);

// Removes the file's name, so that later opens fail; handles still open on it
// keep working until they are closed, and its memory goes with the last.
KERNEL_API void kernelMemoryFileRemove(KernelMemoryFile file);
