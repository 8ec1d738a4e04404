// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_header_io.h"

#include <cstring>

#include "kernel_file.h"
#include "sgi_format.h"

bool sgiWriteImageName(const std::string& path, const std::string& name) {
    // Refused before the file is opened, so a name too long to keep its closing zero changes
    // nothing.
    if (name.size() >= SGI_IMAGENAME_SIZE) return false;
    // Zeroed and written whole, so no tail of a longer earlier name survives.
    uint8_t field[SGI_IMAGENAME_SIZE] = {};
    std::memcpy(field, name.data(), name.size());
    KernelFile file;
    if (!file.openForUpdate(path) || !file.writeAt(SGI_OFFSET_IMAGENAME, field, sizeof field)) return false;
    return file.close();
}
