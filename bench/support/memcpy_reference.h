// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// memcpy's bandwidth, the yardstick of the load and save benchmarks, measured
// in the same process as what it is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

// Bytes per second of memcpy for buffers of this size: the best of a few timed
// copies after one that faults the pages in.
inline double memcpyBandwidth(size_t bytes) {
    static std::map<size_t, double> measured;
    auto it = measured.find(bytes);
    if (it != measured.end()) return it->second;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    std::memcpy(to.data(), from.data(), bytes);
    double best = 0;
    for (int round = 0; round < 9; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, static_cast<double>(bytes) / took.count());
    }
    return measured[bytes] = best;
}

// The counter memcpy_fraction: bytes per second over memcpy's for `bytes`.
inline void reportMemcpyFraction(benchmark::State& state, size_t bytes) {
    state.counters["memcpy_fraction"] = benchmark::Counter(
        static_cast<double>(bytes) / memcpyBandwidth(bytes), benchmark::Counter::kIsIterationInvariantRate);
}
