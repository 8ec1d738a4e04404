// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A file opened through the kernel's services, as the filter's own files are,
// closed when it goes out of scope. The tool's header, table and row readers
// and the image-name writer use it, so they work wherever the kernel does.
#pragma once

#include <cstdint>
#include <string>

#include "flt_records.h"

class KernelFile {
public:
    KernelFile() = default;
    ~KernelFile();
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;

    // For reading; false with errno set by the system when it cannot be opened.
    bool openForReading(const std::string& path);
    // For reading and writing an existing file, which is neither created nor
    // truncated.
    bool openForUpdate(const std::string& path);

    // Exactly `count` bytes at `offset`; false when fewer are there.
    bool readAt(uint64_t offset, void* buffer, uint64_t count);
    bool writeAt(uint64_t offset, const void* buffer, uint64_t count);
    // Closes the file; false when a write did not reach it.
    bool close();

private:
    bool open(const std::string& path, int32_t access, int32_t permission);
    bool move(uint64_t offset);

    FltFileHandle handle_ = FLT_NO_FILE;
    uint64_t lostBefore_ = 0;
};
