#include "png_reader.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "system_files.h"
#include "tool_error.h"

namespace {

// Everything the libpng calls touch. libpng reports errors by longjmp, so the
// functions that call it keep only plain data in their frames and hand the
// message back through here.
struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    bool truncated = false;
    char message[256] = {};
    std::string overLimit;  // the memory limit's message, when the image exceeds it
};

extern "C" void onReadError(png_structp png, png_const_charp text) {
    auto* d = static_cast<Decoder*>(png_get_error_ptr(png));
    std::snprintf(d->message, sizeof d->message, "%s", text);
    png_longjmp(png, 1);
}

extern "C" void onReadWarning(png_structp, png_const_charp) {}

// Reads through stdio, telling the end of the file apart from a read error.
extern "C" void onReadData(png_structp png, png_bytep data, png_size_t size) {
    auto* d = static_cast<Decoder*>(png_get_io_ptr(png));
    if (std::fread(data, 1, size, d->file) == size) return;
    d->truncated = std::feof(d->file) != 0;
    png_error(png, d->truncated ? "unexpected end of file" : "read error");
}

// Reads the header and sets the transforms; false with d->message on failure.
bool readHeader(Decoder* d, uint64_t limitBytes, png_uint_32* width, png_uint_32* height, int* channels) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_set_read_fn(d->png, d, &onReadData);
    png_set_user_limits(d->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(d->png, d->info);
    const int colourType = png_get_color_type(d->png, d->info);
    const bool transparency = png_get_valid(d->png, d->info, PNG_INFO_tRNS) != 0;
    // The bitmap's limit is checked before the decoder sets up its row
    // buffers, which it sizes from the width alone: a header claiming a huge
    // width is refused before anything of that size is allocated.
    {
        const png_uint_32 w = png_get_image_width(d->png, d->info);
        const png_uint_32 h = png_get_image_height(d->png, d->info);
        const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
        const int bitmapChannels = alpha ? 4 : (colourType & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
        if (!hostBitmapFits(static_cast<int32_t>(w), static_cast<int32_t>(h), bitmapChannels, limitBytes,
                            &d->overLimit)) {
            return false;
        }
    }
    png_set_expand(d->png);
    png_set_scale_16(d->png);
    const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    if (grey && ((colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency)) {
        png_set_gray_to_rgb(d->png);
    }
    png_set_interlace_handling(d->png);
    png_read_update_info(d->png, d->info);
    *width = png_get_image_width(d->png, d->info);
    *height = png_get_image_height(d->png, d->info);
    *channels = png_get_channels(d->png, d->info);
    return true;
}

bool readRows(Decoder* d, png_bytep* rows) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_read_image(d->png, rows);
    png_read_end(d->png, nullptr);
    return true;
}

}  // namespace

void pngReadImage(const std::string& path, uint64_t limitBytes, HostBitmap* bitmap) {
    Decoder d;
    d.file = openStreamForReading(path);
    if (d.file == nullptr) throw fileError(path, std::string("cannot open: ") + std::strerror(errno));
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, &onReadError, &onReadWarning);
    if (d.png != nullptr) d.info = png_create_info_struct(d.png);
    struct Cleanup {
        Decoder* d;
        ~Cleanup() {
            png_destroy_read_struct(d->png != nullptr ? &d->png : nullptr,
                                    d->info != nullptr ? &d->info : nullptr, nullptr);
            std::fclose(d->file);
        }
    } cleanup{&d};
    if (d.info == nullptr) throw fileError(path, "out of memory");

    png_uint_32 width = 0, height = 0;
    int channels = 0;
    if (!readHeader(&d, limitBytes, &width, &height, &channels)) {
        if (!d.overLimit.empty()) throw fileError(path, d.overLimit);
        if (d.truncated) throw fileError(path, "file is truncated");
        throw fileError(path, std::string("not a readable PNG image: ") + d.message);
    }
    if (channels != 1 && channels != 3 && channels != 4) {
        throw fileError(path, "unsupported PNG layout of " + std::to_string(channels) + " channels");
    }
    std::string error;
    if (!hostBitmapCreate(bitmap, static_cast<int32_t>(width), static_cast<int32_t>(height),
                          channels, false, limitBytes, &error)) {
        throw fileError(path, error);
    }
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = bitmap->row(static_cast<int32_t>(y));
    if (!readRows(&d, rows.data())) {
        if (d.truncated) throw fileError(path, "file is truncated");
        throw fileError(path, std::string("damaged PNG image: ") + d.message);
    }
}
