// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The built DLLs and the tool as the Windows loader sees them: the module
// exports its four entries by name at ordinals 1 to 4 and the sample
// extension's three by name (numbered after the four, since every export of
// a DLL has an ordinal) and nothing else; the
// kernel exports the nine services by ordinal only; whatever imports the
// kernel imports each service by ordinal and by no name; and nothing imports
// from any DLL but the system's and ours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "beside_executable.h"
#include "pe_tables.h"

namespace {

const std::map<uint32_t, std::string> kServices{
    {39, "kernelPrepare8BitBitmap"}, {135, "kernelAllocate"}, {137, "kernelRelease"},
    {183, "kernelClose"},            {184, "kernelOpen"},     {185, "kernelRead"},
    {187, "kernelSeek"},             {188, "kernelWrite"},    {1402, "kernelLoaderEntry"}};
// What the kernel tells its own host, by name.
const std::set<std::string> kKernelNamedExports{"hostFileWritesLostAtClose",
                                                "kernelSetLoaderEntryHandler"};
// The system's DLLs that a statically linked binary may import from.
const std::set<std::string> kSystemDlls{"kernel32.dll", "msvcrt.dll"};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

petables::Tables tablesOf(const std::string& file) {
    petables::Tables t;
    std::string error;
    EXPECT_TRUE(petables::readTables(besideExecutable(file), &t, &error)) << error;
    return t;
}

TEST(BinaryTables, ModuleExportsTheFourEntriesAtTheirOrdinalsTheSampleEntriesByNameAndNothingElse) {
    const petables::Tables t = tablesOf("sgi_filter.dll");
    EXPECT_EQ(t.exportName, "sgi_filter.dll");
    std::map<uint32_t, std::string> fourEntries;
    std::set<std::string> sampleEntries;
    std::set<uint32_t> ordinals;
    for (const petables::Export& e : t.exports) {
        EXPECT_TRUE(ordinals.insert(e.ordinal).second) << "ordinal " << e.ordinal << " twice";
        if (e.ordinal <= 4) {
            fourEntries.emplace(e.ordinal, e.name);
        } else {
            sampleEntries.insert(e.name);
        }
    }
    const std::map<uint32_t, std::string> expected{
        {1, "fltInfo"}, {2, "fltLoad"}, {3, "fltSave"}, {4, "VEXA_Load"}};
    EXPECT_EQ(fourEntries, expected);
    const std::set<std::string> expectedSamples{"fltInfoSamples", "fltLoadSamples", "fltSaveSamples"};
    EXPECT_EQ(sampleEntries, expectedSamples);
}

TEST(BinaryTables, KernelExportsTheServicesByOrdinalOnly) {
    const petables::Tables t = tablesOf("sgi_kernel.dll");
    EXPECT_EQ(t.exportName, "sgi_kernel.dll");
    std::map<uint32_t, std::string> byOrdinal;
    std::set<std::string> names;
    for (const petables::Export& e : t.exports) {
        byOrdinal[e.ordinal] = e.name;
        if (!e.name.empty()) names.insert(e.name);
    }
    for (const auto& [ordinal, service] : kServices) {
        SCOPED_TRACE(service);
        ASSERT_EQ(byOrdinal.count(ordinal), 1u) << "ordinal " << ordinal << " is not exported";
        EXPECT_EQ(byOrdinal[ordinal], "") << "ordinal " << ordinal << " is exported with a name";
    }
    // By name only what the kernel tells its own host: no service name.
    EXPECT_EQ(names, kKernelNamedExports);
    EXPECT_EQ(t.exports.size(), kServices.size() + kKernelNamedExports.size());
}

struct ImporterCase {
    const char* file;
    bool importsKernel;  // a binary that calls the services links the kernel
    std::set<std::string> kernelNamesAllowed;
};

TEST(BinaryTables, ServicesAreImportedByOrdinalAndOnlyFromTheSystemAndOurs) {
    const ImporterCase cases[] = {
        {"sgi_filter.dll", true, {}},
        {"sgi_kernel.dll", false, {}},
        {"sgitool.exe", true, kKernelNamedExports},
    };
    for (const ImporterCase& c : cases) {
        SCOPED_TRACE(c.file);
        const petables::Tables t = tablesOf(c.file);
        std::set<uint32_t> serviceOrdinals;
        for (const petables::Import& i : t.imports) {
            const std::string library = lower(i.library);
            if (library == "sgi_kernel.dll") {
                if (i.byOrdinal) {
                    EXPECT_EQ(kServices.count(i.ordinal), 1u) << "kernel ordinal " << i.ordinal;
                    serviceOrdinals.insert(i.ordinal);
                } else {
                    EXPECT_EQ(c.kernelNamesAllowed.count(i.name), 1u)
                        << "kernel import by name: " << i.name;
                }
                continue;
            }
            // The module is loaded at run time, never imported.
            EXPECT_EQ(kSystemDlls.count(library), 1u) << "imports from " << i.library;
        }
        if (std::string(c.file) == "sgi_filter.dll") {
            // The module calls every service.
            EXPECT_EQ(serviceOrdinals.size(), kServices.size());
        }
        if (!c.importsKernel) {
            EXPECT_TRUE(serviceOrdinals.empty());
        }
    }
}

}  // namespace
