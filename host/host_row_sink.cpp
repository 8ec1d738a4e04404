#include "host_row_sink.h"

#include <cstring>
#include <new>

#include "host_pixel_conversion.h"
#include "host_status.h"

namespace {

FltStatus fail(HostLoadTarget* t, FltStatus status) {
    t->failure = status;
    return status;
}

}  // namespace

FltStatus hostRowSink(uint64_t sinkContext, FltBitmapDesc* bitmap, const uint8_t* row,
                      int32_t /*flags*/, int32_t rowIndex, int32_t rowCount,
                      uint64_t /*sinkUserValue*/) {
    auto* t = reinterpret_cast<HostLoadTarget*>(sinkContext);
    // The description has been rewritten from the header the load read; if it
    // is not the file the information query saw, the rows do not fit.
    // Rows come top first down to row 0, after which nextRow is -1 and no
    // index is taken.
    if (bitmap->width != t->width || bitmap->height != t->height ||
        bitmap->bitsPerPixel != 8 * t->channels || rowCount != 1 || t->nextRow < 0 ||
        rowIndex != t->nextRow) {
        return fail(t, HOST_STATUS_IMAGE_CHANGED);
    }
    t->nextRow = rowIndex - 1;
    const auto width = static_cast<size_t>(t->width);

    if (t->bitmap != nullptr) {
        HostBitmap& b = *t->bitmap;
        uint8_t* dst = b.row(b.storageRowFromBottom(rowIndex));
        if (b.channels == t->channels) {
            std::memcpy(dst, row, width * static_cast<size_t>(b.channels));
        } else if (!hostConvertPixels(row, t->channels, dst, b.channels, t->width)) {
            return fail(t, HOST_STATUS_BAD_DEPTH);
        }
        return FLT_OK;
    }

    const uint8_t* out = row;
    if (t->writerChannels != t->channels) {
        // Nothing may throw through the filter: allocation failures become a status.
        try {
            t->converted.resize(width * static_cast<size_t>(t->writerChannels));
        } catch (const std::bad_alloc&) {
            return fail(t, HOST_STATUS_NO_MEMORY);
        }
        if (!hostConvertPixels(row, t->channels, t->converted.data(), t->writerChannels,
                               t->width)) {
            return fail(t, HOST_STATUS_BAD_DEPTH);
        }
        out = t->converted.data();
    }
    bool written = false;
    try {
        written = t->writer->writeRow(out);
    } catch (...) {
        written = false;
    }
    return written ? FLT_OK : fail(t, HOST_STATUS_OUTPUT_FAILED);
}

FltStatus hostLoad(FltLoadEntry load, const std::u16string& fileName, HostLoadTarget* target) {
    if (target->bitmap != nullptr &&
        (target->bitmap->width != target->width || target->bitmap->height != target->height)) {
        return HOST_STATUS_BAD_DEPTH;
    }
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
    target->nextRow = target->height - 1;
    target->failure = FLT_OK;
    const FltStatus status = load(&request);
    // A load that stopped early but still said FLT_OK would leave rows unfilled.
    if (status == FLT_OK && target->nextRow != -1) return HOST_STATUS_IMAGE_CHANGED;
    return status;
}
