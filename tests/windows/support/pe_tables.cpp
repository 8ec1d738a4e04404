// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "pe_tables.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace petables {

namespace {

// The fields used here, at their offsets in the PE format.
constexpr uint32_t kDosNewHeaderOffset = 0x3C;
constexpr uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr uint32_t kDirectoryExport = 0;
constexpr uint32_t kDirectoryImport = 1;
// Set in a 64-bit lookup entry when the low 16 bits are an ordinal; clear when the low 31 bits are
// the RVA of a hint and name.
constexpr uint64_t kImportByOrdinal = uint64_t{1} << 63;

// Holds the whole file and answers reads by file offset (at, stringAt) or by RVA (atRva,
// stringAtRva), returning false instead of reading outside the bytes. The RVA reads go through
// sections, so they find nothing until the caller has filled that list.
class Image {
public:
    explicit Image(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

    template <typename T>
    bool at(uint64_t offset, T* out) const {
        // The offset is compared first so that the subtraction cannot wrap, however large the
        // offset is.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
        std::memcpy(out, bytes_.data() + offset, sizeof(T));
        return true;
    }

    bool stringAt(uint64_t offset, std::string* out) const {
        if (offset >= bytes_.size()) return false;
        const char* begin = bytes_.data() + offset;
        const void* zero = std::memchr(begin, 0, bytes_.size() - offset);
        // A string must end inside the file; without a terminator the read fails and *out stays as
        // it was.
        if (zero == nullptr) return false;
        out->assign(begin, static_cast<const char*>(zero));
        return true;
    }

    struct Section {
        uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
    };
    std::vector<Section> sections;

    // The file offset of a relative virtual address, through the section
    // that holds it.
    bool fileOffset(uint32_t rva, uint64_t* out) const {
        for (const Section& s : sections) {
            // Either size can be the larger: raw data is padded to the file alignment, while a
            // section in memory may run on past its raw data.
            const uint32_t size = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
            // The first comparison keeps the unsigned difference from wrapping. With
            // virtualAddress 0x1000 and rawOffset 0x400, RVA 0x1010 becomes file offset 0x410.
            if (rva >= s.virtualAddress && rva - s.virtualAddress < size) {
                *out = uint64_t{s.rawOffset} + (rva - s.virtualAddress);
                return true;
            }
        }
        return false;
    }

    template <typename T>
    bool atRva(uint32_t rva, T* out) const {
        uint64_t offset = 0;
        return fileOffset(rva, &offset) && at(offset, out);
    }

    bool stringAtRva(uint32_t rva, std::string* out) const {
        uint64_t offset = 0;
        return fileOffset(rva, &offset) && stringAt(offset, out);
    }

private:
    std::vector<char> bytes_;
};

// Gathers the names by function slot first and then walks the address table, so that each export
// meets its name whatever order the names are listed in. A false return can leave exportName and
// some exports already set.
bool readExports(const Image& image, uint32_t rva, Tables* tables) {
    uint32_t nameRva = 0, base = 0, functionCount = 0, nameCount = 0;
    uint32_t functionsRva = 0, namesRva = 0, ordinalsRva = 0;
    if (!image.atRva(rva + 12, &nameRva) || !image.atRva(rva + 16, &base) ||
        !image.atRva(rva + 20, &functionCount) || !image.atRva(rva + 24, &nameCount) ||
        !image.atRva(rva + 28, &functionsRva) || !image.atRva(rva + 32, &namesRva) ||
        !image.atRva(rva + 36, &ordinalsRva) || !image.stringAtRva(nameRva, &tables->exportName)) {
        return false;
    }
    std::vector<std::string> names(functionCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
        uint32_t oneName = 0;
        uint16_t index = 0;
        std::string name;
        // The name and ordinal tables run in parallel: entry i of the second is the slot of the
        // i-th name, without base added. A slot outside the address table fails the read.
        if (!image.atRva(namesRva + 4 * i, &oneName) || !image.atRva(ordinalsRva + 2 * i, &index) ||
            !image.stringAtRva(oneName, &name) || index >= functionCount) {
            return false;
        }
        names[index] = name;
    }
    for (uint32_t i = 0; i < functionCount; ++i) {
        uint32_t address = 0;
        if (!image.atRva(functionsRva + 4 * i, &address)) return false;
        // A zero address is a gap in the numbering and is left out, but i still counts it: with
        // base 5, slot 2 is ordinal 7 even when slot 1 is empty.
        if (address != 0) tables->exports.push_back(Export{base + i, names[i]});
    }
    return true;
}

bool readImports(const Image& image, uint32_t rva, Tables* tables) {
    // The 20-byte descriptors come without a count, so the loop ends only at a zero name RVA or at
    // a read that fails.
    for (uint32_t descriptor = rva;; descriptor += 20) {
        uint32_t lookupRva = 0, nameRva = 0, thunkRva = 0;
        if (!image.atRva(descriptor, &lookupRva) || !image.atRva(descriptor + 12, &nameRva) ||
            !image.atRva(descriptor + 16, &thunkRva)) {
            return false;
        }
        if (nameRva == 0) return true;  // the table ends with an empty descriptor
        std::string library;
        if (!image.stringAtRva(nameRva, &library)) return false;
        // The lookup table, where there is one, still holds what the loader
        // is asked for; the thunks are overwritten once bound.
        const uint32_t entries = lookupRva != 0 ? lookupRva : thunkRva;
        for (uint32_t entry = entries;; entry += 8) {
            uint64_t value = 0;
            if (!image.atRva(entry, &value)) return false;
            if (value == 0) break;
            // An entry of 0x8000000000000010, for example, is an import by ordinal 16 and has no
            // name to look up.
            Import import{library, (value & kImportByOrdinal) != 0, 0, ""};
            if (import.byOrdinal) {
                import.ordinal = static_cast<uint32_t>(value & 0xFFFF);
            } else if (!image.stringAtRva(static_cast<uint32_t>(value & 0x7FFFFFFF) + 2, &import.name)) {
                return false;  // past the two-byte hint lies the name
            }
            tables->imports.push_back(import);
        }
    }
}

}  // namespace

bool readTables(const std::string& path, Tables* tables, std::string* error) {
    *tables = Tables{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    Image image(std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    uint32_t pe = 0, signature = 0;
    uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    // The order of the tests matters, as the later offsets build on pe. Four signature bytes and a
    // 20-byte file header put the optional header at pe + 24.
    if (!image.at(kDosNewHeaderOffset, &pe) || !image.at(pe, &signature) ||
        signature != 0x00004550 /* "PE\0\0" */ || !image.at(pe + 6, &sectionCount) ||
        !image.at(pe + 20, &optionalSize) || !image.at(pe + 24, &magic) ||
        magic != kOptionalMagicPe32Plus) {
        *error = path + ": not a PE32+ file";
        return false;
    }
    const uint64_t optional = pe + 24;
    const uint64_t sectionTable = optional + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        Image::Section s{};
        const uint64_t h = sectionTable + 40u * i;
        if (!image.at(h + 8, &s.virtualSize) || !image.at(h + 12, &s.virtualAddress) ||
            !image.at(h + 16, &s.rawSize) || !image.at(h + 20, &s.rawOffset)) {
            *error = path + ": section table cut short";
            return false;
        }
        // The list has to be complete before the export and import tables are read, because their
        // RVAs are resolved through it.
        image.sections.push_back(s);
    }
    // PE32+ data directories start 112 bytes into the optional header, eight
    // bytes each (address, size).
    uint32_t directoryCount = 0, exportRva = 0, importRva = 0;
    // A directory beyond the file's own count is not read and its RVA stays 0, which below means
    // that the table is absent, not that the file is bad.
    if (!image.at(optional + 108, &directoryCount) ||
        (directoryCount > kDirectoryExport && !image.at(optional + 112 + 8 * kDirectoryExport, &exportRva)) ||
        (directoryCount > kDirectoryImport && !image.at(optional + 112 + 8 * kDirectoryImport, &importRva))) {
        *error = path + ": optional header cut short";
        return false;
    }
    if (exportRva != 0 && !readExports(image, exportRva, tables)) {
        *error = path + ": export table cut short or malformed";
        return false;
    }
    if (importRva != 0 && !readImports(image, importRva, tables)) {
        *error = path + ": import tables cut short or malformed";
        return false;
    }
    return true;
}

}  // namespace petables
