// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Contents that the caller holds, read by the filter where they lie: a
// kernel memory file over the caller's bytes, which must stay valid and
// unchanged for the life of this object. read() takes bytes so, without
// copying them into a file.
#pragma once

#include <cstdint>

#include "input_file.h"
#include "memory_files.h"

class MemoryInput {
public:
    // Throws HostFailure (FLT_OUT_OF_MEMORY) when the kernel cannot make it.
    MemoryInput(const void* bytes, uint64_t size);
    ~MemoryInput();
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;

    // The input for the kernel's open, by the memory file's name.
    const InputFile& input() const { return input_; }

private:
    KernelMemoryFile file_ = 0;
    InputFile input_;
};
