// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "pixbuf_save.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "filter_module_access.h"
#include "host_sample_save.h"
#include "host_status.h"
#include "kernel_services.h"
#include "memory_files.h"
#include "pixbuf_errors.h"
#include "sgi_format.h"

namespace {

// Writes a pixbuf out as an SGI file, from the options to the finished bytes. The two public saves
// differ only in the Output they hand to save(), which does the rest in a fixed order: options,
// pixbuf, module, samples, image name, output. PixbufRowSource feeds the pixbuf's rows to the
// module, and the name is put into the header after the module has written it. Output runs only
// when all the steps before it have succeeded.
struct SaveOptions {
    std::string name;
    bool runLength = true;
};

bool readOptions(gchar** keys, gchar** values, SaveOptions* options, GError** error) {
    // The arrays run side by side and a null key ends them. A missing value counts as empty: that
    // means no name for "name", but is refused for "compression". Of a repeated key the last value
    // holds.
    for (size_t i = 0; keys != nullptr && keys[i] != nullptr; ++i) {
        const std::string key = keys[i];
        const std::string value = values != nullptr && values[i] != nullptr ? values[i] : "";
        if (key == "name") {
            // Counted in bytes, not characters, and one byte is kept for the closing zero, so a
            // name as long as the field is refused too. writeImageName() copies without a check of
            // its own and relies on this one.
            if (value.size() >= SGI_IMAGENAME_SIZE) {
                pixbufSetError(error, GDK_PIXBUF_ERROR_BAD_OPTION,
                               "the image name is " + std::to_string(value.size()) + " bytes, at most " +
                                   std::to_string(SGI_IMAGENAME_SIZE - 1) + " fit in an SGI header");
                return false;
            }
            options->name = value;
        } else if (key == "compression") {
            if (value != "rle" && value != "none") {
                pixbufSetError(error, GDK_PIXBUF_ERROR_BAD_OPTION,
                               "compression \"" + value + "\" is not rle or none");
                return false;
            }
            options->runLength = value == "rle";
        } else {
            pixbufSetError(error, GDK_PIXBUF_ERROR_BAD_OPTION,
                           "the SGI saver takes the options name and compression, not \"" + key + "\"");
            return false;
        }
    }
    return true;
}

// The pixbuf's rows, top row first, as gdk-pixbuf holds them.
class PixbufRowSource : public HostRowSource {
public:
    // gdk_pixbuf_read_pixels() gives read-only access without the copy that
    // gdk_pixbuf_get_pixels() may make of an immutable pixbuf. The pointer is borrowed, so the
    // pixbuf has to outlive this object.
    explicit PixbufRowSource(GdkPixbuf* pixbuf)
        : pixels_(gdk_pixbuf_read_pixels(pixbuf)),
          rowstride_(static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf))),
          width_(gdk_pixbuf_get_width(pixbuf)),
          height_(gdk_pixbuf_get_height(pixbuf)),
          channels_(gdk_pixbuf_get_n_channels(pixbuf)) {}
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    int32_t channels() const override { return channels_; }
    int32_t bytesPerSample() const override { return 1; }
    bool bottomUp() const override { return false; }
    // Rows may be padded, so the stride and not the width gives the distance: 5 RGB pixels take 15
    // bytes, but their rows commonly start 16 apart. The product is taken in size_t so that a
    // large image does not overflow an int.
    const uint8_t* row(int32_t index) override { return pixels_ + rowstride_ * static_cast<size_t>(index); }

private:
    const guint8* pixels_;
    size_t rowstride_;
    int32_t width_;
    int32_t height_;
    int32_t channels_;
};

bool checkPixbuf(GdkPixbuf* pixbuf, bool runLength, GError** error) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // The alpha flag and the channel count have to agree, because PixbufRowSource passes on the
    // count alone.
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        channels != (gdk_pixbuf_get_has_alpha(pixbuf) ? 4 : 3)) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "only 8-bit RGB and RGBA pixbufs are saved as SGI");
        return false;
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    constexpr auto largest = static_cast<int>(SGI_MAX_DIMENSION);
    // Has to precede the products here and in save(): a negative size cast to uint64_t would
    // become huge.
    if (width <= 0 || height <= 0 || width > largest || height > largest) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_FAILED,
                       "an SGI image is 1 x 1 to " + std::to_string(largest) + " x " + std::to_string(largest) +
                           ", not " + std::to_string(width) + " x " + std::to_string(height));
        return false;
    }
    // As sgitool: uncompressed files stay within the signed 32-bit offsets
    // that other readers compute.
    if (!runLength && uint64_t(width) * uint64_t(height) * uint64_t(channels) > (uint64_t{1} << 31)) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_FAILED, "too large for uncompressed SGI (more than 2 GiB of samples)");
        return false;
    }
    return true;
}

