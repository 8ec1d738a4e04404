// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Filter modules as DLLs: LoadLibraryW with the path in UTF-16, and the
// entries found by their export ordinals, as a host finds them.

#include <windows.h>

#include <cstring>

#include "file_names.h"
#include "module_library.h"

namespace {

HMODULE handleOf(void* library) { return static_cast<HMODULE>(library); }

// FARPROC is a function pointer of no particular type; the entries are
// handed out as plain addresses, to be cast to their own types.
void* address(FARPROC entry) {
    void* p = nullptr;
    static_assert(sizeof p == sizeof entry);
    std::memcpy(&p, &entry, sizeof p);
    return p;
}

std::string systemMessage(DWORD code) {
    char text[512] = {};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

}  // namespace

bool moduleLibraryOpen(const std::string& path, FilterModule* module, std::string* error) {
    const std::u16string wide = fileNameFromUtf8(path);
    const HMODULE h = ::LoadLibraryW(reinterpret_cast<const wchar_t*>(wide.c_str()));
    if (h == nullptr) {
        *error = path + ": " + systemMessage(::GetLastError());
        return false;
    }
    module->library = h;
    return true;
}

void moduleLibraryClose(void* library) { ::FreeLibrary(handleOf(library)); }

void* filterModuleEntryByName(const FilterModule& module, const char* name) {
    return module.library == nullptr ? nullptr : address(::GetProcAddress(handleOf(module.library), name));
}

void* filterModuleEntryByOrdinal(const FilterModule& module, int32_t ordinal) {
    // An ordinal is a 16-bit number in the place of the name.
    if (module.library == nullptr || ordinal < 1 || ordinal > 0xFFFF) return nullptr;
    return address(::GetProcAddress(handleOf(module.library),
                                    MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}
