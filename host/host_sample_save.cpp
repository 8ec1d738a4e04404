// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "host_sample_save.h"

#include <memory>
#include <new>

#include "host_bitmap.h"
#include "host_save_common.h"

namespace {

// The row source's state for one save, behind its context.
struct SampleSource {
    HostRowSource* source;
    HostPixelLayout out;
    bool convert;
    std::unique_ptr<uint8_t[]> row;  // one converted row, when converting
};

// The pointer handed out leads either into the source's own row or into the one shared buffer,
// which the next converted row overwrites, so it holds only until the next call.
FltStatus handOutRow(uint64_t sourceContext, int32_t rowIndex, const void** row) {
    auto* s = reinterpret_cast<SampleSource*>(sourceContext);
    const uint8_t* src = nullptr;
    if (const FltStatus status = hostSourceRow(s->source, rowIndex, &src); status != FLT_OK) return status;
    if (!s->convert) {
        *row = src;
        return FLT_OK;
    }
    if (!hostConvertSamples(src, s->source->layout(), s->row.get(), s->out, s->source->width())) {
        return HOST_STATUS_BAD_DEPTH;
    }
    *row = s->row.get();
    return FLT_OK;
}

}  // namespace

FltStatus hostSaveSamples(FltSaveSamplesEntry save, const std::u16string& fileName, HostRowSource* source,
                          const HostPixelLayout& out, int32_t format) {
    if (!hostLayoutValid(out) || !hostLayoutValid(source->layout())) return HOST_STATUS_BAD_DEPTH;
    // The layouts are compared once for the whole save; when they match, row stays null and
    // handOutRow never touches it.
    SampleSource state{source, out, !(source->layout() == out), nullptr};
    if (state.convert) {
        // At least one byte, so that an empty row still has a buffer.
        state.row.reset(new (std::nothrow) uint8_t[hostLayoutRowBytes(out, source->width()) + 1]);
        if (!state.row) return HOST_STATUS_NO_MEMORY;
    }
    FltSampleSaveRequest request{};
    request.recordSize = sizeof request;
    request.fileName = fileName.c_str();
    request.format = format;
    request.width = source->width();
    request.height = source->height();
    // The request describes rows as handOutRow delivers them, so channels and sample size come
    // from out, not from the source.
    request.channels = out.channels;
    request.bytesPerSample = out.bytesPerSample;
    // Row indices reach the source unchanged, so the filter must be told which end row 0 is at.
    request.orientation = source->bottomUp() ? FLT_ORIENT_BOTTOM_UP : HOST_ORIENT_TOP_DOWN;
    request.getRow = &handOutRow;
    // state lives in this stack frame, so the context is good only while hostRunSave runs.
    request.sourceContext = reinterpret_cast<uint64_t>(&state);
    return hostRunSave(save, &request);
}
