// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_reader.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "png_chunk_walk.h"
#include "png_fast_reader.h"
#include "png_read_budget.h"
#include "tool_error.h"

namespace {

// Everything the libpng calls touch. libpng reports errors by longjmp, so the
// functions that call it keep only plain data in their frames and hand the
// message back through here.
struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngByteSource* source = nullptr;
    PngChunkWalk* walk = nullptr;
    PngReadBudget* budget = nullptr;
    bool truncated = false;
    char message[256] = {};
    char dataWarning[256] = {};  // the first warning about the image data
};

extern "C" void onReadError(png_structp png, png_const_charp text) {
    auto* d = static_cast<Decoder*>(png_get_error_ptr(png));
    std::snprintf(d->message, sizeof d->message, "%s", text);
    png_longjmp(png, 1);
}

// Warnings are the decoder's word on ancillary damage it steps over (a bad
// CRC, a chunk out of place or too large, which it skips); the image is
// still read. Those about the image data itself (a bad Adler-32 found after
// the last row, more data than the image holds) refuse the file, as they do
// wherever the decoder finds them earlier.
extern "C" void onReadWarning(png_structp png, png_const_charp text) {
    auto* d = static_cast<Decoder*>(png_get_error_ptr(png));
    if (d->dataWarning[0] == '\0' && std::strncmp(text, "IDAT: ", 6) == 0) {
        std::snprintf(d->dataWarning, sizeof d->dataWarning, "%s", text);
    }
}

// Reads from the source, telling its end apart from a read error, and lets
// the chunk walk see every byte before the decoder acts on it.
extern "C" void onReadData(png_structp png, png_bytep data, png_size_t size) {
    auto* d = static_cast<Decoder*>(png_get_io_ptr(png));
    if (d->source->read(data, size)) {
        if (d->walk->take(data, size)) return;
        if (d->walk->fault() == PngChunkWalk::Fault::FirstNotIhdr) {
            png_error(png, "the first chunk is not IHDR");
        }
        d->truncated = true;
        png_error(png, "a chunk runs past the end of the file");
    }
    d->truncated = d->source->endReached();
    png_error(png, d->truncated ? "unexpected end of file" : "read error");
}

// The signature and every chunk up to the first image data; false with
// d->message on failure.
bool readInfo(Decoder* d) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_set_read_fn(d->png, d, &onReadData);
    // Sizes are bounded by the memory limit and the output, not by the
    // decoder's default of a million.
    png_set_user_limits(d->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(d->png, d->info);
    return true;
}

// Sets the transforms to grey, grey with alpha, RGB or RGBA at 8 or 16 bits
// and lets the decoder size its row buffers; false with d->message on failure.
bool startRows(Decoder* d, HostPixelLayout* layout) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_set_expand(d->png);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // PNG stores 16-bit samples most significant byte first; the bitmap
    // holds them in the machine's order.
    png_set_swap(d->png);
#endif
    png_set_interlace_handling(d->png);
    png_read_update_info(d->png, d->info);
    *layout = {png_get_channels(d->png, d->info), png_get_bit_depth(d->png, d->info) == 16 ? 2 : 1};
    return true;
}

bool readRows(Decoder* d, png_bytep* rows) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_read_image(d->png, rows);
    png_read_end(d->png, nullptr);
    if (d->dataWarning[0] != '\0') {
        std::snprintf(d->message, sizeof d->message, "%s", d->dataWarning);
        return false;
    }
    return true;
}

// The bytes the fast reader read before it handed the file over, then the
// rest of the source.
class ReplaySource : public PngByteSource {
public:
    ReplaySource(const std::vector<uint8_t>& prefix, PngByteSource& rest) : prefix_(prefix), rest_(rest) {}
    bool read(uint8_t* data, size_t size) override {
        const size_t from = std::min(size, prefix_.size() - at_);
        std::memcpy(data, prefix_.data() + at_, from);
        at_ += from;
        return from == size || rest_.read(data + from, size - from);
    }
    bool endReached() const override { return rest_.endReached(); }
    uint64_t size() const override { return rest_.size(); }

private:
    const std::vector<uint8_t>& prefix_;
    size_t at_ = 0;
    PngByteSource& rest_;
};

