// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "pnm_stream_spool.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "big_endian_samples.h"
#include "pnm_row_source.h"
#include "pnm_stream_row_source.h"
#include "system_files.h"
#include "tool_error.h"

namespace {

// rows × rowBytes, or UINT64_MAX where that passes 64 bits (sizes a header
// may claim), which no limit admits.
uint64_t rasterBytes(uint64_t rowBytes, uint64_t rows) {
    return rowBytes != 0 && rows > UINT64_MAX / rowBytes ? UINT64_MAX : rowBytes * rows;
}

}  // namespace

PnmHeader pnmHoldStream(OpenedInput& in, const PnmHeader& header, uint64_t maxSpool) {
    PnmHeader held = header;
    held.dataOffset = 0;
    if (!header.plain) {
        const uint64_t bytes = rasterBytes(header.rowBytes(), static_cast<uint64_t>(header.height));
        if (in.spool(bytes, maxSpool) < bytes) throw fileError(in.name(), "file is truncated");
        return held;
    }
    // The samples decoded, at their own size and scaled to its full range,
    // and held in the file's order (most significant byte first) under the
    // MAXVAL of that range, so that they read back unchanged.
    held.plain = false;
    held.bitmap = false;
    held.maxval = pnmSampleTop(header);
    const uint64_t rowBytes = held.rowBytes();
    const int spool = in.spoolToFill(rasterBytes(rowBytes, static_cast<uint64_t>(header.height)), maxSpool);
    PnmStreamRowSource source(in.stream(), header);
    std::vector<uint8_t> fileOrder(static_cast<size_t>(rowBytes));
    for (int32_t y = 0; y < header.height; ++y) {
        const uint8_t* row = source.row(y);
        if (row == nullptr) {
            const std::string why = source.errorText();
            throw fileError(in.name(), why.empty() ? "file is truncated" : why);
        }
        if (held.bytesPerSample() == 2) {
            swapBigEndianSamples(row, fileOrder.data(), fileOrder.size() / 2);
            row = fileOrder.data();
        }
        if (!writeAll(spool, row, fileOrder.size())) {
            throw fileError(in.name(), std::string("cannot hold the input in a temporary file: ") +
                                           std::strerror(errno));
        }
    }
    return held;
}
