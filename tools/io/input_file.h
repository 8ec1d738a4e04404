// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// An input as the kernel opens it, handed out by OpenedInput::forKernel: the
// name as messages give it, and in the UTF-16 that the kernel's services
// take, with the size of what the kernel will find.
#pragma once

#include <cstdint>
#include <string>

struct InputFile {
    std::string path;           // as given: for messages and for readers that open by path
    std::u16string kernelName;  // the name the kernel's open takes for it
    uint64_t size = 0;          // bytes, from the one stat
    bool regular = false;       // else a stream (pipe, FIFO, device), read front to back
};
