// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The fuzz input as a file open on a descriptor, for readers that take one
// and map it: made once and rewritten for every input. In memory where the
// system has such files (memfd), a temporary file otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzzInputFile(const uint8_t* data, size_t size);
