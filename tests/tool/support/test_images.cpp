// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "test_images.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Counts samples, not bytes, so callers multiply by the sample size themselves. Each factor is
// widened before the multiplication, which keeps the product out of 32-bit arithmetic; a 3 by 2
// RGB image gives 18.
size_t count(const Image& i) {
    return static_cast<size_t>(i.width) * static_cast<size_t>(i.height) * static_cast<size_t>(i.channels);
}

// Overwrites two existing bytes, high byte first, and does not grow the vector, so `at + 1` must
// already be in range. The casts drop anything above 16 bits: 0x12345 is stored as 0x23 0x45.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}
// Reads through `at()`, so an offset past the end throws std::out_of_range; get32 inherits this
// because it is built from two of these reads.
uint32_t get16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t{b.at(at)} << 8) | b.at(at + 1); }
uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return (get16(b, at) << 16) | get16(b, at + 2); }

[[noreturn]] void bad(const std::string& why) { throw std::runtime_error(why); }

}  // namespace

// Splits the width into three bands by integer division: at width 10 the columns 0 to 2 are long
// runs, 3 to 5 noise and 6 to 9 short runs. A width of 1 lands wholly in the last band, so narrow
// images do not show every pattern.
Image patternImage(int32_t width, int32_t height, int32_t channels, uint32_t seed, int32_t bits) {
    Image img{width, height, channels, std::vector<uint16_t>(), bits};
    img.pixels.resize(count(img));
    // Unsigned arithmetic wraps by definition, so a given seed and size produce the same picture
    // on each run.
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                // The state advances for every sample, including those in the bands that do not
                // use it, so moving this step into the noise branch would change the noise.
                state = state * 1664525u + 1013904223u;
                uint32_t v;
                if (x < width / 3) {
                    // The value does not depend on x, which makes the band one run per row and
                    // channel: row 2 of channel 1 gives 40 + 14 = 54. At 16 bits the factor 257
                    // repeats the byte, turning 0x36 into 0x3636.
                    v = (40u * static_cast<uint32_t>(c) + 7u * static_cast<uint32_t>(y)) & 0xFF;  // runs along the row
                    if (bits == 16) v = v * 257;
                } else if (x < 2 * width / 3) {
                    // The top bits are taken because the low bits of a generator modulo a power of
                    // two repeat after short periods.
                    v = bits == 16 ? state >> 16 : state >> 24;  // noise: literals
                } else {
                    // Integer division holds the value for four columns: x from 8 to 11 gives 32
                    // in channel 0 and 82 in channel 1.
                    v = ((static_cast<uint32_t>(x) / 4) * 16 + static_cast<uint32_t>(c) * 50) & 0xFF;  // short runs
                    // At 16 bits the low byte steps every other sample inside each run of high bytes.
                    if (bits == 16) v = (v << 8) | (static_cast<uint32_t>(x) / 2 % 2);
                }
                img.pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                               static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<uint16_t>(v);
            }
        }
    }
    return img;
}

// Works pixel by pixel: read and perhaps narrow, spread to r, g, b and a, reduce to the wanted
// channels, then perhaps widen on storing. The order matters, since rounding before or after the
// grey formula can give different results.
Image expectedConversion(const Image& image, int32_t to, int32_t bits) {
    const int32_t outBits = bits == 0 ? image.bitsPerSample : bits;
    const bool narrow = image.bitsPerSample == 16 && outBits == 8;
    const bool widen = image.bitsPerSample == 8 && outBits == 16;
    // Opaque is expressed in the depth used between narrowing and widening. Going from 8 to 16
    // bits it must start as 255, because the store below multiplies it by 257 to reach 65535; only
    // 16 to 16 needs the full value here.
    const uint32_t opaque = image.bitsPerSample == 16 && outBits == 16 ? 65535 : 255;
    Image out{image.width, image.height, to, std::vector<uint16_t>(), outBits};
    out.pixels.resize(count(out));
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            auto sample = [&](int32_t c) -> uint32_t {
                const uint32_t v = image.at(x, y, c);
                // Adding 128 rounds to the nearest step of 257: 128 becomes 0, 129 becomes 1 and
                // 65535 becomes 255.
                return narrow ? (v + 128) / 257 : v;
            };
            uint32_t r, g, b, a = opaque;
            if (image.channels <= 2) {
                r = g = b = sample(0);
                if (image.channels == 2) a = sample(1);
            } else {
                r = sample(0);
                g = sample(1);
                b = sample(2);
                if (image.channels == 4) a = sample(3);
            }
            // The weights add up to 1000, so equal r, g and b come back unchanged, and the 500
            // rounds to nearest: pure red at 255 gives 76745 / 1000 = 76. Even 16-bit samples stay
            // within 32 bits, at most 65535500.
            const uint32_t grey = image.channels <= 2 ? r : (299 * r + 587 * g + 114 * b + 500) / 1000;
            uint32_t values[4];
            if (to <= 2) {
                values[0] = grey;
                values[1] = a;
            } else {
                values[0] = r;
                values[1] = g;
                values[2] = b;
                values[3] = a;
            }
            uint16_t* p = &out.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) *
                                      static_cast<size_t>(to)];
            // Copies just the first `to` values, which is how alpha gets dropped for 1 or 3
            // channels. `values` has four entries, so `to` must not exceed 4.
            for (int32_t c = 0; c < to; ++c) p[c] = static_cast<uint16_t>(widen ? values[c] * 257 : values[c]);
        }
    }
    return out;
}

