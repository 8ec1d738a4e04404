// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The module DLL loaded as a host loads it: LoadLibraryW, entries found by
// ordinal, the same addresses as by name; the loader forwarder under the
// Windows calling convention (four arguments in registers, the rest on the
// stack); loads, unloads and thread attach and detach that the load
// notification answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "beside_executable.h"
#include "filter_module.h"
#include "loader_call_recorder.h"
#include "loader_entry.h"

namespace {

FilterModule openModule() {
    FilterModule m{};
    std::string error;
    EXPECT_TRUE(filterModuleOpen(besideExecutable("sgi_filter.dll"), &m, &error)) << error;
    return m;
}

TEST(DllLoading, EachOrdinalResolvesToTheEntryOfItsName) {
    FilterModule m = openModule();
    ASSERT_NE(m.library, nullptr);
    const std::pair<int32_t, const char*> cases[] = {
        {1, "fltInfo"}, {2, "fltLoad"}, {3, "fltSave"}, {4, "VEXA_Load"}};
    for (const auto& [ordinal, name] : cases) {
        SCOPED_TRACE(name);
        void* byName = filterModuleEntryByName(m, name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(filterModuleEntryByOrdinal(m, ordinal), byName);
    }
    EXPECT_EQ(reinterpret_cast<void*>(m.info), filterModuleEntryByName(m, "fltInfo"));
    EXPECT_EQ(reinterpret_cast<void*>(m.vexaLoad), filterModuleEntryByName(m, "VEXA_Load"));
    // The sample entries by name; an ordinal beyond the four reaches nothing
    // else (the DLL numbers the sample entries after the four), and there is
    // no ELF ordinal table.
    EXPECT_EQ(reinterpret_cast<void*>(m.infoSamples), filterModuleEntryByName(m, "fltInfoSamples"));
    EXPECT_EQ(reinterpret_cast<void*>(m.loadSamples), filterModuleEntryByName(m, "fltLoadSamples"));
    EXPECT_EQ(reinterpret_cast<void*>(m.saveSamples), filterModuleEntryByName(m, "fltSaveSamples"));
    ASSERT_NE(m.infoSamples, nullptr);
    ASSERT_NE(m.loadSamples, nullptr);
    ASSERT_NE(m.saveSamples, nullptr);
    const void* sampleEntries[] = {reinterpret_cast<void*>(m.infoSamples), reinterpret_cast<void*>(m.loadSamples),
                                   reinterpret_cast<void*>(m.saveSamples)};
    for (int32_t ordinal : {0, 5, 6, 7, 8, 39, 1402, 0xFFFF, 0x10000, -1}) {
        const void* entry = filterModuleEntryByOrdinal(m, ordinal);
        EXPECT_TRUE(entry == nullptr || std::find(std::begin(sampleEntries), std::end(sampleEntries), entry) !=
                                            std::end(sampleEntries))
            << "ordinal " << ordinal;
    }
    EXPECT_EQ(filterModuleEntryByName(m, "fltEntryByOrdinal"), nullptr);
    filterModuleClose(&m);
}

TEST(DllLoading, RefusesAMissingFileAndADllWithoutTheEntries) {
    FilterModule m{};
    std::string error;
    EXPECT_FALSE(filterModuleOpen(besideExecutable("no_such_filter.dll"), &m, &error));
    EXPECT_NE(error.find("no_such_filter.dll"), std::string::npos) << error;
    EXPECT_EQ(m.library, nullptr);
    // The kernel DLL loads, but its ordinals are not a filter's entries.
    error.clear();
    EXPECT_FALSE(filterModuleOpen(besideExecutable("sgi_kernel.dll"), &m, &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_EQ(m.library, nullptr);
}

TEST(DllLoading, VexaLoadForwardsEveryValueInPlaceToTheKernelDll) {
    FilterModule m = openModule();
    ASSERT_NE(m.library, nullptr);
    const KernelLoaderEntryHandler previous = kernelSetLoaderEntryHandler(&recordLoaderCall);
    lastLoaderCall = LoaderCall{};
    const uint64_t result = m.vexaLoad(SLOT_VALUES[0], SLOT_VALUES[1], SLOT_VALUES[2], SLOT_VALUES[3],
                                       SLOT_VALUES[4], SLOT_VALUES[5], SLOT_VALUES[6], SLOT_VALUES[7]);
    kernelSetLoaderEntryHandler(previous);
    EXPECT_EQ(result, LOADER_RESULT);
    EXPECT_EQ(lastLoaderCall.calls, 1);
    EXPECT_EQ(lastLoaderCall.vexaLoad, filterModuleEntryByName(m, "VEXA_Load"));
    for (int slot = 1; slot < 8; ++slot) {
        EXPECT_EQ(lastLoaderCall.values[slot - 1], SLOT_VALUES[slot]) << "argument " << slot;
    }
    filterModuleClose(&m);
}

TEST(DllLoading, ReloadsAndTakesThreadAttachAndDetach) {
    // Each load and unload is a process attach and detach of the DLL, each
    // thread started and ended meanwhile a thread attach and detach. The
    // loader fails a load whose process attach is refused; a module loaded
    // anew must work as the first did.
    for (int round = 0; round < 3; ++round) {
        FilterModule m = openModule();
        ASSERT_NE(m.library, nullptr);
        std::thread worker([&m] { EXPECT_NE(filterModuleEntryByOrdinal(m, 1), nullptr); });
        worker.join();
        filterModuleClose(&m);
        EXPECT_EQ(m.library, nullptr);
    }
}

}  // namespace
