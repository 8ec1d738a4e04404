// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "support/sample_calls.h"

#include <cstring>

#include "flt_entry_points.h"
#include "save_requests.h"
#include "support/canary.h"

namespace samplecalls {

namespace {

// Runs loads and saves through the sample extension and keeps what each row callback saw.
// SampleLoad and SampleSave fill their request in the constructor; run and runWithTier go through
// runAsCurrent, and the callbacks then reach their object through the thread-local pointers, not
// the context value. Each callback stores its call first and then looks up a scripted answer under
// the new count, so call numbers start at 1. nativeRow and samplesOf convert between planes,
// interleaved rows and plain samples, and expectedPlanes turns a save's rows back into planes.
void putSample(uint8_t* at, uint16_t v, uint32_t bytesPerSample) {
    if (bytesPerSample == 2) {
        std::memcpy(at, &v, 2);
    } else {
        *at = static_cast<uint8_t>(v);
    }
}

// The load or save in progress on this thread, so that context values stay
// free to be checked as plain values.
thread_local SampleLoad* currentLoad = nullptr;
thread_local SampleSave* currentSave = nullptr;

FltStatus recordRow(uint64_t context, const FltSampleImage* image, const void* row, int32_t flags,
                    int32_t rowIndex) {
    SampleLoad* load = currentLoad;
    // The image record is copied here and the row bytes below, so what the load later does to
    // either does not alter the recorded call.
    SinkCall call{context, image, *image, flags, rowIndex, {}, sgifiles::kernelCallsSoFar()};
    const auto* bytes = static_cast<const uint8_t*>(row);
    call.row.assign(bytes, bytes + image->rowBytes);
    load->rows.push_back(std::move(call));
    const auto it = load->sinkResults.find(load->rows.size());
    return it == load->sinkResults.end() ? FLT_OK : it->second;
}

FltStatus handOutRow(uint64_t context, int32_t rowIndex, const void** row) {
    SampleSave* save = currentSave;
    save->sourceCalls.push_back(SourceCall{context, rowIndex, sgifiles::kernelCallsSoFar()});
    const auto it = save->sourceResults.find(save->sourceCalls.size());
    // A scripted answer returns before *row is set, even when that answer is FLT_OK.
    if (it != save->sourceResults.end()) return it->second;
    const FltSampleSaveRequest& r = save->request;
    // The factors are widened before they are multiplied. Width 5 with 3 channels of 2 bytes gives
    // 30, so row 2 starts at byte 60 of the pixels.
    const size_t rowBytes = size_t(r.width) * size_t(r.channels) * size_t(r.bytesPerSample);
    *row = save->pixels.data() + rowBytes * static_cast<size_t>(rowIndex);
    return FLT_OK;
}

}  // namespace

// Channels are interleaved within each pixel: with 3 channels of 2 bytes, channel 2 of pixel 1
// lands at byte (1 * 3 + 2) * 2 = 10.
std::vector<uint8_t> nativeRow(const sgifiles::Planes& planes, uint32_t g) {
    const uint32_t S = planes.bytesPerSample;
    std::vector<uint8_t> row(size_t{planes.width} * planes.channels * S);
    for (uint32_t x = 0; x < planes.width; ++x)
        for (uint32_t c = 0; c < planes.channels; ++c)
            putSample(&row[(size_t{x} * planes.channels + c) * S], planes.at(c, g, x), S);
    return row;
}

std::vector<uint16_t> samplesOf(const std::vector<uint8_t>& row, uint32_t bytesPerSample) {
    // The division drops an incomplete last sample: 5 bytes at 2 per sample give 2 samples.
    std::vector<uint16_t> out(row.size() / bytesPerSample);
    for (size_t k = 0; k < out.size(); ++k) {
        if (bytesPerSample == 2) {
            std::memcpy(&out[k], &row[2 * k], 2);
        } else {
            out[k] = row[k];
        }
    }
    return out;
}

// Compares the whole record, padding included, so the canary byte here must stay equal to the 0xA5
// that the constructor writes.
bool SampleLoad::imageUntouched() const {
    FltSampleImage fresh;
    canary::fill(&fresh);
    return std::memcmp(&fresh, &image, sizeof fresh) == 0;
}

SampleLoad::SampleLoad(std::u16string fileName) : name(std::move(fileName)) {
    std::memset(static_cast<void*>(&image), 0xA5, sizeof image);
    // Fields not set below keep 0x5A bytes instead of zeros. The request points into this object's
    // own name and image, so neither may move or be replaced before the run.
    std::memset(static_cast<void*>(&request), 0x5A, sizeof request);
    request.recordSize = sizeof request;
    request.fileName = name.c_str();
    request.image = &image;
    request.rowSink = recordRow;
    request.sinkContext = CONTEXT;
}

FltStatus SampleLoad::run() {
    return sgifiles::runAsCurrent(&currentLoad, this, [&] { return fltLoadSamples(&request); });
}

FltStatus SampleLoad::runWithTier(SgiShuffleTier tier) {
    return sgifiles::runAsCurrent(&currentLoad, this, [&] { return sgiLoadSamplesWithTier(&request, tier); });
}

SampleSave::SampleSave(std::u16string fileName, int32_t width, int32_t height, int32_t channels,
                       int32_t bytesPerSample, int32_t format, int32_t orientation, uint32_t seed)
    : name(std::move(fileName)) {
    request = sampleSaveRequest(name.c_str(), {format, width, height, channels, bytesPerSample, orientation},
                                handOutRow, CONTEXT);
    // The product is taken in 64 bits so that huge sizes cannot overflow. 2048 x 2048 is exactly
    // the limit of 4194304; larger or invalid pictures get a request but no pixels.
    const bool small = width > 0 && height > 0 && int64_t{width} * height <= (int64_t{1} << 22);
    const bool valid = channels >= 1 && channels <= 4 && (bytesPerSample == 1 || bytesPerSample == 2);
    if (small && valid) {
        // The planes' row order is the request's.
        const sgifiles::Planes p = sgifiles::makePlanes(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                        static_cast<uint32_t>(channels),
                                                        static_cast<uint32_t>(bytesPerSample), seed);
        for (uint32_t j = 0; j < p.height; ++j) {
            const std::vector<uint8_t> row = nativeRow(p, j);
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
    }
}

FltStatus SampleSave::run() {
    return sgifiles::runAsCurrent(&currentSave, this, [&] { return fltSaveSamples(&request); });
}

FltStatus SampleSave::runWithTier(SgiShuffleTier tier) {
    return sgifiles::runAsCurrent(&currentSave, this, [&] { return sgiSaveSamplesWithTier(&request, tier); });
}

// Needs a picture for which the constructor made pixels, since it indexes a sample for every
// position.
sgifiles::Planes SampleSave::expectedPlanes() const {
    sgifiles::Planes p;
    p.width = static_cast<uint32_t>(request.width);
    p.height = static_cast<uint32_t>(request.height);
    p.channels = static_cast<uint32_t>(request.channels);
    p.bytesPerSample = static_cast<uint32_t>(request.bytesPerSample);
    p.samples.resize(size_t{p.width} * p.height * p.channels);
    const std::vector<uint16_t> all = samplesOf(pixels, p.bytesPerSample);
    const bool bottomUp = request.orientation == FLT_ORIENT_BOTTOM_UP;
    for (uint32_t j = 0; j < p.height; ++j) {
        // A request that is not bottom-up is flipped: at height 3, its row 0 becomes plane row 2
        // and row 1 stays in place.
        const uint32_t r = bottomUp ? j : p.height - 1 - j;
        for (uint32_t x = 0; x < p.width; ++x)
            for (uint32_t c = 0; c < p.channels; ++c)
                p.at(c, r, x) = all[(size_t{j} * p.width + x) * p.channels + c];
    }
    return p;
}

}  // namespace samplecalls
