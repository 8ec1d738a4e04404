// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include <malloc.h>

#include "heap_block_size.h"

size_t heapBlockUsableSize(void* block) { return malloc_usable_size(block); }