// Overwrites the name field of a header that already exists, so it can run only after the module
// has saved the samples.
bool writeImageName(const std::u16string& file, const std::string& name) {
    // Zeroed so that the whole field is written: the bytes after a short name are cleared, and the
    // last one stays zero.
    uint8_t field[SGI_IMAGENAME_SIZE] = {};
    std::memcpy(field, name.data(), name.size());
    const FltFileHandle h = kernelOpen(file.c_str(), KERNEL_OPEN_READ_WRITE, KERNEL_PERMIT_WRITE);
    if (h == FLT_NO_FILE) return false;
    // The write is tried only if the seek landed on the field, so a failed seek cannot damage
    // other bytes. A short write counts as a failure.
    const bool written = kernelSeek(h, SGI_OFFSET_IMAGENAME, KERNEL_SEEK_START) == SGI_OFFSET_IMAGENAME &&
                         kernelWrite(h, field, sizeof field) == static_cast<int32_t>(sizeof field);
    kernelClose(h);
    return written;
}

using Output = std::function<bool(const uint8_t* bytes, size_t size, GError** error)>;

gboolean save(GdkPixbuf* pixbuf, gchar** keys, gchar** values, const Output& output, GError** error) {
    SaveOptions options;
    // The options come first because the pixbuf's size check depends on the compression they
    // choose.
    if (!readOptions(keys, values, &options, error) || !checkPixbuf(pixbuf, options.runLength, error)) return FALSE;
    std::string why;
    const FilterModule* module = pixbufFilterModule(&why);
    if (module == nullptr) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_FAILED, why);
        return FALSE;
    }
    PixbufRowSource source(pixbuf);
    // Room for the largest file of the image: its samples, or every offset a
    // run-length file's tables can address.
    const uint64_t capacity =
        options.runLength ? uint64_t(RLE_ADDRESSABLE_LIMIT - 1)
                          : SGI_HEADER_SIZE + uint64_t(source.width()) * uint64_t(source.height()) *
                                                  uint64_t(source.channels());
    // An uncompressed 100 x 50 RGB pixbuf asks for 512 + 15000 = 15512 bytes.
    const KernelMemoryFile file = kernelMemoryFileCreate(capacity);
    if (file == 0) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
        return FALSE;
    }
    FltChar name[KERNEL_MEMORY_FILE_NAME_CHARS];
    kernelMemoryFileName(file, name);
    const FltStatus status = hostSaveSamples(module->saveSamples, name, &source, {source.channels(), 1},
                                             options.runLength ? FLT_FORMAT_SGI_RLE : FLT_FORMAT_SGI);
    // From here on the branches set this and fall through instead of returning, so that each of
    // them reaches the removal of the memory file.
    gboolean saved = FALSE;
    if (status != FLT_OK) {
        // How far the file got tells whether a refused write ran into the capacity; anything else
        // is reported by its status.
        uint64_t size = 0;
        kernelMemoryFileBytes(file, &size);
        // A memory file refuses a write only past its capacity or without
        // memory; the last write (a row, or the tables) is a few MiB at most.
        if (status == FLT_WRITE_FAILED && options.runLength && size > capacity - (uint64_t{4} << 20)) {
            pixbufSetError(error, GDK_PIXBUF_ERROR_FAILED, "too large for run-length SGI (the file passes 4 GiB)");
        } else {
            pixbufSetError(error,
                           status == FLT_OUT_OF_MEMORY || status == HOST_STATUS_NO_MEMORY
                               ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                               : GDK_PIXBUF_ERROR_FAILED,
                           outputStatusMessage(status));
        }
    } else if (!options.name.empty() && !writeImageName(name, options.name)) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_FAILED, "cannot write the image name");
    } else {
        uint64_t size = 0;
        // Asked for after the name is in. The bytes belong to the memory file, so output has to be
        // done with them before the removal below.
        const uint8_t* bytes = kernelMemoryFileBytes(file, &size);
        saved = output(bytes, static_cast<size_t>(size), error) ? TRUE : FALSE;
    }
    kernelMemoryFileRemove(file);
    return saved;
}

}  // namespace

gboolean sgiSave(FILE* stream, GdkPixbuf* pixbuf, gchar** keys, gchar** values, GError** error) {
    return save(pixbuf, keys, values,
                [stream](const uint8_t* bytes, size_t size, GError** e) {
                    // A short count is a failure, though the bytes written before it stay in the
                    // stream.
                    if (std::fwrite(bytes, 1, size, stream) == size) return true;
                    pixbufSetError(e, GDK_PIXBUF_ERROR_FAILED, std::string("cannot write: ") + std::strerror(errno));
                    return false;
                },
                error);
}

gboolean sgiSaveToCallback(GdkPixbufSaveFunc saveFunc, gpointer userData, GdkPixbuf* pixbuf, gchar** keys,
                           gchar** values, GError** error) {
    return save(pixbuf, keys, values,
                [saveFunc, userData](const uint8_t* bytes, size_t size, GError** e) {
                    // The callback gets the whole file in a single call.
                    if (saveFunc(reinterpret_cast<const gchar*>(bytes), size, e, userData)) return true;
                    // A callback may set the error itself; its reason is kept, and only a silent
                    // refusal gets this message.
                    if (e != nullptr && *e == nullptr) {
                        pixbufSetError(e, GDK_PIXBUF_ERROR_FAILED, "the save callback refused the bytes");
                    }
                    return false;
                },
                error);
}

// Has to accept the same keys as readOptions(). It judges the key alone, so a supported key can
// still fail on its value.
gboolean sgiSaveOptionSupported(const gchar* key) {
    return key != nullptr && (std::strcmp(key, "name") == 0 || std::strcmp(key, "compression") == 0);
}