// Writes the samples as given, neither scaled to maxval nor counted against width, height and
// channels, so the caller must keep them consistent. Both header forms carry a comment line, which
// decodePnm does not accept, so this output cannot be read back through it.
std::vector<uint8_t> encodePnmSamples(int32_t width, int32_t height, int32_t channels,
                                      const std::vector<uint16_t>& samples, uint32_t maxval,
                                      char type) {
    std::string header;
    if (type == '7') {
        const char* tuple = channels == 1 ? "GRAYSCALE" : channels == 2 ? "GRAYSCALE_ALPHA"
                          : channels == 3 ? "RGB" : "RGB_ALPHA";
        header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                 "\nDEPTH " + std::to_string(channels) + "\nMAXVAL " + std::to_string(maxval) +
                 "\n# a comment line\nTUPLTYPE " + tuple + "\nENDHDR\n";
    } else {
        // The newline after maxval is the one whitespace byte that separates the header from the
        // binary samples; a second one would be taken as sample data.
        header = std::string("P") + type + "\n# made by the tool tests\n" + std::to_string(width) +
                 " " + std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
    }
    std::vector<uint8_t> out(header.begin(), header.end());
    for (uint16_t s : samples) {
        // The sample width follows maxval and not the value, so with maxval 65535 a sample of 5
        // still takes two bytes, 0x00 0x05.
        if (maxval > 255) out.push_back(static_cast<uint8_t>(s >> 8));
        out.push_back(static_cast<uint8_t>(s));
    }
    return out;
}

// The bit depth only selects maxval, which in turn selects one or two bytes per sample.
std::vector<uint8_t> encodePnm(const Image& image, char type) {
    return encodePnmSamples(image.width, image.height, image.channels, image.pixels,
                            image.bitsPerSample == 16 ? 65535 : 255, type);
}

// Any channel count other than 1 is labelled P3, so the image must then have three channels for
// the numbers to match the header.
std::vector<uint8_t> encodePlainPnm(const Image& image) {
    std::string s = std::string(image.channels == 1 ? "P2" : "P3") + "\n# plain\n" +
                    std::to_string(image.width) + " " + std::to_string(image.height) +
                    " # size\n" + (image.bitsPerSample == 16 ? "65535" : "255") + "\n";
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        s += std::to_string(image.pixels[i]);
        // The separator changes with the sample index: 6 ends a line, 10 adds a comment, and at
        // 76, where both tests hold, the plain newline wins. The comment carries its own newline,
        // without which the next number would be part of it.
        s += i % 7 == 6 ? "\n" : i % 11 == 10 ? " # among the samples\n" : " ";
    }
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> encodePbm(const Image& image, bool plain) {
    std::string s = std::string(plain ? "P1" : "P4") + "\n" + std::to_string(image.width) + " " +
                    std::to_string(image.height) + "\n";
    std::vector<uint8_t> b(s.begin(), s.end());
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t bits = 0;
        for (int32_t x = 0; x < image.width; ++x) {
            // Only channel 0 is looked at, and only an exact 0 counts as black; any other value is
            // written as white.
            const bool black = image.at(x, y, 0) == 0;
            if (plain) {
                b.push_back(black ? '1' : '0');
                // A width that is a multiple of 13 gets a second newline from the end of the row,
                // leaving a blank line that plain PBM readers treat as whitespace.
                if (x % 13 == 12) b.push_back('\n');
                continue;
            }
            // The leftmost pixel goes in the highest bit: x = 0 sets 0x80 of the first byte and x
            // = 9 sets 0x40 of the second.
            bits = static_cast<uint8_t>(bits | (black ? 0x80 >> (x % 8) : 0));
            // Flushing at the row's end as well starts each row on a new byte. Ten pixels take two
            // bytes, the low six bits of the second staying 0.
            if (x % 8 == 7 || x + 1 == image.width) {
                b.push_back(bits);
                bits = 0;
            }
        }
        if (plain) b.push_back('\n');
    }
    return b;
}

