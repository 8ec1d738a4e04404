// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Loading a filter module from a path, as a host loads its filters, and
// resolving its entries by name or by ordinal.
#pragma once

#include <cstdint>
#include <string>

#include "flt_entry_points.h"

struct FilterModule {
    void* library;
    FltInfoEntry info;
    FltLoadEntry load;
    FltSaveEntry save;
    FltVexaLoadEntry vexaLoad;
    FltEntryByOrdinal entryByOrdinal;  // an ELF module's ordinal table; null for a DLL
    // The sample extension, resolved by name; null in a module without it.
    FltInfoSamplesEntry infoSamples;
    FltLoadSamplesEntry loadSamples;
    FltSaveSamplesEntry saveSamples;
};

// Loads the module at path, resolves its four entries by ordinal and the
// sample extension's by name; on failure (the four entries are required)
// returns false with a message in *error.
bool filterModuleOpen(const std::string& path, FilterModule* module, std::string* error);
void* filterModuleEntryByName(const FilterModule& module, const char* name);
void* filterModuleEntryByOrdinal(const FilterModule& module, int32_t ordinal);
void filterModuleClose(FilterModule* module);
