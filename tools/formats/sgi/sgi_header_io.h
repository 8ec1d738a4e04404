// The tool's own reads and writes of an SGI header, through the kernel's
// file services: its fields, and the image name, which the filter's save
// leaves empty and the tool writes afterwards.
#pragma once

#include <string>

#include "sgi_header_fields.h"

// False when the file has no 512 bytes to read.
bool sgiReadHeaderFields(const std::string& path, SgiHeaderFields* fields);

// Writes IMAGENAME of the SGI file at `path`: `name` (at most 79 bytes) and
// zeros to the field's end. False when the file cannot be written.
bool sgiWriteImageName(const std::string& path, const std::string& name);
