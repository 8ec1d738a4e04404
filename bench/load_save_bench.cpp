// Load and save of a whole photo-like RGB or RGBA image, uncompressed and run-length,
// with files and memory served by the in-memory kernel of the unit tests, so
// that no disk and no system call enters the figures: what is measured is the
// filter's own work (row codec, interleaving, table handling) plus that
// kernel's bookkeeping of every call. Bytes per second count the image's
// pixel bytes (width × height × channels); filter_bytes is the most memory the filter
// held at once, which must stay a few rows and the tables, never the image;
// memcpy_fraction is bytes per second over memcpy's for a buffer of the
// image's size. BM_LoadSamples and BM_SaveSamples do the same through the
// sample extension at 8 and 16 bits per sample (the 16-bit image is the same
// picture widened); their bytes count every sample byte, so that 8 and 16
// bits compare.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "flt_entry_points.h"
#include "memory_kernel.h"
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

// The same picture at 16 bits, v × 257 in the machine's order: every run and
// every literal of the 8-bit picture is where it was, so that the bytes per
// second of the two sizes compare the same work.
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

uint64_t liveBytes() {
    uint64_t bytes = 0;
    for (const auto& block : memkernel::liveBlocks()) bytes += block.bytes;
    return bytes;
}

// The most the filter holds at once, sampled at every callback.
uint64_t peakBytes = 0;

FltStatus sinkRow(uint64_t, FltBitmapDesc*, const uint8_t* row, int32_t, int32_t, int32_t, uint64_t) {
    benchmark::DoNotOptimize(row[0]);
    return FLT_OK;
}

FltStatus sinkRowSampling(uint64_t, FltBitmapDesc*, const uint8_t*, int32_t, int32_t, int32_t, uint64_t) {
    peakBytes = std::max(peakBytes, liveBytes());
    return FLT_OK;
}

FltStatus getRowSampling(FltBitmapDesc* bitmap, uint64_t handle, uint8_t* rowBuffer, int32_t rowIndex,
                         int32_t count, int32_t value, uint64_t p1, uint64_t p2, uint64_t aux) {
    peakBytes = std::max(peakBytes, liveBytes());
    return getRow(bitmap, handle, rowBuffer, rowIndex, count, value, p1, p2, aux);
}

FltStatus save(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t channels,
               int32_t format, FltSaveGetRow rows) {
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
    request.getRow = rows;
    request.finish = finish;
    return fltSave(&request);
}

FltStatus load(uint32_t channels, FltRowSink sink) {
    FltBitmapDesc bitmap{};
    bitmap.bitsPerPixel = static_cast<int32_t>(8 * channels);
    FltLoadRequest request{};
    request.fileName = FILE_NAME.c_str();
    request.bitmap = &bitmap;
    request.rowSink = sink;
    return fltLoad(&request);
}

void report(benchmark::State& state, uint32_t width, uint32_t height, uint32_t channels, uint64_t fileBytes) {
    const auto pixels = static_cast<double>(width) * height;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels * channels));
    state.counters["Mpx/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pixels / 1e6, benchmark::Counter::kIsRate);
    reportMemcpyFraction(state, static_cast<size_t>(pixels) * channels);
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
    state.counters["filter_bytes"] = static_cast<double>(peakBytes);
}

void BM_Load(benchmark::State& state, int32_t format) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const uint32_t height = width;
    const auto channels = static_cast<uint32_t>(state.range(1));
    memkernel::reset();
    if (save(photoImage(width, height, channels), width, height, channels, format, getRow) != FLT_OK) std::abort();
    const std::vector<uint8_t> file = memkernel::fileBytes(FILE_NAME);
    peakBytes = 0;
    memkernel::clearCalls();
    if (load(channels, sinkRowSampling) != FLT_OK) std::abort();
    for (auto _ : state) {
        // The log would grow without bound; the handful of blocks a load takes does not matter.
        memkernel::clearCalls();
        if (load(channels, sinkRow) != FLT_OK) state.SkipWithError("load failed");
    }
    report(state, width, height, channels, file.size());
}

