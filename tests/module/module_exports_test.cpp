// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The built module as a host's loader sees it: what it exports and imports,
// which libraries it needs, its entries by name and by ordinal, the loader
// forwarder, and the load notification.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "elf_dynamic.h"
#include "filter_module.h"
#include "kernel_services.h"
#include "load_notification.h"
#include "loader_call_recorder.h"
#include "loader_entry.h"
#include "module_host.h"

namespace {

constexpr bool SANITIZED = sizeof(SGI_SANITIZE) > 1;

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// What a sanitizer runtime adds to an instrumented library.
bool sanitizerName(const std::string& name) {
    for (const char* prefix : {"__asan", "__ubsan", "__tsan", "__sanitizer", "__lsan"}) {
        if (startsWith(name, prefix)) return true;
    }
    return false;
}

bool sanitizerLibrary(const std::string& name) {
    for (const char* prefix : {"libasan.so", "libubsan.so", "libtsan.so", "libstdc++.so", "libm.so",
                               "libgcc_s.so"}) {
        if (startsWith(name, prefix)) return true;
    }
    return false;
}

elfdyn::DynamicInfo moduleDynamicInfo() {
    elfdyn::DynamicInfo info;
    std::string error;
    EXPECT_TRUE(elfdyn::readDynamicInfo(SGI_FILTER_MODULE_PATH, &info, &error)) << error;
    return info;
}

TEST(ModuleExports, DefinesExactlyTheEntryPointsTheOrdinalTableAndTheSampleExtension) {
    const elfdyn::DynamicInfo info = moduleDynamicInfo();
    std::set<std::string> exported;
    for (const elfdyn::Symbol& s : info.symbols) {
        if (!s.defined || !s.visible) continue;
        exported.insert(s.name);
        EXPECT_TRUE(s.function) << s.name << " is exported but is not a function";
        EXPECT_TRUE(s.global) << s.name << " is exported but is not a global symbol";
    }
    const std::set<std::string> expected{"fltInfo",           "fltLoad",        "fltSave",
                                         "VEXA_Load",         "fltEntryByOrdinal", "fltInfoSamples",
                                         "fltLoadSamples",    "fltSaveSamples"};
    EXPECT_EQ(exported, expected);
}

TEST(ModuleExports, SampleEntriesAreReachedByNameAndTakeNoOrdinal) {
    const FilterModule& m = modhost::module();
    std::set<void*> byOrdinal;
    for (int32_t ordinal = -8; ordinal <= 64; ++ordinal) byOrdinal.insert(m.entryByOrdinal(ordinal));
    const std::pair<const char*, void*> cases[] = {
        {"fltInfoSamples", reinterpret_cast<void*>(m.infoSamples)},
        {"fltLoadSamples", reinterpret_cast<void*>(m.loadSamples)},
        {"fltSaveSamples", reinterpret_cast<void*>(m.saveSamples)},
    };
    for (const auto& [name, resolved] : cases) {
        SCOPED_TRACE(name);
        void* byName = filterModuleEntryByName(m, name);
        ASSERT_NE(byName, nullptr);
        // The host's loader resolves it by name into the module record.
        EXPECT_EQ(resolved, byName);
        EXPECT_EQ(byOrdinal.count(byName), 0u) << "reachable through the ordinal table";
    }
}

TEST(ModuleExports, ImportsOnlyTheKernelServicesAndTheCLibrary) {
    const elfdyn::DynamicInfo info = moduleDynamicInfo();
    const std::set<std::string> kernel{"kernelAllocate", "kernelRelease", "kernelOpen",
                                       "kernelClose", "kernelRead", "kernelWrite",
                                       "kernelSeek", "kernelPrepare8BitBitmap",
                                       "kernelLoaderEntry"};
    const std::set<std::string> cLibrary{"memcpy", "memset"};
    std::set<std::string> imported;
    for (const elfdyn::Symbol& s : info.symbols) {
        // Not a single symbol of the C++ runtime, whether defined or imported:
        // the module is built without exceptions and RTTI.
        EXPECT_FALSE(startsWith(s.name, "_Z") || startsWith(s.name, "__gxx") ||
                     startsWith(s.name, "_Unwind") ||
                     (startsWith(s.name, "__cxa") && s.name != "__cxa_finalize"))
            << s.name;
        // Weak imports are the C runtime's optional hooks (__cxa_finalize,
        // __gmon_start__ and the like); the loader tolerates their absence.
        if (s.defined || s.weak) continue;
        if (SANITIZED && sanitizerName(s.name)) continue;
        imported.insert(s.name);
    }
    for (const std::string& name : kernel) {
        EXPECT_TRUE(imported.count(name) == 1) << name << " is not imported from the kernel";
    }
    for (const std::string& name : imported) {
        if (SANITIZED && (cLibrary.count(name) == 0) && kernel.count(name) == 0) {
            // An instrumented build calls a few more C library functions of
            // the runtime's own (its interceptors); only the kernel's names
            // matter there.
            continue;
        }
        EXPECT_TRUE(kernel.count(name) == 1 || cLibrary.count(name) == 1)
            << name << " is imported but is neither a kernel service nor memcpy/memset";
    }
}

TEST(ModuleExports, NeedsOnlyTheKernelLibraryAndTheCLibrary) {
    const elfdyn::DynamicInfo info = moduleDynamicInfo();
    std::set<std::string> needed;
    for (const std::string& name : info.needed) {
        if (SANITIZED && sanitizerLibrary(name)) continue;
        needed.insert(name);
    }
    const std::set<std::string> expected{SGI_KERNEL_LIBRARY_NAME, "libc.so.6"};
    if (!SANITIZED) {
        EXPECT_EQ(needed, expected);
        return;
    }
    // An instrumented module takes memcpy and memset from the sanitizer
    // runtime, so the C library may drop out of its list; nothing else may
    // come in.
    EXPECT_EQ(needed.count(SGI_KERNEL_LIBRARY_NAME), 1u);
    for (const std::string& name : needed) EXPECT_EQ(expected.count(name), 1u) << name;
}

struct OrdinalCase {
    int32_t ordinal;
    const char* name;
};

TEST(ModuleExports, EachOrdinalResolvesToTheFunctionOfItsName) {
    const FilterModule& m = modhost::module();
    const OrdinalCase cases[] = {
        {1, "fltInfo"}, {2, "fltLoad"}, {3, "fltSave"}, {4, "VEXA_Load"}};
    for (const OrdinalCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* byName = filterModuleEntryByName(m, c.name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(filterModuleEntryByOrdinal(m, c.ordinal), byName);
        EXPECT_EQ(::dlsym(m.library, c.name), byName);
    }
    // The loader's own resolution fills the module record with the same.
    EXPECT_EQ(reinterpret_cast<void*>(m.info), filterModuleEntryByName(m, "fltInfo"));
    EXPECT_EQ(reinterpret_cast<void*>(m.load), filterModuleEntryByName(m, "fltLoad"));
    EXPECT_EQ(reinterpret_cast<void*>(m.save), filterModuleEntryByName(m, "fltSave"));
    EXPECT_EQ(reinterpret_cast<void*>(m.vexaLoad), filterModuleEntryByName(m, "VEXA_Load"));
    EXPECT_EQ(reinterpret_cast<void*>(m.entryByOrdinal),
              filterModuleEntryByName(m, "fltEntryByOrdinal"));
}

TEST(ModuleExports, OrdinalsOutsideOneToFourGiveNull) {
    const FilterModule& m = modhost::module();
    for (int32_t ordinal : {0, 5, 6, -1, -4, 39, 135, 1402, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(m.entryByOrdinal(ordinal), nullptr) << "ordinal " << ordinal;
    }
}

TEST(ModuleExports, ReloadsCleanlyAndEveryLoadResolvesTheSameEntries) {
    // Each open and close is an attach and a detach of the library; none may
    // fail, and a module loaded anew works as the first one did.
    for (int round = 0; round < 3; ++round) {
        FilterModule m{};
        std::string error;
        ASSERT_TRUE(filterModuleOpen(SGI_FILTER_MODULE_PATH, &m, &error)) << error;
        EXPECT_EQ(reinterpret_cast<void*>(m.info), filterModuleEntryByName(m, "fltInfo"));
        filterModuleClose(&m);
        EXPECT_EQ(m.library, nullptr);
    }
}

TEST(ModuleExports, RefusesAPathThatIsNotAFilterModule) {
    FilterModule m{};
    std::string error;
    EXPECT_FALSE(filterModuleOpen("/nonexistent/libsgi_filter.so", &m, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(m.library, nullptr);
    // The kernel library loads, but has no ordinal table.
    const std::string modulePath = SGI_FILTER_MODULE_PATH;
    const std::string kernelPath =
        modulePath.substr(0, modulePath.find_last_of('/') + 1) + SGI_KERNEL_LIBRARY_NAME;
    error.clear();
    EXPECT_FALSE(filterModuleOpen(kernelPath, &m, &error));
    EXPECT_NE(error.find("fltEntryByOrdinal"), std::string::npos) << error;
    EXPECT_EQ(m.library, nullptr);
}

TEST(ModuleExports, VexaLoadForwardsEveryValueInPlace) {
    const FilterModule& m = modhost::module();
    void* vexaByName = filterModuleEntryByName(m, "VEXA_Load");
    const KernelLoaderEntryHandler previous = kernelSetLoaderEntryHandler(&recordLoaderCall);
    for (void* entry : {vexaByName, filterModuleEntryByOrdinal(m, 4)}) {
        lastLoaderCall = LoaderCall{};
        const auto vexa = reinterpret_cast<FltVexaLoadEntry>(entry);
        const uint64_t result = vexa(SLOT_VALUES[0], SLOT_VALUES[1], SLOT_VALUES[2], SLOT_VALUES[3],
                                     SLOT_VALUES[4], SLOT_VALUES[5], SLOT_VALUES[6], SLOT_VALUES[7]);
        EXPECT_EQ(result, LOADER_RESULT);
        EXPECT_EQ(lastLoaderCall.calls, 1);
        // The first value is the forwarder's own address; its own first
        // argument goes nowhere.
        EXPECT_EQ(lastLoaderCall.vexaLoad, vexaByName);
        for (int slot = 1; slot < 8; ++slot) {
            EXPECT_EQ(lastLoaderCall.values[slot - 1], SLOT_VALUES[slot]) << "argument " << slot;
        }
    }
    kernelSetLoaderEntryHandler(previous);
}

TEST(ModuleExports, VexaLoadReturnsTheKernelsAnswerUnchanged) {
    const FilterModule& m = modhost::module();
    const KernelLoaderEntryHandler previous = kernelSetLoaderEntryHandler(nullptr);
    // Without a handler this kernel's loader entry answers 0.
    EXPECT_EQ(m.vexaLoad(1, 2, 3, 4, 5, 6, 7, 8), 0u);
    kernelSetLoaderEntryHandler(
        [](void*, uint64_t a1, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t a7) {
            return a1 ^ a7;
        });
    EXPECT_EQ(m.vexaLoad(0, SLOT_VALUES[2], 0, 0, 0, 0, 0, SLOT_VALUES[5]),
              SLOT_VALUES[2] ^ SLOT_VALUES[5]);
    kernelSetLoaderEntryHandler(previous);
}

TEST(ModuleExports, LoadNotificationAnswersOneForEveryReason) {
    // Process detach 0, attach 1, thread attach 2, thread detach 3, and
    // reasons no loader sends today.
    int local = 0;
    for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(&local)}) {
        for (uint32_t reason : {0u, 1u, 2u, 3u, 4u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            EXPECT_EQ(moduleLoadNotification(handle, reason, handle), 1) << "reason " << reason;
        }
    }
    EXPECT_EQ(local, 0);
}

}  // namespace
