// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// How many bytes a block from the C heap can hold, which may be more than
// were asked for: the allocator's cache serves a later request from a block
// that holds it.
#pragma once

#include <cstddef>

size_t heapBlockUsableSize(void* block);
