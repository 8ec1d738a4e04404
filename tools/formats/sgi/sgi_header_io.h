// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's own write into an SGI header, through the kernel's file
// services: the image name, which the filter's save leaves empty and the tool
// writes afterwards.
#pragma once

#include <string>

// Writes IMAGENAME of the SGI file at `path`: `name` (at most 79 bytes) and
// zeros to the field's end. False when the file cannot be written.
bool sgiWriteImageName(const std::string& path, const std::string& name);
