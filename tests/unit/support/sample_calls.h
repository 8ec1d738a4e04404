// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Loads and saves through the sample extension for the unit tests: the
// request as a host would fill it, a row sink that records every row, a row
// source that hands out a seeded picture and records every call, each
// answering as scripted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flt_sample_records.h"
#include "sgi.h"
#include "support/sgi_files.h"

namespace samplecalls {

// Picture row g (0 = bottom) of planes as the extension delivers it: every
// sample at its stored value, two-byte samples in the machine's order.
std::vector<uint8_t> nativeRow(const sgifiles::Planes& planes, uint32_t g);

// The samples of a delivered row of bytesPerSample bytes each.
std::vector<uint16_t> samplesOf(const std::vector<uint8_t>& row, uint32_t bytesPerSample);

struct SinkCall {
    uint64_t context;
    const FltSampleImage* image;
    FltSampleImage imageAtCall;  // the record as the sink saw it
    int32_t flags;
    int32_t rowIndex;
    std::vector<uint8_t> row;  // imageAtCall.rowBytes bytes
    size_t kernelCallsBefore;
};

struct SampleLoad {
    static constexpr uint64_t CONTEXT = 0x3141592653589793u;

    std::u16string name;
    FltSampleImage image{};  // filled with 0xA5 until the load writes it
    FltSampleLoadRequest request{};
    std::map<size_t, FltStatus> sinkResults;  // by call number from 1; FLT_OK otherwise
    std::vector<SinkCall> rows;

    explicit SampleLoad(std::u16string fileName);
    SampleLoad(const SampleLoad&) = delete;
    SampleLoad& operator=(const SampleLoad&) = delete;

    // The image record as it was handed over: still all canary bytes.
    bool imageUntouched() const;

    FltStatus run();
    FltStatus runWithTier(SgiShuffleTier tier);
};

struct SourceCall {
    uint64_t context;
    int32_t rowIndex;
    size_t kernelCallsBefore;
};

// One save: a picture of seeded samples (makePlanes) held as rows in the
// request's row order, which the row source hands out.
struct SampleSave {
    static constexpr uint64_t CONTEXT = 0x2718281828459045u;

    std::u16string name;
    FltSampleSaveRequest request{};
    // Row j of the request's order at j × width × channels × bytesPerSample,
    // samples in the machine's order.
    std::vector<uint8_t> pixels;
    std::map<size_t, FltStatus> sourceResults;  // by call number from 1
    std::vector<SourceCall> sourceCalls;

    SampleSave(std::u16string fileName, int32_t width, int32_t height, int32_t channels,
               int32_t bytesPerSample, int32_t format, int32_t orientation = FLT_ORIENT_BOTTOM_UP,
               uint32_t seed = 1);
    SampleSave(const SampleSave&) = delete;
    SampleSave& operator=(const SampleSave&) = delete;

    FltStatus run();
    FltStatus runWithTier(SgiShuffleTier tier);

    // The picture as the file must hold it: file row 0 at the bottom.
    sgifiles::Planes expectedPlanes() const;
};

}  // namespace samplecalls
