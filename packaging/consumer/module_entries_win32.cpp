// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The DLL exports its entries at fixed ordinals.

#include <windows.h>

#include "module_entries.h"

namespace {

// Loads the filter DLL and looks up its two entries by number, filling the caller's ModuleEntries
// or a message saying what failed.
FARPROC byOrdinal(HMODULE module, int32_t ordinal) {
    // The ordinal travels in the low word of the name pointer, which is how GetProcAddress tells
    // it from a string.
    return ::GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

}  // namespace

bool loadModuleEntries(const char* path, ModuleEntries* entries, std::string* error) {
    const HMODULE module = ::LoadLibraryA(path);
    if (module == nullptr) {
        *error = std::string("cannot load ") + path + ": error " + std::to_string(::GetLastError());
        return false;
    }
    entries->info = reinterpret_cast<FltInfoEntry>(byOrdinal(module, FLT_ORDINAL_INFO));
    entries->load = reinterpret_cast<FltLoadEntry>(byOrdinal(module, FLT_ORDINAL_LOAD));
    if (entries->info == nullptr || entries->load == nullptr) {
        *error = std::string("no entries at ordinals 1 and 2 in ") + path;
        return false;
    }
    // The DLL stays loaded, because the entries point into its code.
    return true;
}
