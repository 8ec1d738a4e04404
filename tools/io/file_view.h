// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A read-only view of part of a file open on a descriptor, with its pages
// read in at once (they are all about to be read). A view starts where the
// system allows one (a page, or 64 KiB on Windows) and is widened to cover
// the bytes asked for.
//
// A file cut short by someone else while it is viewed must not end the
// process. On POSIX systems a page of the view that the file no longer has
// faults (SIGBUS) when it is read: such a page is replaced by zeros, and the
// view is marked, so that its reader refuses what it read; the reader asks
// after each row. Windows refuses to cut short a file that has a view, so
// there a view is never cut.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileView {
    const uint8_t* data = nullptr;  // the first byte asked for
    void* base = nullptr;           // where the system's view starts
    size_t length = 0;              // of the system's view
    int guard = -1;                 // where a fault in it is looked up (POSIX)
};

// False when the file cannot be viewed; *view is then empty.
bool fileViewMap(int fd, uint64_t offset, size_t bytes, FileView* view);
void fileViewUnmap(FileView* view);
// Whether a page of the view was gone when it was read (and read as zeros).
bool fileViewCut(const FileView& view);