void BM_Save(benchmark::State& state, int32_t format) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const uint32_t height = width;
    const auto channels = static_cast<uint32_t>(state.range(1));
    const std::vector<uint8_t> pixels = photoImage(width, height, channels);
    memkernel::reset();
    peakBytes = 0;
    if (save(pixels, width, height, channels, format, getRowSampling) != FLT_OK) std::abort();
    const size_t fileBytes = memkernel::fileBytes(FILE_NAME).size();
    for (auto _ : state) {
        // A fresh kernel each time: the encoder's per-row blocks fill its ledger.
        state.PauseTiming();
        memkernel::reset();
        state.ResumeTiming();
        if (save(pixels, width, height, channels, format, getRow) != FLT_OK) state.SkipWithError("save failed");
    }
    report(state, width, height, channels, fileBytes);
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

FltStatus handOutRowSampling(uint64_t context, int32_t rowIndex, const void** row) {
    peakBytes = std::max(peakBytes, liveBytes());
    return handOutRow(context, rowIndex, row);
}

FltStatus sampleSinkRow(uint64_t, const FltSampleImage*, const void* row, int32_t, int32_t) {
    benchmark::DoNotOptimize(static_cast<const uint8_t*>(row)[0]);
    return FLT_OK;
}

FltStatus sampleSinkRowSampling(uint64_t, const FltSampleImage*, const void*, int32_t, int32_t) {
    peakBytes = std::max(peakBytes, liveBytes());
    return FLT_OK;
}

FltStatus saveSamples(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t channels,
                      uint32_t bytesPerSample, int32_t format, FltSampleRowSource rows) {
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
    request.getRow = rows;
    request.sourceContext = reinterpret_cast<uint64_t>(&source);
    return fltSaveSamples(&request);
}

FltStatus loadSamples(FltSampleRowSink sink) {
    FltSampleImage image{};
    FltSampleLoadRequest request{};
    request.recordSize = sizeof request;
    request.fileName = FILE_NAME.c_str();
    request.image = &image;
    request.rowSink = sink;
    return fltLoadSamples(&request);
}

std::vector<uint8_t> samplePhoto(uint32_t side, uint32_t channels, uint32_t bytesPerSample) {
    return bytesPerSample == 2 ? photoImage16(side, side, channels) : photoImage(side, side, channels);
}

void BM_LoadSamples(benchmark::State& state, int32_t format) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto channels = static_cast<uint32_t>(state.range(1));
    const auto bytesPerSample = static_cast<uint32_t>(state.range(2) / 8);
    memkernel::reset();
    if (saveSamples(samplePhoto(width, channels, bytesPerSample), width, width, channels, bytesPerSample, format,
                    handOutRow) != FLT_OK) {
        std::abort();
    }
    const size_t fileBytes = memkernel::fileBytes(FILE_NAME).size();
    peakBytes = 0;
    memkernel::clearCalls();
    if (loadSamples(sampleSinkRowSampling) != FLT_OK) std::abort();
    for (auto _ : state) {
        memkernel::clearCalls();
        if (loadSamples(sampleSinkRow) != FLT_OK) state.SkipWithError("load failed");
    }
    report(state, width, width, channels * bytesPerSample, fileBytes);
}

void BM_SaveSamples(benchmark::State& state, int32_t format) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto channels = static_cast<uint32_t>(state.range(1));
    const auto bytesPerSample = static_cast<uint32_t>(state.range(2) / 8);
    const std::vector<uint8_t> pixels = samplePhoto(width, channels, bytesPerSample);
    memkernel::reset();
    peakBytes = 0;
    if (saveSamples(pixels, width, width, channels, bytesPerSample, format, handOutRowSampling) != FLT_OK) {
        std::abort();
    }
    const size_t fileBytes = memkernel::fileBytes(FILE_NAME).size();
    for (auto _ : state) {
        state.PauseTiming();
        memkernel::reset();
        state.ResumeTiming();
        if (saveSamples(pixels, width, width, channels, bytesPerSample, format, handOutRow) != FLT_OK) {
            state.SkipWithError("save failed");
        }
    }
    report(state, width, width, channels * bytesPerSample, fileBytes);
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
