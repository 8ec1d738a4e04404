// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Throughput of the run-length row codec over the real kernel's allocator, on
// three kinds of channel rows: photo-like (smooth with grain, so short runs and
// long literals), flat graphics (long runs with sharp edges) and noise (all
// literal). Bytes per second count the samples of the uncompressed row, both
// ways; the ratio counter is compressed bytes per sample.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "sgi.h"

namespace {

enum class RowKind { Photo, Flat, Noise };

constexpr size_t ROWS_PER_SET = 32;  // cycled through, so one row is not simply cached

std::vector<uint8_t> makeRow(RowKind kind, size_t width, std::mt19937& rng) {
    std::vector<uint8_t> row(width);
    switch (kind) {
        case RowKind::Photo: {
            // Slowly varying light with sensor grain on a third of the samples:
            // runs of a few equal bytes between literal stretches.
            std::uniform_int_distribution<int> grain(-1, 1);
            std::bernoulli_distribution grainy(0.33);
            std::uniform_real_distribution<double> phase(0.0, 6.28);
            const double p = phase(rng);
            for (size_t x = 0; x < width; ++x) {
                const double base = 128.0 + 90.0 * std::sin(p + static_cast<double>(x) / 97.0) +
                                    12.0 * std::sin(static_cast<double>(x) / 23.0);
                // Highlights and shadows clip to flat stretches, as in real photographs.
                const int v = static_cast<int>(base) + (grainy(rng) ? grain(rng) : 0);
                row[x] = static_cast<uint8_t>(v < 16 ? 16 : v > 235 ? 235 : v);
            }
            break;
        }
        case RowKind::Flat: {
            std::uniform_int_distribution<size_t> runLength(8, 400);
            std::uniform_int_distribution<int> colour(0, 7);
            for (size_t x = 0; x < width;) {
                const size_t n = std::min(runLength(rng), width - x);
                const auto v = static_cast<uint8_t>(colour(rng) * 36);
                for (size_t k = 0; k < n; ++k) row[x + k] = v;
                x += n;
                // An anti-aliased edge of a few distinct bytes between areas.
                for (int k = 0; k < 2 && x < width; ++k, ++x) row[x] = static_cast<uint8_t>(v + 11 + k);
            }
            break;
        }
        case RowKind::Noise: {
            std::uniform_int_distribution<int> byte(0, 255);
            for (uint8_t& b : row) b = static_cast<uint8_t>(byte(rng));
            break;
        }
    }
    return row;
}

std::vector<std::vector<uint8_t>> makeRows(RowKind kind, size_t width) {
    std::mt19937 rng(static_cast<uint32_t>(width) * 3 + static_cast<uint32_t>(kind));
    std::vector<std::vector<uint8_t>> rows;
    for (size_t i = 0; i < ROWS_PER_SET; ++i) rows.push_back(makeRow(kind, width, rng));
    return rows;
}

void encodeRows(benchmark::State& state, RowKind kind) {
    const auto width = static_cast<size_t>(state.range(0));
    const auto rows = makeRows(kind, width);
    std::vector<uint8_t> out(static_cast<size_t>(rleEncodedRowCapacity(width)));
    size_t i = 0;
    uint64_t compressed = 0;
    for (auto _ : state) {
        const int32_t n = rleEncodeRow(out.data(), rows[i].data(), static_cast<int32_t>(width));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
        compressed += static_cast<uint64_t>(n);
        i = (i + 1) % ROWS_PER_SET;
    }
    const auto iterations = static_cast<int64_t>(state.iterations());
    state.SetBytesProcessed(iterations * static_cast<int64_t>(width));
    state.counters["ratio"] = static_cast<double>(compressed) /
                              (static_cast<double>(iterations) * static_cast<double>(width));
}

void decodeRows(benchmark::State& state, RowKind kind) {
    const auto width = static_cast<size_t>(state.range(0));
    const auto rows = makeRows(kind, width);
    std::vector<std::vector<uint8_t>> encoded;
    for (const auto& row : rows) {
        std::vector<uint8_t> out(static_cast<size_t>(rleEncodedRowCapacity(width)));
        out.resize(static_cast<size_t>(rleEncodeRow(out.data(), row.data(), static_cast<int32_t>(width))));
        encoded.push_back(std::move(out));
    }
    std::vector<uint8_t> channel(width);
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t n = rleExpandRow(encoded[i].data(), static_cast<uint32_t>(encoded[i].size()),
                                        channel.data(), static_cast<uint32_t>(width));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
        i = (i + 1) % ROWS_PER_SET;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(width));
}

void widths(benchmark::internal::Benchmark* b) { b->RangeMultiplier(4)->Range(64, 8192); }

BENCHMARK_CAPTURE(encodeRows, photo, RowKind::Photo)->Apply(widths);
BENCHMARK_CAPTURE(encodeRows, flat, RowKind::Flat)->Apply(widths);
BENCHMARK_CAPTURE(encodeRows, noise, RowKind::Noise)->Apply(widths);
BENCHMARK_CAPTURE(decodeRows, photo, RowKind::Photo)->Apply(widths);
BENCHMARK_CAPTURE(decodeRows, flat, RowKind::Flat)->Apply(widths);
BENCHMARK_CAPTURE(decodeRows, noise, RowKind::Noise)->Apply(widths);

}  // namespace
