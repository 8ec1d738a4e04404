// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// ELF exports by name only: the module's ordinal table gives the entries.

#include <dlfcn.h>

#include "module_entries.h"

bool loadModuleEntries(const char* path, ModuleEntries* entries, std::string* error) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        *error = dlerror();
        return false;
    }
    const auto byOrdinal = reinterpret_cast<FltEntryByOrdinal>(dlsym(module, "fltEntryByOrdinal"));
    if (byOrdinal == nullptr) {
        *error = std::string("no fltEntryByOrdinal in ") + path;
        return false;
    }
    entries->info = reinterpret_cast<FltInfoEntry>(byOrdinal(FLT_ORDINAL_INFO));
    entries->load = reinterpret_cast<FltLoadEntry>(byOrdinal(FLT_ORDINAL_LOAD));
    return true;
}
