// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Rows of a binary PNM file served straight from the file, for saving without
// a bitmap: the save's passes over the image (one per output channel, rows in
// ascending order) read the file's pages where they lie, with no copy. Pixels
// of up to 64 MiB are mapped once for every pass; a larger file is read in
// blocks of about a mebibyte, so that the resident set stays at one block
// whatever the image's size (reading a block was as fast as mapping it
// again on every pass). Where a file cannot be mapped, it is read too.
//
// A file cut short while it is read is refused as truncated, never a crash:
// a read comes back short; a mapped page that is gone reads as zeros and
// marks the view (file_view.h), which is asked before each row is handed
// out and once more, with the file's size, after the last (failureAfterUse).
//
// Samples keep their size: one byte up to MAXVAL 255, two bytes (in the
// machine's order) above it. A MAXVAL other than 255 or 65535 is scaled
// exactly to the full range of that size, round(v × 255 / MAXVAL) or
// round(v × 65535 / MAXVAL); samples above MAXVAL count as MAXVAL. Grey with
// alpha stays two channels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file_view.h"
#include "host_save_conversions.h"
#include "pnm_format.h"
#include "pnm_image_source.h"

// A sample of MAXVAL `maxval` on the full range of its size, 0 to `top`
// (255 or 65535): round(v × top / maxval), `top` from MAXVAL up.
uint32_t pnmScaleSample(uint32_t v, uint32_t maxval, uint32_t top);
// The full range of a header's samples: 255 up to MAXVAL 255, 65535 above.
inline uint32_t pnmSampleTop(const PnmHeader& header) { return header.bytesPerSample() == 2 ? 65535 : 255; }
// Stores sample k of a row of one- or two-byte samples (the machine's order).
void pnmStoreSample(uint8_t* row, size_t k, uint32_t bytesPerSample, uint32_t value);
// One row of a binary PNM file of whole-byte samples (not PBM) as the tool's
// bitmaps hold it: at its own size, scaled to its full range, two-byte
// samples in the machine's order, into `out` of width × depth × bytes per
// sample bytes.
void pnmScaleRow(const uint8_t* raw, const PnmHeader& header, uint8_t* out);

class PnmRowSource : public PnmImageSource {
public:
    // fd stays open and owned by the caller for the source's lifetime.
    PnmRowSource(int fd, const PnmHeader& header);
    const uint8_t* row(int32_t index) override;
    std::string errorText() const override { return failure_; }
    std::string failureAfterUse() override;

    ~PnmRowSource() override;
    PnmRowSource(const PnmRowSource&) = delete;
    PnmRowSource& operator=(const PnmRowSource&) = delete;

private:
    bool fill(int32_t first);

    int fd_;
    size_t rowBytes_;
    int32_t rowsPerBlock_;   // rows read at once
    int32_t firstRow_ = -1;  // first row held
    int32_t rowsHeld_ = 0;
    const uint8_t* held_ = nullptr;  // the first row held: in the view or in block_
    FileView view_;
    bool mapWhole_;  // the pixels are to be mapped, once, whole
    std::unique_ptr<uint8_t[]> block_;
    std::unique_ptr<uint8_t[]> scaled_;
    bool direct_;  // rows can be handed out from the block as they are
    std::string failure_;
};
