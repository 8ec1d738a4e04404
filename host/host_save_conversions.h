// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The host's save conversions: the prepare, getRow and finish callbacks through
// which the filter pulls each row of the image being saved, converted to the
// output's 8, 24 or 32 bits per pixel (see host_pixel_conversion.h for how
// channels are added or taken away).
//
// Rows come from a HostRowSource: a HostBitmap, or anything that can hand out
// a row by its index, such as a reader that serves rows straight from a PAM or
// PPM file, so that such a file becomes an SGI file without a whole bitmap in
// memory. The filter asks for every row once per output channel, rows in
// ascending order each time, so a source that reads ahead sequentially serves
// it well.
#pragma once

#include <cstdint>
#include <string>

#include "flt_entry_points.h"
#include "host_bitmap.h"

class HostRowSource {
public:
    virtual ~HostRowSource() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual int32_t channels() const = 0;        // 1 to 4 (the 8-bit save takes 1, 3 or 4)
    virtual int32_t bytesPerSample() const = 0;  // 1, or 2 (the 8-bit save takes 1)
    HostPixelLayout layout() const { return {channels(), bytesPerSample()}; }
    // Whether row 0 is the bottom row of the picture (else the top row).
    virtual bool bottomUp() const = 0;
    // Row `index` (0 to height - 1) in the source's own order, width ×
    // channels samples, valid until the next call; null on failure.
    virtual const uint8_t* row(int32_t index) = 0;
    // Why the last row() failed, when the source can say more than that the
    // file is truncated or cannot be read; empty otherwise.
    virtual std::string errorText() const { return {}; }
    // Asked once every row has been used: why a row already handed out was
    // not whole after all (its file cut short while it was read), or empty.
    virtual std::string failureAfterUse() { return {}; }
};

// Rows of a HostBitmap, in its own order.
class HostBitmapRowSource : public HostRowSource {
public:
    explicit HostBitmapRowSource(const HostBitmap& bitmap) : bitmap_(bitmap) {}
    int32_t width() const override { return bitmap_.width; }
    int32_t height() const override { return bitmap_.height; }
    int32_t channels() const override { return bitmap_.channels; }
    int32_t bytesPerSample() const override { return bitmap_.bytesPerSample; }
    bool bottomUp() const override { return bitmap_.bottomUp; }
    const uint8_t* row(int32_t index) override { return bitmap_.row(index); }

private:
    const HostBitmap& bitmap_;
};

// The three conversion callbacks. conversionParam1 is the address of the
// HostRowSource; the conversion handle is the host's state for the save.
FltStatus hostSavePrepare(FltBitmapDesc* bitmap, uint64_t* conversionHandle,
                          int32_t outBitsPerPixel, int32_t* workingValue, uint8_t** rowBuffer,
                          int32_t rowCount, uint64_t param1, uint64_t param2,
                          uint64_t* auxiliary);
FltStatus hostSaveGetRow(FltBitmapDesc* bitmap, uint64_t conversionHandle, uint8_t* rowBuffer,
                         int32_t rowIndex, int32_t rowCount, int32_t workingValue,
                         uint64_t param1, uint64_t param2, uint64_t auxiliary);
int32_t hostSaveFinish(FltBitmapDesc* bitmap, uint64_t* conversionHandle, int32_t* workingValue,
                       uint8_t** rowBuffer, uint64_t* auxiliary);

// Saves the rows of `source` as the SGI file `fileName` (UTF-16) through the
// module's save entry, at outBitsPerPixel (8, 24 or 32) and in `format`
// (FLT_FORMAT_SGI or FLT_FORMAT_SGI_RLE). Returns the save's status, or
// FLT_WRITE_FAILED for a save that succeeded but whose last gathered bytes did
// not reach the file when it was closed.
FltStatus hostSave(FltSaveEntry save, const std::u16string& fileName, HostRowSource* source,
                   int32_t outBitsPerPixel, int32_t format);
