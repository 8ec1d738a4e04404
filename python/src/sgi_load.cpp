// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_load.h"

#include <cerrno>
#include <cstring>

#include "host_failure.h"
#include "host_row_sink.h"
#include "host_sample_conversion.h"
#include "host_status.h"
#include "kernel_services.h"
#include "sgi_file.h"
#include "sgi_format.h"
#include "sgi_header_fields.h"
#include "sgi_stream_spool.h"
#include "tool_error.h"

namespace {

// Rows in arrival order, top row first, each right after the one before;
// no more than the image has.
class ContiguousRows : public HostRowWriter {
public:
    ContiguousRows(uint8_t* pixels, size_t rowBytes, int32_t rows)
        : next_(pixels), rowBytes_(rowBytes), left_(rows) {}
    bool writeRow(const uint8_t* pixels) override {
        if (left_ == 0) return false;
        std::memcpy(next_, pixels, rowBytes_);
        next_ += rowBytes_;
        --left_;
        return true;
    }
    std::string errorText() const override { return "more rows than the image has"; }
    bool complete() const { return left_ == 0; }

private:
    uint8_t* next_;
    size_t rowBytes_;
    int32_t left_;
};

// The 512 header bytes, through the kernel's open by the input's name (a
// file's or a memory file's).
bool readHeader(const InputFile& input, uint8_t* header) {
    const FltFileHandle file = kernelOpen(input.kernelName.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    if (file == FLT_NO_FILE) return false;
    const bool read = kernelRead(file, header, SGI_HEADER_SIZE) == static_cast<int32_t>(SGI_HEADER_SIZE);
    kernelClose(file);
    return read;
}

}  // namespace

std::unique_ptr<OpenedInput> openSgiPath(const std::string& path) {
    try {
        return std::make_unique<OpenedInput>(path);
    } catch (const ToolError& e) {
        const int error = pathError(path, errno);
        throw HostFailure(FLT_OPEN_FAILED, messageWithoutName(e, path), error);
    }
}

InputFile sgiPathInput(OpenedInput& opened) {
    try {
        // A stream is held as far as a load reads it and no further (so
        // /dev/zero costs a header), within the tool's default bound.
        return sgiInputForKernel(opened, SgiReach::Rows, SGI_PACKAGE_MAX_SPOOL);
    } catch (const ToolError& e) {
        const int error = errno;
        throw HostFailure(FLT_OPEN_FAILED, messageWithoutName(e, opened.name()), error);
    }
}

SgiImageShape describeSgiInput(const FilterModule& module, const InputFile& input) {
    const SgiQuery q = sgiQueryInput(module, input);
    if (q.status != FLT_OK) {
        const int error = errno;
        std::string message = q.message;
        // Which field the filter refused, as `info` says it.
        uint8_t header[SGI_HEADER_SIZE];
        if (q.status == FLT_BAD_HEADER && readHeader(input, header)) {
            const std::string why = sgiHeaderRefusal(header);
            if (!why.empty()) message += ": " + why;
        }
        throw HostFailure(q.status, message, q.status == FLT_OPEN_FAILED ? error : 0);
    }
    const SgiDescription& d = q.description;
    if (d.channels < 1 || d.channels > 4) {
        throw HostFailure(FLT_BAD_CHANNELS, inputStatusMessage(FLT_BAD_CHANNELS, d.sampleBitsPerPixel, d.channels));
    }
    // Said from the header and the size, before anything is sized from it.
    if (d.fileSize < sgiMinimumFileSize(d)) throw HostFailure(FLT_READ_FAILED, "file is truncated");
    return SgiImageShape{d.width, d.height, d.channels, d.bytesPerSample};
}

void loadSgiInput(const FilterModule& module, const InputFile& input, const SgiImageShape& shape,
                  int32_t outBytesPerSample, uint8_t* pixels) {
    // An empty image has no rows to deliver.
    if (shape.width == 0 || shape.height == 0) return;
    const HostPixelLayout out{shape.channels, outBytesPerSample};
    ContiguousRows rows(pixels, hostLayoutRowBytes(out, shape.width), shape.height);
    HostLoadTarget target =
        hostWriterTarget(shape.width, shape.height, {shape.channels, shape.bytesPerSample}, &rows, out);
    const FltStatus status = hostLoadSamples(module.loadSamples, input.kernelName, &target);
    if (status != FLT_OK) {
        throw HostFailure(status, inputStatusMessage(status, 8 * shape.bytesPerSample * shape.channels,
                                                     shape.channels));
    }
    // Every sample of the caller's memory is written, or the load fails.
    if (!rows.complete()) {
        throw HostFailure(HOST_STATUS_IMAGE_CHANGED, inputStatusMessage(HOST_STATUS_IMAGE_CHANGED, 0));
    }
}
