// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What a shared library shows the dynamic linker: its dynamic symbols and the
// libraries it needs, read straight from the ELF file so that a test sees what
// a host's loader would see, whatever tools the machine has.
#pragma once

#include <string>
#include <vector>

namespace elfdyn {

struct Symbol {
    std::string name;
    bool defined;   // has a section, as opposed to an import
    bool weak;      // STB_WEAK
    bool global;    // STB_GLOBAL
    bool function;  // STT_FUNC
    bool visible;   // STV_DEFAULT or STV_PROTECTED
};

struct DynamicInfo {
    std::vector<Symbol> symbols;      // .dynsym, without its null entry
    std::vector<std::string> needed;  // DT_NEEDED, in order
};

// Reads a 64-bit little-endian ELF file; on failure returns false with a
// reason in *error.
bool readDynamicInfo(const std::string& path, DynamicInfo* info, std::string* error);

}  // namespace elfdyn
