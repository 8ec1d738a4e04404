// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What a DLL or an executable shows the Windows loader: its export table and
// its import tables, read straight from the PE file, so that a test sees what
// a host's loader would see, whatever tools the machine has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace petables {

struct Export {
    uint32_t ordinal;
    std::string name;  // empty for an export by ordinal only
};

struct Import {
    std::string library;  // the DLL's name as the file spells it
    bool byOrdinal;
    uint32_t ordinal;  // when byOrdinal
    std::string name;  // otherwise
};

struct Tables {
    std::string exportName;        // the name the export table gives the DLL
    std::vector<Export> exports;   // every entry of the export address table that is set
    std::vector<Import> imports;   // in the order of the import tables
};

// Reads a PE32+ (x64) file; on failure returns false with a reason in *error.
bool readTables(const std::string& path, Tables* tables, std::string* error);

}  // namespace petables
