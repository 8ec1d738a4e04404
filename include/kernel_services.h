// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The imaging kernel's services that the filter imports: by ordinal from the
// kernel DLL on Windows, by name from the kernel's ELF library. Argument
// orders are fixed by the host.
#pragma once

#include <cstdint>

#include "flt_records.h"

// The kernel library's exports: on ELF, the symbols it makes visible; a DLL
// takes its exports and their ordinals from kernel/sgi_kernel.def instead, and
// callers reach them through the import library made from that file (no
// dllimport, so that the unit tests' in-memory kernel links in its place).
#if defined(KERNEL_BUILDING_LIBRARY) && defined(__ELF__)
#define KERNEL_API extern "C" __attribute__((visibility("default")))
#else
#define KERNEL_API extern "C"
#endif

// Open flags, the platform runtime's conventional values.
constexpr int32_t KERNEL_OPEN_READ_ONLY = 0x0;
constexpr int32_t KERNEL_OPEN_READ_WRITE = 0x2;
constexpr int32_t KERNEL_OPEN_CREATE = 0x100;
constexpr int32_t KERNEL_OPEN_TRUNCATE = 0x200;
constexpr int32_t KERNEL_PERMIT_READ = 0x100;
constexpr int32_t KERNEL_PERMIT_WRITE = 0x80;

// Seek origins.
constexpr int32_t KERNEL_SEEK_START = 0;
constexpr int32_t KERNEL_SEEK_CURRENT = 1;

// Ordinals of the services in the host kernel.
constexpr int32_t KERNEL_ORDINAL_PREPARE_8BIT_BITMAP = 39;
constexpr int32_t KERNEL_ORDINAL_ALLOCATE = 135;
constexpr int32_t KERNEL_ORDINAL_RELEASE = 137;
constexpr int32_t KERNEL_ORDINAL_CLOSE = 183;
constexpr int32_t KERNEL_ORDINAL_OPEN = 184;
constexpr int32_t KERNEL_ORDINAL_READ = 185;
constexpr int32_t KERNEL_ORDINAL_SEEK = 187;
constexpr int32_t KERNEL_ORDINAL_WRITE = 188;
constexpr int32_t KERNEL_ORDINAL_LOADER_ENTRY = 1402;

// count × size bytes (count is 1 or 2), or null on failure or overflow. The
// source line and source name identify the call site for the kernel's ledger.
KERNEL_API void* kernelAllocate(int32_t count, uint64_t size, int32_t sourceLine,
                                const FltChar* sourceName);
// Releases a block that kernelAllocate returned.
KERNEL_API void kernelRelease(void* block, int32_t sourceLine, const FltChar* sourceName);

// A handle, or FLT_NO_FILE on failure.
KERNEL_API FltFileHandle kernelOpen(const FltChar* fileName, int32_t accessFlags,
                                    int32_t permissionFlags);
KERNEL_API void kernelClose(FltFileHandle file);
// Bytes moved; any other number than count is a failure.
KERNEL_API int32_t kernelRead(FltFileHandle file, void* buffer, int32_t count);
KERNEL_API int32_t kernelWrite(FltFileHandle file, const void* buffer, int32_t count);
// New position from the start of the file. Seeking past the end is allowed; a
// write there extends the file.
KERNEL_API int64_t kernelSeek(FltFileHandle file, int64_t offset, int32_t origin);

KERNEL_API void kernelPrepare8BitBitmap(FltBitmapDesc* bitmap);

// The loader entry behind VEXA_Load. Its arguments after the first are the
// kernel's; this build fixes them as seven 64-bit values (see the README).
KERNEL_API uint64_t kernelLoaderEntry(void* vexaLoad, uint64_t a1, uint64_t a2, uint64_t a3,
                                      uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7);
