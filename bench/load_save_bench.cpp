// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Load and save of a whole photo-like RGB or RGBA image, uncompressed and run-length,
// with files and memory served by the benchmarks' in-memory kernel
// (support/bench_kernel.h), so that no disk, no system call and no
// bookkeeping enters the figures: what is measured is the filter's own work
// (row codec, interleaving, table handling) and the copies that any host
// makes, a read or a write into its file and the conversion's one row copy.
// Bytes per second count the image's pixel bytes (width × height ×
// channels); filter_bytes is the most memory the filter held at once, which
// must stay a few rows and the tables, never the image; memcpy_fraction is
// bytes per second over memcpy's for a buffer of the image's size.
// BM_LoadSamples and BM_SaveSamples do the same through the sample extension
// at 8 and 16 bits per sample (the 16-bit image is the same picture widened);
// their bytes count every sample byte, so that 8 and 16 bits compare.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "flt_entry_points.h"
#include "support/bench_kernel.h"
#include "support/memcpy_reference.h"

namespace {

const std::u16string FILE_NAME = u"bench.sgi";

// Smooth light with grain on most samples: short runs between literals, as in
// a photograph; bitmap row 0 at the bottom.
std::vector<uint8_t> photoImage(uint32_t width, uint32_t height, uint32_t channels) {
    std::vector<uint8_t> pixels(size_t{width} * height * channels);
    uint32_t noise = 12345;
    size_t at = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double smooth = 128 + 100 * std::sin(x / 181.0 + 2.0 * c) * std::cos(y / 97.0 + c);
                const int grain = (noise >> 29) < 5 ? static_cast<int>((noise >> 24) % 5) - 2 : 0;
                const int v = static_cast<int>(smooth) + grain;
                pixels[at++] = static_cast<uint8_t>(v < 20 ? 20 : v > 235 ? 235 : v);
            }
    return pixels;
}

// The same picture widened to 16 bits (v × 257), in the machine's order.
std::vector<uint8_t> photoImage16(uint32_t width, uint32_t height, uint32_t channels) {
    const std::vector<uint8_t> narrow = photoImage(width, height, channels);
    std::vector<uint8_t> pixels(narrow.size() * 2);
    for (size_t k = 0; k < narrow.size(); ++k) {
        const auto sample = static_cast<uint16_t>(narrow[k] * 257u);
        std::memcpy(&pixels[2 * k], &sample, 2);
    }
    return pixels;
}

struct Source {
    const std::vector<uint8_t>* pixels;
    std::vector<uint8_t> row;
};

// The conversion is a copy of one row, as a kernel with the image already in
// the output layout would do it.
FltStatus prepare(FltBitmapDesc* bitmap, uint64_t* handle, int32_t, int32_t*, uint8_t** rowBuffer, int32_t,
                  uint64_t param1, uint64_t, uint64_t*) {
    auto* source = reinterpret_cast<Source*>(param1);
    source->row.resize(static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->bitsPerPixel / 8));
    *rowBuffer = source->row.data();
    *handle = param1;
    return FLT_OK;
}

FltStatus getRow(FltBitmapDesc* bitmap, uint64_t handle, uint8_t* rowBuffer, int32_t rowIndex, int32_t, int32_t,
                 uint64_t, uint64_t, uint64_t) {
    const auto* source = reinterpret_cast<const Source*>(handle);
    const size_t rowBytes = static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->bitsPerPixel / 8);
    std::memcpy(rowBuffer, source->pixels->data() + rowBytes * static_cast<size_t>(rowIndex), rowBytes);
    return FLT_OK;
}

int32_t finish(FltBitmapDesc*, uint64_t*, int32_t*, uint8_t**, uint64_t*) { return FLT_OK; }

FltStatus sinkRow(uint64_t, FltBitmapDesc*, const uint8_t* row, int32_t, int32_t, int32_t, uint64_t) {
    benchmark::DoNotOptimize(row[0]);
    return FLT_OK;
}

FltStatus save(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t channels,
               int32_t format) {
    Source source{&pixels, {}};
    FltBitmapDesc bitmap{};
    bitmap.width = static_cast<int32_t>(width);
    bitmap.height = static_cast<int32_t>(height);
    bitmap.bitsPerPixel = static_cast<int32_t>(8 * channels);
    bitmap.orientation = FLT_ORIENT_BOTTOM_UP;
    FltSaveRequest request{};
    request.fileName = FILE_NAME.c_str();
    request.bitmap = &bitmap;
    request.outBitsPerPixel = static_cast<int32_t>(8 * channels);
    request.format = format;
    request.conversionParam1 = reinterpret_cast<uint64_t>(&source);
    request.prepare = prepare;
    request.getRow = getRow;
    request.finish = finish;
    return fltSave(&request);
}

FltStatus load(uint32_t channels) {
    FltBitmapDesc bitmap{};
    bitmap.bitsPerPixel = static_cast<int32_t>(8 * channels);
    FltLoadRequest request{};
    request.fileName = FILE_NAME.c_str();
    request.bitmap = &bitmap;
    request.rowSink = sinkRow;
    return fltLoad(&request);
}

void report(benchmark::State& state, uint32_t width, uint32_t height, uint32_t channels, uint64_t fileBytes,
            uint64_t filterBytes) {
    const auto pixels = static_cast<double>(width) * height;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels * channels));
    state.counters["Mpx/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pixels / 1e6, benchmark::Counter::kIsRate);
    reportMemcpyFraction(state, static_cast<size_t>(pixels) * channels);
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
    state.counters["filter_bytes"] = static_cast<double>(filterBytes);
}

