// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The memory one PNG read may take, all of it counted against one limit
// (--max-memory): the bitmap and its row pointers, reserved before they are
// allocated, and every block the decoder allocates through the functions
// below, which are handed to libpng as its allocator. A request that would
// pass the limit is refused (libpng then fails, or skips an ancillary chunk)
// and remembered, so that the read is refused with the limit's message.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>

struct PngReadBudget {
    uint64_t limit = 0;
    uint64_t reserved = 0;  // bitmap and row pointers
    uint64_t live = 0;      // decoder blocks now held, with their size prefixes
    uint64_t peak = 0;      // the most of reserved + live at any time
    uint64_t refused = 0;   // the first request refused, 0 while none was

    // Takes `bytes` for the caller's own use; false, and remembered as
    // refused, when that would pass the limit.
    bool reserve(uint64_t bytes);
    bool exceeded() const { return refused != 0; }
    // "the image and its decoder need at least N bytes in memory, ..."
    std::string message() const;
};

// libpng's allocator and release, for png_create_read_struct_2 with a
// PngReadBudget as the memory pointer.
extern "C" png_voidp pngBudgetAllocate(png_structp png, png_alloc_size_t size);
extern "C" void pngBudgetRelease(png_structp png, png_voidp block);
