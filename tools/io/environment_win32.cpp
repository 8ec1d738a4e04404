// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The narrow environment holds the ANSI code page's rendering of each value,
// which loses what that page cannot show: the wide one is read instead.

#include <cstdlib>
#include <string>

#include "environment.h"
#include "file_names.h"

std::string environmentValue(const char* name) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = ::_wgetenv(wideName.c_str());
    if (value == nullptr) return std::string();
    const std::u16string utf16(value, value + std::char_traits<wchar_t>::length(value));
    return fileNameToUtf8(utf16.c_str());
}
