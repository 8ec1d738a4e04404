// File names cross the boundary as UTF-16; the operating system takes UTF-8.
#pragma once

#include <string>

#include "flt_records.h"

// UTF-8 for a zero-terminated UTF-16 name; unpaired surrogates become U+FFFD.
std::string fileNameToUtf8(const FltChar* name);
// UTF-16 for a UTF-8 name, as a host passes it to the filter.
std::u16string fileNameFromUtf8(const std::string& name);
