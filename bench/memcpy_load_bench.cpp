// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Loading and saving through the real kernel, measured against memcpy of the
// same number of bytes. Every image benchmark reports memcpy_fraction: its
// bytes per second over memcpy's for a buffer of the image's size, measured in
// the same process; an uncompressed load should stay at or above 0.5.
//
// Images are RGB, side × side pixels; "flat" 0 is photo-like (run-length rows
// are nearly all literals), 1 is a flat graphic (rows are mostly long runs).
// The BM_Sample* benchmarks go through the sample extension, at 8 bits per
// sample (the same files as the four entry points') and at 16 (the same
// pictures at full resolution); bytes per second count the image's sample
// bytes, so that the two sizes compare.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "flt_status.h"
#include "kernel_services.h"
#include "sgi.h"
#include "support/bench_images.h"
#include "support/memcpy_reference.h"

namespace {

constexpr uint32_t kChannels = 3;

// One image and its two files, made once per process and removed at exit.
struct Subject {
    BenchImage image;
    std::string rawPath;
    std::string rlePath;
    ~Subject() {
        unlink(rawPath.c_str());
        unlink(rlePath.c_str());
    }
};

const Subject& subject(uint32_t side, bool flat, uint32_t bits = 8) {
    static std::map<std::tuple<uint32_t, bool, uint32_t>, std::unique_ptr<Subject>> made;
    auto& slot = made[{side, flat, bits}];
    if (!slot) {
        slot = std::make_unique<Subject>();
        if (bits == 16) {
            slot->image = flat ? benchFlatImage16(side, side, kChannels) : benchPhotoImage16(side, side, kChannels);
        } else {
            slot->image = flat ? benchFlatImage(side, side, kChannels) : benchPhotoImage(side, side, kChannels);
        }
        const std::string tag = std::to_string(side) + (flat ? "-flat" : "-photo") + std::to_string(bits);
        slot->rawPath = benchScratchPath(tag + "-raw");
        slot->rlePath = benchScratchPath(tag + "-rle");
        benchSaveSgiSamples(slot->image, slot->rawPath, FLT_FORMAT_SGI);
        benchSaveSgiSamples(slot->image, slot->rlePath, FLT_FORMAT_SGI_RLE);
    }
    return *slot;
}

void reportBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    reportMemcpyFraction(state, bytes);
}

uint32_t sideOf(const benchmark::State& state) { return static_cast<uint32_t>(state.range(0)); }
bool flatOf(const benchmark::State& state) { return state.range(1) != 0; }

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t{sideOf(state)} * sideOf(state) * kChannels;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    reportBytes(state, bytes);
}

// The whole load. The load's own work ends when the sink has the row: with
// intoBitmap false the sink only looks at it; with intoBitmap true it copies
// it into a bitmap, as a host that keeps the image would, which adds the
// cost of a memcpy of the whole image. Either way the rows are checked once,
// copied, before timing.
void loadBenchmark(benchmark::State& state, bool rle, bool intoBitmap) {
    const Subject& s = subject(sideOf(state), flatOf(state));
    std::vector<uint8_t> bitmap(s.image.pixels.size());
    const std::string& path = rle ? s.rlePath : s.rawPath;
    benchLoadSgi(path, kChannels, &bitmap);
    if (bitmap != s.image.pixels) state.SkipWithError("the loaded image differs from the saved one");
    for (auto _ : state) {
        benchLoadSgi(path, kChannels, intoBitmap ? &bitmap : nullptr);
        benchmark::DoNotOptimize(bitmap.data());
    }
    reportBytes(state, s.image.pixels.size());
}

void BM_LoadUncompressed(benchmark::State& state) { loadBenchmark(state, false, false); }
void BM_LoadRle(benchmark::State& state) { loadBenchmark(state, true, false); }
void BM_LoadUncompressedIntoBitmap(benchmark::State& state) { loadBenchmark(state, false, true); }
void BM_LoadRleIntoBitmap(benchmark::State& state) { loadBenchmark(state, true, true); }

void saveBenchmark(benchmark::State& state, int32_t format) {
    const Subject& s = subject(sideOf(state), flatOf(state));
    const std::string path = benchScratchPath("save");
    for (auto _ : state) benchSaveSgi(s.image, path, format);
    unlink(path.c_str());
    reportBytes(state, s.image.pixels.size());
}

