// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "memory_input.h"

#include "host_failure.h"

MemoryInput::MemoryInput(const void* bytes, uint64_t size) {
    // No bytes at all still need an address to stand for them.
    static const uint8_t none = 0;
    file_ = kernelMemoryFileForBytes(size == 0 ? &none : bytes, size);
    if (file_ == 0) throw HostFailure(FLT_OUT_OF_MEMORY, "out of memory");
    FltChar name[KERNEL_MEMORY_FILE_NAME_CHARS];
    kernelMemoryFileName(file_, name);
    input_.kernelName = name;
    input_.size = size;
    input_.regular = true;
}

MemoryInput::~MemoryInput() { kernelMemoryFileRemove(file_); }
