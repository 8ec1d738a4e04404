// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_file.h"

#include <cerrno>
#include <cstring>

#include "file_names.h"
#include "kernel_services.h"
#include "sgi_format.h"
#include "host_status.h"

namespace {

// Stops at the first zero or after max units, whichever comes first, so a field filled to its end
// without a zero is not read past.
std::string narrow(const FltChar* s, size_t max) {
    std::u16string wide;
    for (size_t i = 0; i < max && s[i] != 0; ++i) wide.push_back(s[i]);
    return fileNameToUtf8(wide.c_str());
}

}  // namespace

SgiQuery sgiQueryInput(const FilterModule& module, const InputFile& input) {
    SgiQuery q;
    q.description.fileSize = input.size;
    // One handle serves both queries; it is closed before their status is looked at, so a refusal
    // leaves no handle open.
    const FltFileHandle file =
        kernelOpen(input.kernelName.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    if (file == FLT_NO_FILE) {
        q.status = FLT_OPEN_FAILED;
        q.message = std::string("cannot open: ") + std::strerror(errno);
        return q;
    }
    FltImageInfo info{};
    FltInfoRequest request{};
    request.file = file;
    request.info = &info;
    q.status = module.info(&request);
    // The same header again, through the extension (it seeks to 0 itself).
    FltSampleImage image{};
    // The samples query runs only once the first has accepted the header, so q.status keeps the
    // first refusal.
    if (q.status == FLT_OK) {
        FltSampleInfoRequest samples{sizeof(FltSampleInfoRequest), file, &image};
        q.status = module.infoSamples(&samples);
    }
    kernelClose(file);
    // On a refusal the description carries the file size alone; its other fields keep their
    // defaults.
    if (q.status != FLT_OK) {
        q.message = inputStatusMessage(q.status, 0);
        return q;
    }
    SgiDescription& d = q.description;
    d.format = info.format;
    d.width = info.width;
    d.height = info.height;
    d.bitsPerPixel = info.bitsPerPixel;
    d.byteSize = info.byteSize;
    d.compression = narrow(info.compression, 20);
    d.orientation = info.orientation;
    d.colourOrder = info.colourOrder;
    d.channels = image.channels;
    d.bytesPerSample = image.bytesPerSample;
    d.sampleBitsPerPixel = image.bitsPerPixel;
    d.pixelMin = image.pixelMin;
    d.pixelMax = image.pixelMax;
    d.sampleBytes = image.imageBytes;
    return q;
}

uint64_t sgiMinimumFileSize(const SgiDescription& d) {
    // Any format but FLT_FORMAT_SGI_RLE is sized as uncompressed. For 100 × 50 pixels, 3 channels
    // and 2 bytes a sample, that is 512 + 30000 = 30512 bytes; run-length needs 512 and two tables
    // of 150 four-byte entries, 1712 bytes.
    const uint8_t storage = d.format == FLT_FORMAT_SGI_RLE ? SGI_STORAGE_RLE : SGI_STORAGE_VERBATIM;
    return sgiMinimumFileBytes(storage, static_cast<uint64_t>(d.width),
                               static_cast<uint64_t>(d.height), static_cast<uint64_t>(d.channels),
                               static_cast<uint64_t>(d.bytesPerSample));
}
