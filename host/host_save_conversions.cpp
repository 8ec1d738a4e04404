// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "host_save_conversions.h"

#include <memory>
#include <new>

#include "host_sample_conversion.h"
#include "host_save_common.h"

namespace {

// The host's state for one save, behind the conversion handle.
struct Conversion {
    // Not owned: hostSaveFinish deletes the Conversion and its row buffer but leaves the source to
    // the caller.
    HostRowSource* source;
    int32_t outChannels;
    std::unique_ptr<uint8_t[]> row;
};

}  // namespace

// Builds the state that hostSaveGetRow and hostSaveFinish reach through the handle. The handle and
// the row buffer are set only once both allocations have succeeded.
FltStatus hostSavePrepare(FltBitmapDesc* bitmap, uint64_t* conversionHandle,
                          int32_t outBitsPerPixel, int32_t* /*workingValue*/,
                          uint8_t** rowBuffer, int32_t /*rowCount*/, uint64_t param1,
                          uint64_t /*param2*/, uint64_t* /*auxiliary*/) {
    auto* source = reinterpret_cast<HostRowSource*>(param1);
    if (outBitsPerPixel != 8 && outBitsPerPixel != 24 && outBitsPerPixel != 32) {
        return HOST_STATUS_BAD_DEPTH;
    }
    // hostSaveGetRow converts bitmap->width pixels of each source row, so a wider bitmap would
    // read past the row's end.
    if (bitmap->width != source->width() || bitmap->height != source->height()) {
        return HOST_STATUS_SOURCE_FAILED;
    }
    // The output has one byte per channel: 24 bits give 3 channels, and a row 5 pixels wide gets 5
    // × 3 + 1 = 16 bytes.
    const int32_t outChannels = outBitsPerPixel / 8;
    auto* c = new (std::nothrow) Conversion{source, outChannels, nullptr};
    if (c == nullptr) return HOST_STATUS_NO_MEMORY;
    // At least one byte, so that an empty row still has a buffer to point at.
    const size_t bytes = static_cast<size_t>(bitmap->width > 0 ? bitmap->width : 0) *
                             static_cast<size_t>(outChannels) + 1;
    c->row.reset(new (std::nothrow) uint8_t[bytes]);
    if (!c->row) {
        // The handle does not hold c yet, so hostSaveFinish could not free it.
        delete c;
        return HOST_STATUS_NO_MEMORY;
    }
    *conversionHandle = reinterpret_cast<uint64_t>(c);
    *rowBuffer = c->row.get();
    return FLT_OK;
}

FltStatus hostSaveGetRow(FltBitmapDesc* bitmap, uint64_t conversionHandle, uint8_t* rowBuffer,
                         int32_t rowIndex, int32_t rowCount, int32_t /*workingValue*/,
                         uint64_t /*param1*/, uint64_t /*param2*/, uint64_t /*auxiliary*/) {
    auto* c = reinterpret_cast<Conversion*>(conversionHandle);
    HostRowSource* s = c->source;
    // The buffer made by hostSavePrepare has room for a single row.
    if (rowCount != 1) return HOST_STATUS_SOURCE_FAILED;
    const uint8_t* src = nullptr;
    if (const FltStatus status = hostSourceRow(s, rowIndex, &src); status != FLT_OK) return status;
    if (!hostConvertSamples(src, s->layout(), rowBuffer, HostPixelLayout{c->outChannels, 1}, bitmap->width)) {
        return HOST_STATUS_BAD_DEPTH;
    }
    return FLT_OK;
}

// Deleting a null pointer does nothing, so a handle of 0 is fine here. Both values are cleared
// because rowBuffer pointed into the state just freed.
int32_t hostSaveFinish(FltBitmapDesc* /*bitmap*/, uint64_t* conversionHandle,
                       int32_t* /*workingValue*/, uint8_t** rowBuffer, uint64_t* /*auxiliary*/) {
    // Called once on every exit, also after a prepare that set nothing up.
    delete reinterpret_cast<Conversion*>(*conversionHandle);
    *conversionHandle = 0;
    *rowBuffer = nullptr;
    return FLT_OK;
}

FltStatus hostSave(FltSaveEntry save, const std::u16string& fileName, HostRowSource* source,
                   int32_t outBitsPerPixel, int32_t format) {
    FltBitmapDesc desc{};
    desc.width = source->width();
    desc.height = source->height();
    // Depth of the source's pixels, while outBitsPerPixel below is the file's: an RGB source saved
    // as grey has 24 here and 8 there.
    desc.bitsPerPixel = 8 * source->channels();
    desc.orientation = source->bottomUp() ? FLT_ORIENT_BOTTOM_UP : HOST_ORIENT_TOP_DOWN;
    desc.byteSize = hostBitmapByteSize(desc.width, desc.height, source->channels());

    FltSaveRequest request{};
    request.fileName = fileName.c_str();
    request.bitmap = &desc;
    request.outBitsPerPixel = outBitsPerPixel;
    request.format = format;
    request.conversionValue = 0;
    // Comes back as param1 of hostSavePrepare, which keeps it in the Conversion; hostSaveGetRow
    // takes it from there and ignores its own param1.
    request.conversionParam1 = reinterpret_cast<uint64_t>(source);
    request.conversionParam2 = 0;
    request.prepare = &hostSavePrepare;
    request.getRow = &hostSaveGetRow;
    request.finish = &hostSaveFinish;
    return hostRunSave(save, &request);
}