void BM_SaveUncompressed(benchmark::State& state) { saveBenchmark(state, FLT_FORMAT_SGI); }
void BM_SaveRle(benchmark::State& state) { saveBenchmark(state, FLT_FORMAT_SGI_RLE); }

// Every channel row of the image, planar as in the file.
std::vector<uint8_t> planarRows(const BenchImage& image) {
    const size_t W = image.width;
    const size_t plane = W * image.height;
    std::vector<uint8_t> planes(plane * image.channels);
    for (size_t p = 0; p < plane; ++p) {
        for (size_t c = 0; c < image.channels; ++c) {
            planes[c * plane + p] = image.pixels[p * image.channels + c];
        }
    }
    return planes;
}

// The row codec alone, in memory: every channel row of the image encoded
// (through the kernel's allocator, which the encoder calls once per row).
void BM_RleEncodeRows(benchmark::State& state) {
    const Subject& s = subject(sideOf(state), flatOf(state));
    const std::vector<uint8_t> planes = planarRows(s.image);
    const uint32_t W = s.image.width;
    const size_t rows = planes.size() / W;
    std::vector<uint8_t> out(rleEncodedRowCapacity(W));
    int64_t encoded = 0;
    for (auto _ : state) {
        for (size_t r = 0; r < rows; ++r) {
            encoded += rleEncodeRow(out.data(), planes.data() + r * W, static_cast<int32_t>(W));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["encoded_per_source_byte"] =
        static_cast<double>(encoded) /
        (static_cast<double>(state.iterations()) * static_cast<double>(planes.size()));
    reportBytes(state, planes.size());
}

// Decoding every compressed row back, in memory.
void BM_RleDecodeRows(benchmark::State& state) {
    const Subject& s = subject(sideOf(state), flatOf(state));
    const std::vector<uint8_t> planes = planarRows(s.image);
    const uint32_t W = s.image.width;
    const size_t rows = planes.size() / W;
    std::vector<uint8_t> encoded;
    std::vector<std::pair<size_t, uint32_t>> where;  // start and length of each row
    std::vector<uint8_t> out(rleEncodedRowCapacity(W));
    for (size_t r = 0; r < rows; ++r) {
        const int32_t n = rleEncodeRow(out.data(), planes.data() + r * W, static_cast<int32_t>(W));
        where.emplace_back(encoded.size(), static_cast<uint32_t>(n));
        encoded.insert(encoded.end(), out.begin(), out.begin() + n);
    }
    std::vector<uint8_t> decoded(planes.size());
    for (auto _ : state) {
        for (size_t r = 0; r < rows; ++r) {
            rleDecodeRow(encoded.data() + where[r].first, where[r].second, decoded.data() + r * W, W);
        }
        benchmark::DoNotOptimize(decoded.data());
    }
    if (decoded != planes) state.SkipWithError("decoded rows differ from the source rows");
    reportBytes(state, planes.size());
}

uint32_t bitsOf(const benchmark::State& state) { return static_cast<uint32_t>(state.range(2)); }

void sampleLoadBenchmark(benchmark::State& state, bool rle) {
    const Subject& s = subject(sideOf(state), flatOf(state), bitsOf(state));
    std::vector<uint8_t> bitmap(s.image.pixels.size());
    const std::string& path = rle ? s.rlePath : s.rawPath;
    benchLoadSgiSamples(path, &bitmap);
    if (bitmap != s.image.pixels) state.SkipWithError("the loaded image differs from the saved one");
    for (auto _ : state) benchLoadSgiSamples(path, nullptr);
    reportBytes(state, s.image.pixels.size());
}

void BM_SampleLoadUncompressed(benchmark::State& state) { sampleLoadBenchmark(state, false); }
void BM_SampleLoadRle(benchmark::State& state) { sampleLoadBenchmark(state, true); }

void sampleSaveBenchmark(benchmark::State& state, int32_t format) {
    const Subject& s = subject(sideOf(state), flatOf(state), bitsOf(state));
    const std::string path = benchScratchPath("save-samples");
    for (auto _ : state) benchSaveSgiSamples(s.image, path, format);
    unlink(path.c_str());
    reportBytes(state, s.image.pixels.size());
}

void BM_SampleSaveUncompressed(benchmark::State& state) { sampleSaveBenchmark(state, FLT_FORMAT_SGI); }
void BM_SampleSaveRle(benchmark::State& state) { sampleSaveBenchmark(state, FLT_FORMAT_SGI_RLE); }

// The 16-bit row codec alone, in memory: every channel row as the file
// stores it (big-endian), encoded, then decoded back.
std::vector<uint8_t> storedPlanes(const BenchImage& image) {
    const size_t plane = size_t{image.width} * image.height;
    std::vector<uint8_t> planes(plane * image.channels * 2);
    for (size_t p = 0; p < plane; ++p) {
        for (size_t c = 0; c < image.channels; ++c) {
            uint16_t v;
            std::memcpy(&v, &image.pixels[2 * (p * image.channels + c)], 2);
            planes[2 * (c * plane + p)] = static_cast<uint8_t>(v >> 8);
            planes[2 * (c * plane + p) + 1] = static_cast<uint8_t>(v);
        }
    }
    return planes;
}

void BM_RleEncodeWordRows(benchmark::State& state) {
    const Subject& s = subject(sideOf(state), flatOf(state), 16);
    const std::vector<uint8_t> planes = storedPlanes(s.image);
    const uint32_t W = s.image.width;
    const size_t rows = planes.size() / (2 * W);
    std::vector<uint8_t> out(rleEncodedRowCapacity(W, 2));
    int64_t encoded = 0;
    for (auto _ : state) {
        for (size_t r = 0; r < rows; ++r) {
            encoded += rleEncodeWords(out.data(), planes.data() + 2 * r * W, static_cast<int32_t>(W));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["encoded_per_source_byte"] =
        static_cast<double>(encoded) / (static_cast<double>(state.iterations()) * static_cast<double>(planes.size()));
    reportBytes(state, planes.size());
}

void BM_RleDecodeWordRows(benchmark::State& state) {
    const Subject& s = subject(sideOf(state), flatOf(state), 16);
    const std::vector<uint8_t> planes = storedPlanes(s.image);
    const uint32_t W = s.image.width;
    const size_t rows = planes.size() / (2 * W);
    std::vector<uint8_t> encoded;
    std::vector<std::pair<size_t, uint32_t>> where;
    std::vector<uint8_t> out(rleEncodedRowCapacity(W, 2));
    for (size_t r = 0; r < rows; ++r) {
        const int32_t n = rleEncodeWords(out.data(), planes.data() + 2 * r * W, static_cast<int32_t>(W));
        where.emplace_back(encoded.size(), static_cast<uint32_t>(n));
        encoded.insert(encoded.end(), out.begin(), out.begin() + n);
    }
    std::vector<uint8_t> decoded(planes.size());
    for (auto _ : state) {
        for (size_t r = 0; r < rows; ++r) {
            rleExpandWords(encoded.data() + where[r].first, where[r].second, decoded.data() + 2 * r * W, W);
        }
        benchmark::DoNotOptimize(decoded.data());
    }
    if (decoded != planes) state.SkipWithError("decoded rows differ from the source rows");
    reportBytes(state, planes.size());
}

void sampleArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"side", "flat", "bits"});
    for (int64_t flat : {0, 1}) {
        for (int64_t bits : {8, 16}) b->Args({4096, flat, bits});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void wordArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"side", "flat"});
    for (int64_t flat : {0, 1}) b->Args({4096, flat});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void imageArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"side", "flat"});
    for (int64_t side : {1024, 4096}) {
        for (int64_t flat : {0, 1}) b->Args({side, flat});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Memcpy)->ArgNames({"side"})->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadUncompressed)->Apply(imageArgs);
BENCHMARK(BM_LoadRle)->Apply(imageArgs);
BENCHMARK(BM_LoadUncompressedIntoBitmap)->Apply(imageArgs);
BENCHMARK(BM_LoadRleIntoBitmap)->Apply(imageArgs);
BENCHMARK(BM_SaveUncompressed)->Apply(imageArgs);
BENCHMARK(BM_SaveRle)->Apply(imageArgs);
BENCHMARK(BM_RleEncodeRows)->Apply(imageArgs);
BENCHMARK(BM_RleDecodeRows)->Apply(imageArgs);
BENCHMARK(BM_SampleLoadUncompressed)->Apply(sampleArgs);
BENCHMARK(BM_SampleLoadRle)->Apply(sampleArgs);
BENCHMARK(BM_SampleSaveUncompressed)->Apply(sampleArgs);
BENCHMARK(BM_SampleSaveRle)->Apply(sampleArgs);
BENCHMARK(BM_RleEncodeWordRows)->Apply(wordArgs);
BENCHMARK(BM_RleDecodeWordRows)->Apply(wordArgs);

}  // namespace
