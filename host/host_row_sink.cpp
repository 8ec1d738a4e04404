// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "host_row_sink.h"

#include <cstring>
#include <new>

#include "host_sample_conversion.h"
#include "host_status.h"

namespace {

FltStatus fail(HostLoadTarget* t, FltStatus status) {
    t->failure = status;
    return status;
}

// Row `rowIndex`, in the target's layout, into the bitmap or the writer.
// Rows come top first down to row 0, after which nextRow is -1 and no index
// is taken.
FltStatus deliverRow(HostLoadTarget* t, const uint8_t* row, int32_t rowIndex) {
    if (t->nextRow < 0 || rowIndex != t->nextRow) return fail(t, HOST_STATUS_IMAGE_CHANGED);
    t->nextRow = rowIndex - 1;
    const HostPixelLayout from{t->channels, t->bytesPerSample};

    if (t->bitmap != nullptr) {
        HostBitmap& b = *t->bitmap;
        uint8_t* dst = b.row(b.storageRowFromBottom(rowIndex));
        if (!hostConvertSamples(row, from, dst, b.layout(), t->width)) return fail(t, HOST_STATUS_BAD_DEPTH);
        return FLT_OK;
    }

    const uint8_t* out = row;
    const HostPixelLayout to{t->writerChannels, t->writerBytesPerSample};
    if (!(to == from)) {
        if (!t->converted) {
            // At least one byte, so that an empty row still has a buffer.
            t->converted.reset(new (std::nothrow) uint8_t[hostLayoutRowBytes(to, t->width) + 1]);
            if (!t->converted) return fail(t, HOST_STATUS_NO_MEMORY);
        }
        if (!hostConvertSamples(row, from, t->converted.get(), to, t->width)) {
            return fail(t, HOST_STATUS_BAD_DEPTH);
        }
        out = t->converted.get();
    }
    // Nothing may throw through the filter: what the writer throws is a failure.
    bool written = false;
    try {
        written = t->writer->writeRow(out);
    } catch (...) {
        written = false;
    }
    return written ? FLT_OK : fail(t, HOST_STATUS_OUTPUT_FAILED);
}

// The load that hostLoad and hostLoadSamples share, of a request that names
// `target` as its sink's context.
template <typename Entry, typename Request>
FltStatus runLoad(Entry load, Request* request, HostLoadTarget* target) {
    if (target->bitmap != nullptr &&
        (target->bitmap->width != target->width || target->bitmap->height != target->height)) {
        return HOST_STATUS_BAD_DEPTH;
    }
    target->nextRow = target->height - 1;
    target->failure = FLT_OK;
    const FltStatus status = load(request);
    // A load that stopped early but still said FLT_OK would leave rows unfilled.
    if (status == FLT_OK && target->nextRow != -1) return HOST_STATUS_IMAGE_CHANGED;
    return status;
}

}  // namespace

FltStatus hostRowSink(uint64_t sinkContext, FltBitmapDesc* bitmap, const uint8_t* row,
                      int32_t /*flags*/, int32_t rowIndex, int32_t rowCount,
                      uint64_t /*sinkUserValue*/) {
    auto* t = reinterpret_cast<HostLoadTarget*>(sinkContext);
    // The description has been rewritten from the header the load read; if it
    // is not the file the information query saw, the rows do not fit.
    if (bitmap->width != t->width || bitmap->height != t->height ||
        bitmap->bitsPerPixel != 8 * t->channels || t->bytesPerSample != 1 || rowCount != 1) {
        return fail(t, HOST_STATUS_IMAGE_CHANGED);
    }
    return deliverRow(t, row, rowIndex);
}

FltStatus hostSampleRowSink(uint64_t sinkContext, const FltSampleImage* image, const void* row,
                            int32_t /*flags*/, int32_t rowIndex) {
    auto* t = reinterpret_cast<HostLoadTarget*>(sinkContext);
    if (image->width != t->width || image->height != t->height || image->channels != t->channels ||
        image->bytesPerSample != t->bytesPerSample) {
        return fail(t, HOST_STATUS_IMAGE_CHANGED);
    }
    return deliverRow(t, static_cast<const uint8_t*>(row), rowIndex);
}

FltStatus hostLoad(FltLoadEntry load, const std::u16string& fileName, HostLoadTarget* target) {
    FltBitmapDesc desc{};
    desc.width = target->width;
    desc.height = target->height;
    desc.bitsPerPixel = 8 * target->channels;
    desc.orientation = FLT_ORIENT_BOTTOM_UP;
    desc.byteSize = hostBitmapByteSize(target->width, target->height, target->channels);

    FltLoadRequest request{};
    request.fileName = fileName.c_str();
    request.bitmap = &desc;
    request.rowSink = &hostRowSink;
    request.sinkContext = reinterpret_cast<uint64_t>(target);
    request.sinkUserValue = 0;
    return runLoad(load, &request, target);
}

FltStatus hostLoadSamples(FltLoadSamplesEntry load, const std::u16string& fileName, HostLoadTarget* target) {
    FltSampleImage image{};
    FltSampleLoadRequest request{};
    request.recordSize = sizeof request;
    request.fileName = fileName.c_str();
    request.image = &image;
    request.rowSink = &hostSampleRowSink;
    request.sinkContext = reinterpret_cast<uint64_t>(target);
    return runLoad(load, &request, target);
}

HostLoadTarget hostWriterTarget(int32_t width, int32_t height, const HostPixelLayout& layout, HostRowWriter* writer,
                                const HostPixelLayout& writerLayout) {
    HostLoadTarget target;
    target.width = width;
    target.height = height;
    target.channels = layout.channels;
    target.bytesPerSample = layout.bytesPerSample;
    target.writer = writer;
    target.writerChannels = writerLayout.channels;
    target.writerBytesPerSample = writerLayout.bytesPerSample;
    return target;
}
