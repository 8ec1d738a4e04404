// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A loader-entry handler that records the one call it gets, for the tests
// that check what VEXA_Load forwards: each value in its position, and the
// address of the forwarder first.
#pragma once

#include <algorithm>
#include <cstdint>

// The values of one loader-entry call as the kernel received them.
struct LoaderCall {
    int calls = 0;
    void* vexaLoad = nullptr;
    uint64_t values[7] = {};
};

inline LoaderCall lastLoaderCall;
constexpr uint64_t LOADER_RESULT = 0x8BADF00DDEADBEEFull;

inline uint64_t recordLoaderCall(void* vexaLoad, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                 uint64_t a5, uint64_t a6, uint64_t a7) {
    ++lastLoaderCall.calls;
    lastLoaderCall.vexaLoad = vexaLoad;
    const uint64_t values[7] = {a1, a2, a3, a4, a5, a6, a7};
    std::copy(values, values + 7, lastLoaderCall.values);
    return LOADER_RESULT;
}

// Distinct in every byte position and in both halves, so that a value
// truncated, sign-extended or moved to another slot shows.
constexpr uint64_t SLOT_VALUES[8] = {
    0x8877665544332211ull, 0x1122334455667788ull, 0xFEDCBA9876543210ull, 0x0F1E2D3C4B5A6978ull,
    0xA5A5A5A55A5A5A5Aull, 0x0000000180000002ull, 0xFFFFFFFF00000003ull, 0x00000004FFFFFFFFull};
