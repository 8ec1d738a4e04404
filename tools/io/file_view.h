// A read-only view of part of a file open on a descriptor, with its pages
// read in at once (they are all about to be read). A view starts where the
// system allows one (a page, or 64 KiB on Windows) and is widened to cover
// the bytes asked for.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileView {
    const uint8_t* data = nullptr;  // the first byte asked for
    void* base = nullptr;           // where the system's view starts
    size_t length = 0;              // of the system's view
};

// False when the file cannot be viewed; *view is then empty.
bool fileViewMap(int fd, uint64_t offset, size_t bytes, FileView* view);
void fileViewUnmap(FileView* view);
