// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The consumer's one piece of platform code: loading the filter module and
// reaching its information and load entries by ordinal.
#pragma once

#include <sgi_filter/flt_entry_points.h>

#include <string>

struct ModuleEntries {
    FltInfoEntry info = nullptr;
    FltLoadEntry load = nullptr;
};

// False with the reason in `error` when the module or an entry is missing.
bool loadModuleEntries(const char* path, ModuleEntries* entries, std::string* error);
