// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Bytes the loader holds, lent to the kernel as a memory file for as long as
// the object lives, so that the module reads them by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_files.h"

class HeldBytesFile {
public:
    HeldBytesFile(const uint8_t* bytes, size_t size) : file_(kernelMemoryFileForBytes(bytes, size)) {
        if (file_ == 0) return;
        FltChar name[KERNEL_MEMORY_FILE_NAME_CHARS];
        kernelMemoryFileName(file_, name);
        name_ = name;
    }
    ~HeldBytesFile() {
        if (file_ != 0) kernelMemoryFileRemove(file_);
    }
    HeldBytesFile(const HeldBytesFile&) = delete;
    HeldBytesFile& operator=(const HeldBytesFile&) = delete;

    // False when the kernel had no memory for it.
    bool made() const { return file_ != 0; }
    const std::u16string& name() const { return name_; }

private:
    KernelMemoryFile file_;
    std::u16string name_;
};
