// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Filter modules as ELF shared libraries: dlopen, and the module's ordinal
// table (fltEntryByOrdinal), since ELF exports by name only.

#include <dlfcn.h>

#include "module_library.h"

bool moduleLibraryOpen(const std::string& path, FilterModule* module, std::string* error) {
    module->library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->library == nullptr) {
        const char* why = ::dlerror();
        *error = why != nullptr ? why : "cannot load " + path;
        return false;
    }
    module->entryByOrdinal =
        reinterpret_cast<FltEntryByOrdinal>(::dlsym(module->library, "fltEntryByOrdinal"));
    if (module->entryByOrdinal == nullptr) {
        *error = path + ": no ordinal table (fltEntryByOrdinal)";
        moduleLibraryClose(module->library);
        module->library = nullptr;
        return false;
    }
    return true;
}

void moduleLibraryClose(void* library) { ::dlclose(library); }

void* filterModuleEntryByName(const FilterModule& module, const char* name) {
    return module.library == nullptr ? nullptr : ::dlsym(module.library, name);
}

void* filterModuleEntryByOrdinal(const FilterModule& module, int32_t ordinal) {
    return module.entryByOrdinal == nullptr ? nullptr : module.entryByOrdinal(ordinal);
}
