// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "pnm_row_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "big_endian_samples.h"
#include "system_files.h"

namespace {

constexpr size_t BLOCK_BYTES = size_t{1} << 20;
// Up to this many bytes of pixels the file is mapped once, whole: the save
// passes over the rows once per channel, and mapping a block again for each
// pass cost more than the rest of the conversion. The mapped pages are the
// system's file cache, but they count in the resident set, so a larger file
// is read a block at a time.
constexpr uint64_t WHOLE_MAPPING_BYTES = uint64_t{64} << 20;

}  // namespace

uint32_t pnmScaleSample(uint32_t v, uint32_t maxval, uint32_t top) {
    if (v >= maxval) return top;
    // At most 65534 × 65535 + 32767, which 32 bits hold.
    return (v * top + maxval / 2) / maxval;
}

void pnmStoreSample(uint8_t* row, size_t k, uint32_t bytesPerSample, uint32_t value) {
    if (bytesPerSample == 1) {
        row[k] = static_cast<uint8_t>(value);
        return;
    }
    const auto s = static_cast<uint16_t>(value);
    std::memcpy(row + 2 * k, &s, 2);
}

void pnmScaleRow(const uint8_t* raw, const PnmHeader& header, uint8_t* out) {
    const auto n = static_cast<size_t>(header.width) * static_cast<size_t>(header.depth);
    const uint32_t maxval = header.maxval;
    if (header.bytesPerSample() == 1) {
        for (size_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(pnmScaleSample(raw[k], maxval, 255));
        return;
    }
    // Most significant byte first in the file, the machine's order in the row.
    if (maxval == 65535) {
        swapBigEndianSamples(raw, out, n);
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        const uint32_t v = (uint32_t{raw[2 * k]} << 8) | raw[2 * k + 1];
        pnmStoreSample(out, k, 2, pnmScaleSample(v, maxval, 65535));
    }
}

PnmRowSource::PnmRowSource(int fd, const PnmHeader& header)
    : PnmImageSource(header), fd_(fd), rowBytes_(static_cast<size_t>(header.rowBytes())) {
    rowsPerBlock_ = static_cast<int32_t>(
        std::clamp<size_t>(BLOCK_BYTES / std::max<size_t>(rowBytes_, 1), 1,
                           static_cast<size_t>(header.height)));
    mapWhole_ = uint64_t{rowBytes_} * static_cast<uint64_t>(header.height) <= WHOLE_MAPPING_BYTES;
    direct_ = header.direct();
    if (!direct_) scaled_.reset(new uint8_t[rowBytes_]);
}

PnmRowSource::~PnmRowSource() { fileViewUnmap(&view_); }

bool PnmRowSource::fill(int32_t first) {
    rowsHeld_ = 0;  // nothing is held until this block is
    if (mapWhole_) {
        mapWhole_ = false;  // tried once: a file that cannot be mapped is read
        if (fileViewMap(fd_, header_.dataOffset, rowBytes_ * static_cast<size_t>(header_.height), &view_)) {
            held_ = view_.data;
            firstRow_ = 0;
            rowsHeld_ = header_.height;
            return true;
        }
    }
    const int32_t rows = std::min(rowsPerBlock_, header_.height - first);
    const size_t want = rowBytes_ * static_cast<size_t>(rows);
    if (!block_) block_.reset(new uint8_t[rowBytes_ * static_cast<size_t>(rowsPerBlock_)]);
    held_ = block_.get();
    const uint64_t offset = header_.dataOffset + uint64_t(first) * rowBytes_;
    size_t got = 0;
    while (got < want) {
        const int64_t n = readAt(fd_, block_.get() + got, want - got, offset + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure_ = n == 0 ? "file is truncated" : std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    firstRow_ = first;
    rowsHeld_ = rows;
    return true;
}

const uint8_t* PnmRowSource::row(int32_t index) {
    if (index < 0 || index >= header_.height || !failure_.empty()) return nullptr;
    if (index < firstRow_ || index >= firstRow_ + rowsHeld_) {
        if (!fill(index)) return nullptr;
    }
    const uint8_t* raw = held_ + rowBytes_ * static_cast<size_t>(index - firstRow_);
    if (!direct_) {
        pnmScaleRow(raw, header_, scaled_.get());
        raw = scaled_.get();
    }
    // Asked after the row before was used and this one scaled, so that a
    // cut is caught a row after it was met.
    if (fileViewCut(view_)) {
        failure_ = "file is truncated";
        return nullptr;
    }
    return raw;
}

std::string PnmRowSource::failureAfterUse() {
    if (failure_.empty() && fileViewCut(view_)) failure_ = "file is truncated";
    // A file cut within its last page faults nowhere: that page reads as
    // zeros past the new end. The file's size tells.
    FileFacts facts;
    const uint64_t end = header_.dataOffset + uint64_t{rowBytes_} * static_cast<uint64_t>(header_.height);
    if (failure_.empty() && factsOfDescriptor(fd_, &facts) && facts.regular && facts.size < end) {
        failure_ = "file is truncated";
    }
    return failure_;
}
