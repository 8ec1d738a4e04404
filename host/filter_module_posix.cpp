// Filter modules loaded with the POSIX dynamic loader.

#include "filter_module.h"

#include <dlfcn.h>

bool filterModuleOpen(const std::string& path, FilterModule* module, std::string* error) {
    *module = FilterModule{};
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
        filterModuleClose(module);
        return false;
    }
    module->info = reinterpret_cast<FltInfoEntry>(module->entryByOrdinal(FLT_ORDINAL_INFO));
    module->load = reinterpret_cast<FltLoadEntry>(module->entryByOrdinal(FLT_ORDINAL_LOAD));
    module->save = reinterpret_cast<FltSaveEntry>(module->entryByOrdinal(FLT_ORDINAL_SAVE));
    module->vexaLoad =
        reinterpret_cast<FltVexaLoadEntry>(module->entryByOrdinal(FLT_ORDINAL_VEXA_LOAD));
    if (module->info == nullptr || module->load == nullptr || module->save == nullptr ||
        module->vexaLoad == nullptr) {
        *error = path + ": an entry point is missing from the ordinal table";
        filterModuleClose(module);
        return false;
    }
    return true;
}

void* filterModuleEntryByName(const FilterModule& module, const char* name) {
    return module.library == nullptr ? nullptr : ::dlsym(module.library, name);
}

void* filterModuleEntryByOrdinal(const FilterModule& module, int32_t ordinal) {
    return module.entryByOrdinal == nullptr ? nullptr : module.entryByOrdinal(ordinal);
}

void filterModuleClose(FilterModule* module) {
    if (module->library != nullptr) ::dlclose(module->library);
    *module = FilterModule{};
}
