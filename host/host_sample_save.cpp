#include "host_sample_save.h"

#include <memory>
#include <new>

#include "file_services.h"
#include "host_bitmap.h"
#include "host_status.h"

namespace {

// The row source's state for one save, behind its context.
struct SampleSource {
    HostRowSource* source;
    HostPixelLayout out;
    bool convert;
    std::unique_ptr<uint8_t[]> row;  // one converted row, when converting
};

FltStatus handOutRow(uint64_t sourceContext, int32_t rowIndex, const void** row) {
    auto* s = reinterpret_cast<SampleSource*>(sourceContext);
    if (rowIndex < 0 || rowIndex >= s->source->height()) return HOST_STATUS_SOURCE_FAILED;
    const uint8_t* src = nullptr;
    try {
        src = s->source->row(rowIndex);
    } catch (...) {
        src = nullptr;
    }
    if (src == nullptr) return HOST_STATUS_SOURCE_FAILED;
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
    request.channels = out.channels;
    request.bytesPerSample = out.bytesPerSample;
    request.orientation = source->bottomUp() ? FLT_ORIENT_BOTTOM_UP : HOST_ORIENT_TOP_DOWN;
    request.getRow = &handOutRow;
    request.sourceContext = reinterpret_cast<uint64_t>(&state);
    // The filter closes the file last; bytes the kernel gathered and could
    // not pass on then would otherwise leave a short file behind a success.
    const uint64_t lostBefore = hostFileWritesLostAtClose();
    const FltStatus status = save(&request);
    if (status == FLT_OK && hostFileWritesLostAtClose() != lostBefore) return FLT_WRITE_FAILED;
    return status;
}
