// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A name by which the kernel's open reaches again the regular file behind a C
// stream, so that the module reads it where it lies instead of from a copy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The name and the file's size; false for a stream that is no regular file,
// or where the system gives no such name.
bool fileStreamName(FILE* stream, std::u16string* kernelName, uint64_t* size);
