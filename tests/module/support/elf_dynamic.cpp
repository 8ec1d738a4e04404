// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "elf_dynamic.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace elfdyn {

namespace {

// Copies through memcpy because an offset taken from the file need not be aligned for T. On
// failure *out is left as it was.
template <typename T>
bool readAt(const std::vector<char>& file, uint64_t offset, T* out) {
    // Subtracting after the first test keeps a huge offset from wrapping round. In a 100-byte file
    // a 64-byte record can be read at offset 36 but not at 37.
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(out, file.data() + offset, sizeof(T));
    return true;
}

// A zero-terminated string at offset inside a string section.
bool stringAt(const std::vector<char>& file, const Elf64_Shdr& strtab, uint64_t offset,
              std::string* out) {
    // The whole string section must lie inside the file before pointers into it are formed below.
    if (offset >= strtab.sh_size || strtab.sh_offset > file.size() ||
        strtab.sh_size > file.size() - strtab.sh_offset) {
        return false;
    }
    const char* begin = file.data() + strtab.sh_offset + offset;
    const char* end = file.data() + strtab.sh_offset + strtab.sh_size;
    // The search ends with the section, so a string without its zero fails instead of running on
    // into whatever follows.
    const char* zero = static_cast<const char*>(std::memchr(begin, 0, static_cast<size_t>(end - begin)));
    if (zero == nullptr) return false;
    out->assign(begin, zero);
    return true;
}

}  // namespace

// Finds its data through the section headers, so a library stripped of them fails. *info keeps its
// old contents if the ELF or section headers are bad, and may be partly filled after a later
// failure.
bool readDynamicInfo(const std::string& path, DynamicInfo* info, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr eh;
    // A path that cannot be opened gives an empty buffer and is refused here too.
    if (!readAt(file, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB) {
        *error = path + ": not a 64-bit little-endian ELF file";
        return false;
    }
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i) {
        // The file's own e_shentsize sets the stride, not sizeof(Elf64_Shdr).
        if (!readAt(file, eh.e_shoff + i * eh.e_shentsize, &sections[i])) {
            *error = path + ": section headers cut short";
            return false;
        }
    }
    *info = DynamicInfo{};
    bool sawDynsym = false;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_type != SHT_DYNSYM && s.sh_type != SHT_DYNAMIC) continue;
        // sh_link is the index of the string table for both section types. The zero test also
        // protects the division below.
        if (s.sh_link >= sections.size() || s.sh_entsize == 0) {
            *error = path + ": dynamic section without its string table";
            return false;
        }
        const Elf64_Shdr& strtab = sections[s.sh_link];
        const uint64_t entries = s.sh_size / s.sh_entsize;
        for (uint64_t k = 0; k < entries; ++k) {
            const uint64_t at = s.sh_offset + k * s.sh_entsize;
            if (s.sh_type == SHT_DYNSYM) {
                sawDynsym = true;
                Elf64_Sym sym;
                // Skipped after sawDynsym is set, so a table holding just this entry still counts
                // as present.
                if (k == 0) continue;  // the null symbol
                std::string name;
                if (!readAt(file, at, &sym) || !stringAt(file, strtab, sym.st_name, &name)) {
                    *error = path + ": dynamic symbol table cut short";
                    return false;
                }
                const unsigned bind = ELF64_ST_BIND(sym.st_info);
                const unsigned visibility = ELF64_ST_VISIBILITY(sym.st_other);
                info->symbols.push_back({name, sym.st_shndx != SHN_UNDEF, bind == STB_WEAK,
                                         bind == STB_GLOBAL, ELF64_ST_TYPE(sym.st_info) == STT_FUNC,
                                         visibility == STV_DEFAULT || visibility == STV_PROTECTED});
            } else {
                Elf64_Dyn dyn;
                if (!readAt(file, at, &dyn)) {
                    *error = path + ": dynamic section cut short";
                    return false;
                }
                // DT_NULL ends the dynamic array, and entries after it are padding. The break
                // leaves the entry loop alone; later sections are still read.
                if (dyn.d_tag == DT_NULL) break;
                if (dyn.d_tag != DT_NEEDED) continue;
                std::string name;
                if (!stringAt(file, strtab, dyn.d_un.d_val, &name)) {
                    *error = path + ": DT_NEEDED outside the string table";
                    return false;
                }
                info->needed.push_back(name);
            }
        }
    }
    if (!sawDynsym) {
        *error = path + ": no dynamic symbol table";
        return false;
    }
    return true;
}

}  // namespace elfdyn
