// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "beside_executable.h"

#include <windows.h>

std::string besideExecutable(const std::string& name) {
    wchar_t self[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
    std::wstring exe(self, n);
    // The cut falls just after the last separator, so the folder keeps it; with no separator, npos
    // + 1 wraps to 0 and the folder is empty.
    const std::wstring dir = exe.substr(0, exe.find_last_of(L"\\/") + 1);
    // This first call only measures; the length is passed explicitly, so bytes counts no
    // terminator.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), static_cast<int>(dir.size()),
                                            nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), static_cast<int>(dir.size()), utf8.data(), bytes,
                          nullptr, nullptr);
    return utf8 + name;
}
