// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The kernel's allocator as the encoder uses it: one block of the row's size
// taken and given back per compressed row, against the C heap doing the same.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "kernel_services.h"

namespace {

constexpr FltChar SOURCE[] = u"fileformats/c/sgi/common/sgi";

void BM_KernelAllocateRelease(benchmark::State& state) {
    const auto size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        void* p = kernelAllocate(1, size, 222, SOURCE);
        benchmark::DoNotOptimize(p);
        kernelRelease(p, 313, SOURCE);
    }
}

void BM_HeapAllocateRelease(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// Row widths: small, a typical row, the widest row a header can describe.
BENCHMARK(BM_KernelAllocateRelease)->Arg(64)->Arg(4096)->Arg(65535)->Arg(200000);
BENCHMARK(BM_HeapAllocateRelease)->Arg(64)->Arg(4096)->Arg(65535)->Arg(200000);

}  // namespace
