// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_pixbuf_decode.h"

#include <cstring>

#include "host_row_sink.h"
#include "host_status.h"
#include "kernel_services.h"
#include "pixbuf_errors.h"
#include "pixbuf_limit.h"
#include "sgi_format.h"
#include "sgi_header_fields.h"

namespace {

// Each row into its place in the pixbuf, top row first.
class PixbufRowWriter : public HostRowWriter {
public:
    // rowBytes_ counts the pixbuf's channels, not the file's, because rows arrive already
    // converted to the pixbuf's layout.
    PixbufRowWriter(GdkPixbuf* pixbuf, const SgiPixbufImage& image)
        : pixels_(gdk_pixbuf_get_pixels(pixbuf)),
          rowstride_(static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf))),
          rowBytes_(static_cast<size_t>(image.width) * static_cast<size_t>(image.pixbufChannels())),
          height_(image.height) {}

    bool writeRow(const uint8_t* pixels) override {
        // A row too many is refused here, or it would be copied past the end of the pixels.
        if (next_ >= height_) return false;
        // Copies the pixels without the padding, since gdk-pixbuf does not promise that the last
        // row has any.
        std::memcpy(pixels_ + rowstride_ * static_cast<size_t>(next_), pixels, rowBytes_);
        ++next_;
        return true;
    }

private:
    guchar* pixels_;
    size_t rowstride_;
    size_t rowBytes_;
    int32_t height_;
    // The rows written so far, and so the place of the next one: rows carry no index and have to
    // come in order from the top.
    int32_t next_ = 0;
};

}  // namespace

bool sgiPixbufDescribe(const FilterModule& module, const std::u16string& kernelName, SgiPixbufImage* image,
                       GError** error) {
    const FltFileHandle file = kernelOpen(kernelName.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    if (file == FLT_NO_FILE) {
        pixbufSetLoadError(error, FLT_OPEN_FAILED, nullptr, 0);
        return false;
    }
    uint8_t header[SGI_HEADER_SIZE] = {};
    // Read here for the image name and for error messages. A short read is no failure in itself:
    // the module's query decides, and an incomplete header is only kept out of the message.
    const bool whole = kernelRead(file, header, SGI_HEADER_SIZE) == static_cast<int32_t>(SGI_HEADER_SIZE);
    FltSampleImage described{};
    FltSampleInfoRequest request{sizeof(FltSampleInfoRequest), file, &described};
    const FltStatus status = module.infoSamples(&request);
    // Closed before the status is looked at, so that no return below leaves the handle open.
    kernelClose(file);
    if (status != FLT_OK) {
        pixbufSetLoadError(error, status, whole ? header : nullptr, 0);
        return false;
    }
    if (described.channels < 1 || described.channels > 4) {
        pixbufSetLoadError(error, FLT_BAD_CHANNELS, header, described.channels);
        return false;
    }
    // Later steps rely on this: sgiPixbufBytes() subtracts one from the height, and both sizes are
    // cast to unsigned.
    if (described.width <= 0 || described.height <= 0) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                       "empty image (" + std::to_string(described.width) + " x " +
                           std::to_string(described.height) + ")");
        return false;
    }
    // Filled only after every check, so a failure leaves *image as it was.
    image->width = described.width;
    image->height = described.height;
    image->channels = described.channels;
    image->bytesPerSample = described.bytesPerSample;
    image->format = described.format;
    const std::string name = sgiHeaderFields(header).imageName.substr(0, SGI_IMAGENAME_SIZE - 1);
    // Header bytes may be in any encoding, while the option text should be UTF-8. Each invalid
    // byte becomes U+FFFD, which takes three bytes, so the result can be longer than the field.
    gchar* valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
    image->name = valid;
    g_free(valid);
    return true;
}

bool sgiPixbufFileHolds(const SgiPixbufImage& image, uint64_t fileSize, GError** error) {
    const uint8_t storage = image.format == FLT_FORMAT_SGI_RLE ? SGI_STORAGE_RLE : SGI_STORAGE_VERBATIM;
    const uint64_t least = sgiMinimumFileBytes(storage, static_cast<uint64_t>(image.width),
                                               static_cast<uint64_t>(image.height),
                                               static_cast<uint64_t>(image.channels),
                                               static_cast<uint64_t>(image.bytesPerSample));
    // Only a lower bound: a file that passes can still be damaged, which the decoding then
    // reports.
    if (fileSize >= least) return true;
    pixbufSetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "file is truncated");
    return false;
}

uint64_t sgiPixbufBytes(const SgiPixbufImage& image) {
    const gint rowstride =
        gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, image.alpha(), 8, image.width, image.height);
    // gdk-pixbuf gives a negative stride when the size overflows; the largest value then exceeds
    // any limit, and sgiPixbufFits() words it as "more".
    if (rowstride <= 0) return UINT64_MAX;
    // The last row counts without its padding: 5 x 2 RGB with a stride of 16 is 16 + 15 = 31
    // bytes.
    return static_cast<uint64_t>(rowstride) * static_cast<uint64_t>(image.height - 1) +
           static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.pixbufChannels());
}

bool sgiPixbufFits(const SgiPixbufImage& image, uint64_t limit, GError** error) {
    const uint64_t bytes = sgiPixbufBytes(image);
    if (bytes <= limit) return true;
    pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                   "the image needs " +
                       (bytes == UINT64_MAX ? std::string("more") : std::to_string(bytes)) +
                       " bytes in memory, more than the limit of " + std::to_string(limit) + " (" +
                       PIXBUF_LIMIT_VARIABLE + ")");
    return false;
}

GdkPixbuf* sgiPixbufLoad(const FilterModule& module, const std::u16string& kernelName,
                         const SgiPixbufImage& image, GError** error) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, image.alpha(), 8, image.width, image.height);
    if (pixbuf == nullptr) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                       "out of memory for a pixbuf of " + std::to_string(sgiPixbufBytes(image)) + " bytes");
        return nullptr;
    }
    PixbufRowWriter writer(pixbuf, image);
    // The first pair is the layout in the file, the second the one the writer takes, with one byte
    // per sample whatever the file has.
    HostLoadTarget target = hostWriterTarget(image.width, image.height, {image.channels, image.bytesPerSample},
                                             &writer, {image.pixbufChannels(), 1});
    const FltStatus status = hostLoadSamples(module.loadSamples, kernelName, &target);
    if (status != FLT_OK) {
        // Rows decoded before the failure go with the pixbuf, so a caller gets a whole image or
        // none.
        g_object_unref(pixbuf);
        pixbufSetLoadError(error, status, nullptr, image.channels);
        return nullptr;
    }
    if (!image.name.empty()) gdk_pixbuf_set_option(pixbuf, "name", image.name.c_str());
    return pixbuf;
}
