// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Loading a filter module and resolving its four entries by ordinal and the
// sample extension's by name, over the platform's loader (module_library.h).

#include "filter_module.h"

#include "module_library.h"

// Opens a module in two stages: the platform's loader fills in the library, then the entries are
// looked up through it and cast to their types. The entries found by ordinal are required, while
// those found by name may stay null. A failed open leaves the FilterModule in the same empty state
// as filterModuleClose does.
bool filterModuleOpen(const std::string& path, FilterModule* module, std::string* error) {
    *module = FilterModule{};
    if (!moduleLibraryOpen(path, module, error)) return false;
    module->info = reinterpret_cast<FltInfoEntry>(filterModuleEntryByOrdinal(*module, FLT_ORDINAL_INFO));
    module->load = reinterpret_cast<FltLoadEntry>(filterModuleEntryByOrdinal(*module, FLT_ORDINAL_LOAD));
    module->save = reinterpret_cast<FltSaveEntry>(filterModuleEntryByOrdinal(*module, FLT_ORDINAL_SAVE));
    module->vexaLoad =
        reinterpret_cast<FltVexaLoadEntry>(filterModuleEntryByOrdinal(*module, FLT_ORDINAL_VEXA_LOAD));
    if (module->info == nullptr || module->load == nullptr || module->save == nullptr ||
        module->vexaLoad == nullptr) {
        *error = path + ": an entry point is missing from the ordinal table";
        // Unloads the library and clears the entries already found, which would otherwise point
        // into unmapped code.
        filterModuleClose(module);
        return false;
    }
    // A null from here on is no failure, so callers test these before use.
    module->infoSamples =
        reinterpret_cast<FltInfoSamplesEntry>(filterModuleEntryByName(*module, "fltInfoSamples"));
    module->loadSamples =
        reinterpret_cast<FltLoadSamplesEntry>(filterModuleEntryByName(*module, "fltLoadSamples"));
    module->saveSamples =
        reinterpret_cast<FltSaveSamplesEntry>(filterModuleEntryByName(*module, "fltSaveSamples"));
    return true;
}

void filterModuleClose(FilterModule* module) {
    if (module->library != nullptr) moduleLibraryClose(module->library);
    *module = FilterModule{};
}
