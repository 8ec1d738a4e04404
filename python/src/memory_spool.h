// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Bytes that the kernel and the system alike can open by name: an anonymous
// file in memory (or, where the system has none, an unnamed temporary file),
// reached through its descriptor's name. info() and check() of contents read
// one, since the tool's records open their file through the system as well
// as through the kernel, and saves into memory are written into one, whose
// size is known only once the save is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class MemorySpool {
public:
    // Throws HostFailure (FLT_CREATE_FAILED) when no such file can be made.
    MemorySpool();
    ~MemorySpool();
    MemorySpool(const MemorySpool&) = delete;
    MemorySpool& operator=(const MemorySpool&) = delete;

    // Appends `count` bytes; throws HostFailure (FLT_WRITE_FAILED).
    void append(const void* bytes, size_t count);
    // The name by which the kernel opens it.
    const std::string& name() const { return name_; }
    // Its size now, as a save left it.
    uint64_t size() const;
    // All of it as a save left it, mapped for reading for as long as the
    // spool lives (no copy of a whole file); `*size` its bytes. Throws
    // HostFailure (FLT_READ_FAILED).
    const uint8_t* map(uint64_t* size);

private:
    int fd_ = -1;
    std::string name_;
    void* mapping_ = nullptr;
    size_t mapped_ = 0;
};