// The bitmap's layout for the header: grey or RGB, with an alpha channel
// when the image has one or a transparent colour; 16 bits per sample for a
// 16-bit image (a palette or grey below 8 bits becomes 8).
HostPixelLayout bitmapLayout(const Decoder& d) {
    const int colourType = png_get_color_type(d.png, d.info);
    const bool transparency = png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    const int colour = (colourType & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
    return {colour + (alpha ? 1 : 0), png_get_bit_depth(d.png, d.info) == 16 ? 2 : 1};
}

// The message of a failed decoder call: the memory limit when a request was
// refused, which comes first (the decoder fails or skips after it), then a
// chunk or read cut short, then the decoder's own words.
[[noreturn]] void throwFailure(const Decoder& d, const std::string& name, const char* what) {
    if (d.budget->exceeded()) throw fileError(name, d.budget->message());
    if (d.truncated) throw fileError(name, "file is truncated");
    throw fileError(name, std::string(what) + d.message);
}

// Whether a file of fileSize bytes can hold the samples its header claims.
// Deflate gives at most 1032 bytes for one byte of input (a 258-byte match
// coded in two one-bit codes), so N bytes of file hold at most 1032 x N
// bytes of samples; a header claiming more belongs to a file cut short, and
// is refused before anything is sized from it.
bool dataCanFit(uint64_t width, uint64_t height, uint64_t bitsPerPixel, uint64_t fileSize) {
    constexpr uint64_t DEFLATE_MAX_RATIO = 1032;
    if (fileSize == UINT64_MAX) return true;
    const uint64_t rowBytes = width * bitsPerPixel / 8;
    if (rowBytes == 0) return true;
    return height <= fileSize * DEFLATE_MAX_RATIO / rowBytes;
}

bool dataCanFit(const Decoder& d, uint64_t fileSize) {
    return dataCanFit(png_get_image_width(d.png, d.info), png_get_image_height(d.png, d.info),
                      uint64_t{png_get_bit_depth(d.png, d.info)} * png_get_channels(d.png, d.info), fileSize);
}

void checkBudget(const PngReadBudget& budget, const std::string& name) {
    if (budget.exceeded()) throw fileError(name, budget.message());
}

// Whether the bitmap and the fast reader's blocks fit within the limit. The
// fast reader holds more than libpng (stages of rows and a larger inflater
// state), so a file that fits only libpng's smaller blocks goes to libpng,
// and the limit refuses what it refused before.
bool fastReaderFits(const PngFastReader& fast, uint64_t limitBytes) {
    const PngFastHeader& h = fast.header();
    const uint64_t stride = hostBitmapStride(h.width, h.channels, h.bitDepth / 8);
    if (stride != 0 && uint64_t(h.height) > limitBytes / stride) return false;
    const uint64_t bitmap = stride * uint64_t(h.height);
    return fast.blockBytes() <= limitBytes - bitmap;
}

// The fast reader's file, refused in the order libpng's is (below).
uint64_t readFast(PngFastReader& fast, const std::string& name, uint64_t limitBytes, const PngHeaderCheck& check,
                  uint64_t fileSize, HostBitmap* bitmap) {
    PngReadBudget budget;
    budget.limit = limitBytes;
    const PngFastHeader& h = fast.header();
    const HostPixelLayout layout{h.channels, h.bitDepth == 16 ? 2 : 1};
    check(h.width, h.height, layout.channels);
    if (!dataCanFit(uint64_t(h.width), uint64_t(h.height), uint64_t(h.bitDepth) * uint64_t(h.channels), fileSize)) {
        throw fileError(name, "file is truncated");
    }
    std::string error;
    if (!hostBitmapFits(h.width, h.height, layout, limitBytes, &error)) throw fileError(name, error);
    if (!budget.reserve(hostBitmapByteSize(h.width, h.height, layout.channels, layout.bytesPerSample))) {
        throw fileError(name, budget.message());
    }
    if (!hostBitmapCreate(bitmap, h.width, h.height, layout, false, limitBytes, &error)) {
        throw fileError(name, error);
    }
    fast.readImage(name, budget, bitmap);
    return budget.peak;
}

uint64_t readWithLibpng(PngByteSource& source, const std::string& name, uint64_t limitBytes,
                        const PngHeaderCheck& check, HostBitmap* bitmap) {
    const uint64_t fileSize = source.size();
    PngChunkWalk walk(fileSize);
    PngReadBudget budget;
    budget.limit = limitBytes;
    Decoder d;
    d.source = &source;
    d.walk = &walk;
    d.budget = &budget;
    d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d, &onReadError, &onReadWarning,
                                     &budget, &pngBudgetAllocate, &pngBudgetRelease);
    if (d.png != nullptr) d.info = png_create_info_struct(d.png);
    struct Cleanup {
        Decoder* d;
        ~Cleanup() {
            png_destroy_read_struct(d->png != nullptr ? &d->png : nullptr,
                                    d->info != nullptr ? &d->info : nullptr, nullptr);
        }
    } cleanup{&d};
    checkBudget(budget, name);
    if (d.info == nullptr) throw fileError(name, "out of memory");

    if (!readInfo(&d)) throwFailure(d, name, "not a readable PNG image: ");
    checkBudget(budget, name);

    // Everything sized from the header is refused here, before the decoder
    // sets up rows of the header's width: first what the output cannot hold,
    // then an image whose data the file cannot hold, then one that passes
    // the memory limit (raising the limit would help only that one).
    const auto width = static_cast<int32_t>(png_get_image_width(d.png, d.info));
    const auto height = static_cast<int32_t>(png_get_image_height(d.png, d.info));
    const HostPixelLayout layout = bitmapLayout(d);
    check(width, height, layout.channels);
    if (!dataCanFit(d, fileSize)) throw fileError(name, "file is truncated");
    std::string error;
    if (!hostBitmapFits(width, height, layout, limitBytes, &error)) throw fileError(name, error);
    const uint64_t rowPointerBytes = uint64_t(height) * sizeof(png_bytep);
    if (!budget.reserve(hostBitmapByteSize(width, height, layout.channels, layout.bytesPerSample) +
                        rowPointerBytes)) {
        throw fileError(name, budget.message());
    }

    HostPixelLayout rowLayout;
    if (!startRows(&d, &rowLayout)) {
        throwFailure(d, name, "not a readable PNG image: ");
    }
    checkBudget(budget, name);
    if (!(rowLayout == layout)) {
        throw fileError(name, "unsupported PNG layout of " + std::to_string(rowLayout.channels) + " channels of " +
                                  std::to_string(8 * rowLayout.bytesPerSample) + " bits");
    }
    // The bitmap's bytes were reserved above; the limit is its own as well.
    if (!hostBitmapCreate(bitmap, width, height, layout, false, limitBytes, &error)) {
        throw fileError(name, error);
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = bitmap->row(y);
    if (!readRows(&d, rows.data())) throwFailure(d, name, "damaged PNG image: ");
    checkBudget(budget, name);
    return budget.peak;
}

}  // namespace

uint64_t pngReadStream(PngByteSource& source, const std::string& name, uint64_t limitBytes,
                       const PngHeaderCheck& check, HostBitmap* bitmap) {
    // The fast reader takes the common kinds; it hands every other file to
    // libpng with the bytes it read, before anything is sized from them.
    PngFastReader fast(source, source.size());
    if (fast.start() && fastReaderFits(fast, limitBytes)) {
        return readFast(fast, name, limitBytes, check, source.size(), bitmap);
    }
    ReplaySource replay(fast.prefix(), source);
    return readWithLibpng(replay, name, limitBytes, check, bitmap);
}

uint64_t pngReadStreamWithLibpng(PngByteSource& source, const std::string& name, uint64_t limitBytes,
                                 const PngHeaderCheck& check, HostBitmap* bitmap) {
    return readWithLibpng(source, name, limitBytes, check, bitmap);
}