void BM_Load(benchmark::State& state, int32_t format) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const uint32_t height = width;
    const auto channels = static_cast<uint32_t>(state.range(1));
    if (save(photoImage(width, height, channels), width, height, channels, format) != FLT_OK) std::abort();
    const size_t fileBytes = benchkernel::fileBytes(FILE_NAME).size();
    benchkernel::resetPeak();
    for (auto _ : state) {
        if (load(channels) != FLT_OK) state.SkipWithError("load failed");
    }
    report(state, width, height, channels, fileBytes, benchkernel::peakBytes());
}

void BM_Save(benchmark::State& state, int32_t format) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const uint32_t height = width;
    const auto channels = static_cast<uint32_t>(state.range(1));
    const std::vector<uint8_t> pixels = photoImage(width, height, channels);
    benchkernel::resetPeak();
    for (auto _ : state) {
        if (save(pixels, width, height, channels, format) != FLT_OK) state.SkipWithError("save failed");
    }
    report(state, width, height, channels, benchkernel::fileBytes(FILE_NAME).size(), benchkernel::peakBytes());
}

// The sample extension's calls.
struct SampleSource {
    const std::vector<uint8_t>* pixels;
    size_t rowBytes;
};

FltStatus handOutRow(uint64_t context, int32_t rowIndex, const void** row) {
    const auto* s = reinterpret_cast<const SampleSource*>(context);
    *row = s->pixels->data() + s->rowBytes * static_cast<size_t>(rowIndex);
    return FLT_OK;
}

FltStatus sampleSinkRow(uint64_t, const FltSampleImage*, const void* row, int32_t, int32_t) {
    benchmark::DoNotOptimize(static_cast<const uint8_t*>(row)[0]);
    return FLT_OK;
}

FltStatus saveSamples(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t channels,
                      uint32_t bytesPerSample, int32_t format) {
    SampleSource source{&pixels, size_t{width} * channels * bytesPerSample};
    FltSampleSaveRequest request{};
    request.recordSize = sizeof request;
    request.fileName = FILE_NAME.c_str();
    request.format = format;
    request.width = static_cast<int32_t>(width);
    request.height = static_cast<int32_t>(height);
    request.channels = static_cast<int32_t>(channels);
    request.bytesPerSample = static_cast<int32_t>(bytesPerSample);
    request.orientation = FLT_ORIENT_BOTTOM_UP;
    request.getRow = handOutRow;
    request.sourceContext = reinterpret_cast<uint64_t>(&source);
    return fltSaveSamples(&request);
}

FltStatus loadSamples() {
    FltSampleImage image{};
    FltSampleLoadRequest request{};
    request.recordSize = sizeof request;
    request.fileName = FILE_NAME.c_str();
    request.image = &image;
    request.rowSink = sampleSinkRow;
    return fltLoadSamples(&request);
}

std::vector<uint8_t> samplePhoto(uint32_t side, uint32_t channels, uint32_t bytesPerSample) {
    return bytesPerSample == 2 ? photoImage16(side, side, channels) : photoImage(side, side, channels);
}

void BM_LoadSamples(benchmark::State& state, int32_t format) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto channels = static_cast<uint32_t>(state.range(1));
    const auto bytesPerSample = static_cast<uint32_t>(state.range(2) / 8);
    if (saveSamples(samplePhoto(width, channels, bytesPerSample), width, width, channels, bytesPerSample,
                    format) != FLT_OK) {
        std::abort();
    }
    const size_t fileBytes = benchkernel::fileBytes(FILE_NAME).size();
    benchkernel::resetPeak();
    for (auto _ : state) {
        if (loadSamples() != FLT_OK) state.SkipWithError("load failed");
    }
    report(state, width, width, channels * bytesPerSample, fileBytes, benchkernel::peakBytes());
}

void BM_SaveSamples(benchmark::State& state, int32_t format) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto channels = static_cast<uint32_t>(state.range(1));
    const auto bytesPerSample = static_cast<uint32_t>(state.range(2) / 8);
    const std::vector<uint8_t> pixels = samplePhoto(width, channels, bytesPerSample);
    benchkernel::resetPeak();
    for (auto _ : state) {
        if (saveSamples(pixels, width, width, channels, bytesPerSample, format) != FLT_OK) {
            state.SkipWithError("save failed");
        }
    }
    report(state, width, width, channels * bytesPerSample, benchkernel::fileBytes(FILE_NAME).size(),
           benchkernel::peakBytes());
}

void sampleArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"side", "channels", "bits"});
    for (int64_t channels : {3, 4}) {
        for (int64_t bits : {8, 16}) b->Args({4096, channels, bits});
    }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_LoadSamples, uncompressed, FLT_FORMAT_SGI)->Apply(sampleArgs);
BENCHMARK_CAPTURE(BM_LoadSamples, run_length, FLT_FORMAT_SGI_RLE)->Apply(sampleArgs);
BENCHMARK_CAPTURE(BM_SaveSamples, uncompressed, FLT_FORMAT_SGI)->Apply(sampleArgs);
BENCHMARK_CAPTURE(BM_SaveSamples, run_length, FLT_FORMAT_SGI_RLE)->Apply(sampleArgs);
BENCHMARK_CAPTURE(BM_Load, uncompressed, FLT_FORMAT_SGI)->ArgNames({"side", "channels"})->Args({2048, 3})->Args({4096, 3})->Args({4096, 4})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, run_length, FLT_FORMAT_SGI_RLE)->ArgNames({"side", "channels"})->Args({2048, 3})->Args({4096, 3})->Args({4096, 4})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, uncompressed, FLT_FORMAT_SGI)->ArgNames({"side", "channels"})->Args({2048, 3})->Args({4096, 3})->Args({4096, 4})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, run_length, FLT_FORMAT_SGI_RLE)->ArgNames({"side", "channels"})->Args({2048, 3})->Args({4096, 3})->Args({4096, 4})->Unit(benchmark::kMillisecond);