Image bilevelImage(int32_t width, int32_t height, uint32_t seed) {
    Image image = patternImage(width, height, 1, seed);
    // The split matches the 8-bit samples patternImage makes by default: 127 turns black and 128
    // turns white.
    for (uint16_t& v : image.pixels) v = v < 128 ? 0 : 255;
    return image;
}

// Parses the header from a text copy, then checks the total size before reading any sample.
Image decodePnm(const std::vector<uint8_t>& bytes) {
    // The string copy supplies the terminating NUL that sscanf needs, as `bytes` has none. The
    // header has to fit in these 512 bytes; the samples are read from `bytes` itself.
    const std::string text(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(bytes.size(), 512)));
    Image img;
    size_t dataStart = 0;
    unsigned maxval = 0;
    if (text.rfind("P7\n", 0) == 0) {
        int w = 0, h = 0, d = 0;
        char tuple[32] = {};
        // The fields must come in this order with no comment lines between them, or fewer than
        // five conversions succeed. The limit of 31 leaves room for the NUL in `tuple`.
        if (std::sscanf(text.c_str(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %u\nTUPLTYPE %31s\n", &w, &h, &d,
                        &maxval, tuple) != 5) {
            bad("bad PAM header");
        }
        const size_t end = text.find("ENDHDR\n");
        if (end == std::string::npos) bad("no ENDHDR");
        const std::string t = tuple;
        const std::string want = d == 1 ? "GRAYSCALE" : d == 2 ? "GRAYSCALE_ALPHA" : d == 3 ? "RGB"
                               : d == 4 ? "RGB_ALPHA" : "?";
        if (t != want) bad("TUPLTYPE " + t + " for depth " + std::to_string(d));
        img = Image{w, h, d, {}};
        // Skips the seven characters of "ENDHDR\n", so the samples start right behind that
        // newline.
        dataStart = end + 7;
    } else if (text.rfind("P5\n", 0) == 0 || text.rfind("P6\n", 0) == 0) {
        int w = 0, h = 0, n = 0;
        // One whitespace byte after MAXVAL, and the samples right behind it
        // (which may themselves be whitespace bytes).
        if (std::sscanf(text.c_str() + 3, "%d %d\n%u%n", &w, &h, &maxval, &n) != 3) bad("bad PNM header");
        img = Image{w, h, text[1] == '5' ? 1 : 3, {}};
        // `n` counts from behind the three magic characters, so they are added back, plus one for
        // the whitespace after maxval. For "P5\n4 2\n255\n", n is 7 and the samples start at 3 + 7
        // + 1 = 11.
        dataStart = 3 + static_cast<size_t>(n) + 1;
    } else {
        bad("not a P5, P6 or P7 file");
    }
    if (maxval != 255 && maxval != 65535) bad("MAXVAL is neither 255 nor 65535");
    img.bitsPerSample = maxval == 65535 ? 16 : 8;
    const size_t size = img.bitsPerSample == 16 ? 2 : 1;
    // Demands an exact match, so both a cut-off file and trailing bytes fail. The unchecked
    // `bytes[...]` read below relies on this test.
    if (bytes.size() != dataStart + count(img) * size) bad("PNM size does not match its header");
    img.pixels.resize(count(img));
    for (size_t k = 0; k < img.pixels.size(); ++k) {
        img.pixels[k] = static_cast<uint16_t>(size == 2 ? get16(bytes, dataStart + 2 * k) : bytes[dataStart + k]);
    }
    return img;
}

namespace {

// Ties the open file to a scope, so it is closed also when `bad` throws. A failed open throws in
// the constructor, in which case the destructor does not run and fclose never sees null.
struct PngFile {
    FILE* f;
    explicit PngFile(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {
        if (f == nullptr) bad("cannot open " + path);
    }
    ~PngFile() { std::fclose(f); }
};

// Shared by all the PNG writers. `bytes` must hold height rows of `rowBytes` each, already in PNG
// order, which means high byte first at 16 bits, since no byte swap is requested from libpng.
void writePngRows(const std::string& path, int32_t width, int32_t height, int colourType, int depth,
                  const std::vector<uint8_t>& bytes, size_t rowBytes, const std::vector<uint8_t>* palette) {
    PngFile file(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng signals an error by jumping back here with a nonzero result; this branch then frees
    // its structures and throws, and unwinding closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        bad("libpng failed writing " + path);
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    if (palette != nullptr) {
        // The bound takes whole triples only: a palette of 8 bytes yields two colours and the last
        // two bytes are ignored.
        for (size_t i = 0; i + 2 < palette->size(); i += 3) {
            colours.push_back(png_color{(*palette)[i], (*palette)[i + 1], (*palette)[i + 2]});
        }
        // Must come before png_write_info, which writes the chunks that precede the image data,
        // the palette among them.
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    }
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        png_write_row(png, bytes.data() + rowBytes * static_cast<size_t>(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

// The default covers 4 and any unexpected count as well, so the caller is responsible for passing
// 1 to 4.
int colourTypeOf(int32_t channels) {
    switch (channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

}  // namespace

void writePng(const std::string& path, const Image& image) {
    if (image.bitsPerSample == 16) {
        writePng16(path, image.width, image.height, image.channels, image.pixels);
        return;
    }
    // Copying into bytes keeps the low 8 bits of each sample, so pixels of an 8-bit image must not
    // exceed 255.
    const std::vector<uint8_t> bytes(image.pixels.begin(), image.pixels.end());
    writePngRows(path, image.width, image.height, colourTypeOf(image.channels), 8, bytes,
                 static_cast<size_t>(image.width) * static_cast<size_t>(image.channels), nullptr);
}

void writePng16(const std::string& path, int32_t width, int32_t height, int32_t channels,
                const std::vector<uint16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (uint16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s >> 8));
        bytes.push_back(static_cast<uint8_t>(s));
    }
    writePngRows(path, width, height, colourTypeOf(channels), 16, bytes,
                 2 * static_cast<size_t>(width) * static_cast<size_t>(channels), nullptr);
}

void writePalettePng(const std::string& path, int32_t width, int32_t height,
                     const std::vector<uint8_t>& indices, const std::vector<uint8_t>& palette) {
    // One byte per index makes the row exactly `width` bytes long, and the non-null palette
    // pointer is what causes the colour table to be written.
    writePngRows(path, width, height, PNG_COLOR_TYPE_PALETTE, 8, indices, static_cast<size_t>(width), &palette);
}

// Requests no libpng transformations, so samples arrive as stored: a palette file comes back as
// one channel of indices, not colours.
Image readPng(const std::string& path) {
    PngFile file(path, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        bad("libpng failed reading " + path);
    }
    png_init_io(png, file.f);
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    // The row size below is computed in whole bytes per sample, which does not hold for 1-, 2- or
    // 4-bit files.
    if (depth != 8 && depth != 16) bad("not an 8- or 16-bit PNG");
    // The loop below reads each row once, while an interlaced file needs several passes.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) bad("interlaced PNG");
    Image img;
    img.width = static_cast<int32_t>(png_get_image_width(png, info));
    img.height = static_cast<int32_t>(png_get_image_height(png, info));
    img.channels = png_get_channels(png, info);
    img.bitsPerSample = depth;
    const size_t size = static_cast<size_t>(depth / 8);
    const size_t rowBytes = static_cast<size_t>(img.width) * static_cast<size_t>(img.channels) * size;
    std::vector<uint8_t> bytes(rowBytes * static_cast<size_t>(img.height));
    for (int32_t y = 0; y < img.height; ++y) png_read_row(png, bytes.data() + rowBytes * static_cast<size_t>(y), nullptr);
    png_read_end(png, nullptr);
    img.pixels.resize(count(img));
    for (size_t k = 0; k < img.pixels.size(); ++k) {
        img.pixels[k] = static_cast<uint16_t>(size == 2 ? get16(bytes, 2 * k) : bytes[k]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return img;
}

// Starts from 512 zero bytes and fills in fields at fixed offsets, so whatever is not set here
// stays 0. Sizes keep their low 16 bits only: a width of 65536 would be stored as 0.
std::vector<uint8_t> sgiHeader(int storage, int bpc, int width, int height, int channels) {
    std::vector<uint8_t> h(512, 0);
    put16(h, 0, 474);
    h[2] = static_cast<uint8_t>(storage);
    h[3] = static_cast<uint8_t>(bpc);
    // The dimension depends on the channels alone, so a grey image of height 1 is still marked 2.
    put16(h, 4, channels == 1 ? 2 : 3);
    put16(h, 6, static_cast<uint32_t>(width));
    put16(h, 8, static_cast<uint32_t>(height));
    put16(h, 10, static_cast<uint32_t>(channels));
    put32(h, 16, bpc == 2 ? 65535 : 255);
    return h;
}

namespace {

// One sample or count as the file stores it: a byte, or a big-endian word.
void putItem(std::vector<uint8_t>& out, uint32_t v, int32_t bits) {
    if (bits == 16) out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

// Stores whole channel planes one after another rather than interleaved pixels. A 2 by 2 RGB image
// at 8 bits takes 512 + 3 * 4 = 524 bytes.
std::vector<uint8_t> encodeSgiRaw(const Image& image) {
    std::vector<uint8_t> out = sgiHeader(0, image.bitsPerSample / 8, image.width, image.height, image.channels);
    for (int32_t c = 0; c < image.channels; ++c) {
        for (int32_t r = 0; r < image.height; ++r) {  // file row 0 is the bottom row
            for (int32_t x = 0; x < image.width; ++x) putItem(out, image.at(x, image.height - 1 - r, c), image.bitsPerSample);
        }
    }
    return out;
}

std::vector<uint8_t> encodeSgiRle(const Image& image) {
    const size_t rows = static_cast<size_t>(image.height) * static_cast<size_t>(image.channels);
    std::vector<uint8_t> out = sgiHeader(1, image.bitsPerSample / 8, image.width, image.height, image.channels);
    // Reserves both tables, four bytes per row for the starts and then four for the lengths,
    // before any row is appended. The offsets recorded below count from the start of the file and
    // depend on this space being there.
    out.resize(512 + 8 * rows);
    for (int32_t c = 0; c < image.channels; ++c) {
        for (int32_t r = 0; r < image.height; ++r) {
            const size_t index = static_cast<size_t>(c) * static_cast<size_t>(image.height) + static_cast<size_t>(r);
            const size_t start = out.size();
            for (int32_t x = 0; x < image.width;) {
                // The count has seven bits, so a wider row is cut into pieces: 300 samples become
                // 127, 127 and 46.
                const int32_t n = std::min<int32_t>(127, image.width - x);
                putItem(out, static_cast<uint32_t>(0x80 | n), image.bitsPerSample);
                for (int32_t k = 0; k < n; ++k) putItem(out, image.at(x + k, image.height - 1 - r, c), image.bitsPerSample);
                x += n;
            }
            // The zero count ends the row and is included in its length. The length is in bytes:
            // four 16-bit samples take (1 + 4 + 1) * 2 = 12.
            putItem(out, 0, image.bitsPerSample);
            put32(out, 512 + 4 * index, static_cast<uint32_t>(start));
            put32(out, 512 + 4 * rows + 4 * index, static_cast<uint32_t>(out.size() - start));
        }
    }
    return out;
}

// Copies the streams without looking at them, so a test can supply malformed rows. The tables are
// sized by `rows.size()`, whereas decodeSgi finds the lengths from height times channels, so the
// two must agree for the file to be read as intended.
std::vector<uint8_t> sgiRleFromRows(int width, int height, int channels,
                                    const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out = sgiHeader(1, 1, width, height, channels);
    out.resize(512 + 8 * rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The start has to be taken before the insert below, while the end of `out` is still where
        // this row begins.
        put32(out, 512 + 4 * i, static_cast<uint32_t>(out.size()));
        put32(out, 512 + 4 * rows.size() + 4 * i, static_cast<uint32_t>(rows[i].size()));
        out.insert(out.end(), rows[i].begin(), rows[i].end());
    }
    return out;
}

void setBig16(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { put16(bytes, at, v); }
void setBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { put32(bytes, at, v); }

// Validates the header, then fills the image one channel plane and one row at a time, throwing on
// the first inconsistency.
SgiFile decodeSgi(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 512 || get16(bytes, 0) != 474) bad("not an SGI file");
    SgiFile f;
    f.storage = bytes[2];
    f.bpc = bytes[3];
    f.dimension = static_cast<int>(get16(bytes, 4));
    const auto w = static_cast<int32_t>(get16(bytes, 6));
    const auto h = static_cast<int32_t>(get16(bytes, 8));
    const auto z = static_cast<int32_t>(get16(bytes, 10));
    if (f.bpc != 1 && f.bpc != 2) bad("BPC is neither 1 nor 2");
    const auto size = static_cast<size_t>(f.bpc);
    if (get32(bytes, 16) != (size == 2 ? 65535u : 255u)) bad("PIXMAX is not the largest sample");
    f.image = Image{w, h, z, {}, 8 * f.bpc};
    f.image.pixels.resize(count(f.image));
    // Turns the file's bottom-up rows into top-down ones and interleaves the channels: with height
    // 4, file row 0 lands in image row 3. It does no bounds check, so callers keep x below the
    // width.
    auto set = [&](int32_t x, int32_t fileRow, int32_t c, uint32_t v) {
        f.image.pixels[(static_cast<size_t>(h - 1 - fileRow) * static_cast<size_t>(w) + static_cast<size_t>(x)) *
                           static_cast<size_t>(z) + static_cast<size_t>(c)] = static_cast<uint16_t>(v);
    };
    auto item = [&](size_t at) -> uint32_t { return size == 2 ? get16(bytes, at) : bytes.at(at); };
    const size_t rows = static_cast<size_t>(h) * static_cast<size_t>(z);
    for (int32_t c = 0; c < z; ++c) {
        for (int32_t r = 0; r < h; ++r) {
            const size_t index = static_cast<size_t>(c) * static_cast<size_t>(h) + static_cast<size_t>(r);
            // Storage 0 means uncompressed; any other value is read as run-length data, and the
            // caller can inspect `storage` afterwards.
            if (f.storage == 0) {
                const size_t at = 512 + index * static_cast<size_t>(w) * size;
                if (at + static_cast<size_t>(w) * size > bytes.size()) bad("uncompressed SGI file too short");
                for (int32_t x = 0; x < w; ++x) set(x, r, c, item(at + static_cast<size_t>(x) * size));
                continue;
            }
            size_t p = get32(bytes, 512 + 4 * index);
            const size_t end = p + get32(bytes, 512 + 4 * rows + 4 * index);
            if (end > bytes.size()) bad("compressed row beyond the end of the file");
            int32_t x = 0;
            // Ends at a zero count or at the recorded length, so a row that lacks the final zero
            // is accepted if it fills the width.
            while (p + size <= end) {
                const uint32_t k = item(p);
                p += size;
                const auto n = static_cast<int32_t>(k & 0x7F);
                if (n == 0) break;
                // Has to precede the writes, as it is what keeps `set` inside the row.
                if (x + n > w) bad("compressed row expands beyond the width");
                // The high bit tells the two item kinds apart: 0x83 is followed by three separate
                // samples, 0x03 by one value to repeat three times. At 16 bits both the flag and
                // the count sit in the low byte of the word.
                if (k & 0x80) {
                    if (p + static_cast<size_t>(n) * size > end) bad("literal beyond the row");
                    for (int32_t t = 0; t < n; ++t, p += size) set(x++, r, c, item(p));
                } else {
                    if (p + size > end) bad("run without its value");
                    const uint32_t v = item(p);
                    p += size;
                    for (int32_t t = 0; t < n; ++t) set(x++, r, c, v);
                }
            }
            if (x != w) bad("compressed row shorter than the width");
        }
    }
    return f;
}
