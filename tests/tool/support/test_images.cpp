#include "test_images.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

size_t count(const Image& i) {
    return static_cast<size_t>(i.width) * static_cast<size_t>(i.height) * static_cast<size_t>(i.channels);
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}
uint32_t get16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t{b.at(at)} << 8) | b.at(at + 1); }
uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return (get16(b, at) << 16) | get16(b, at + 2); }

[[noreturn]] void bad(const std::string& why) { throw std::runtime_error(why); }

}  // namespace

Image patternImage(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
    Image img{width, height, channels, std::vector<uint8_t>()};
    img.pixels.resize(count(img));
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                uint8_t v;
                if (x < width / 3) {
                    v = static_cast<uint8_t>(40 * c + 7 * y);         // runs along the row
                } else if (x < 2 * width / 3) {
                    v = static_cast<uint8_t>(state >> 24);            // noise: literals
                } else {
                    v = static_cast<uint8_t>((x / 4) * 16 + c * 50);  // short runs
                }
                img.pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                               static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
            }
        }
    }
    return img;
}

Image expectedConversion(const Image& image, int32_t to) {
    Image out{image.width, image.height, to, std::vector<uint8_t>()};
    out.pixels.resize(count(out));
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            uint32_t r, g, b, a = 255;
            if (image.channels <= 2) {
                r = g = b = image.at(x, y, 0);
                if (image.channels == 2) a = image.at(x, y, 1);
            } else {
                r = image.at(x, y, 0);
                g = image.at(x, y, 1);
                b = image.at(x, y, 2);
                if (image.channels == 4) a = image.at(x, y, 3);
            }
            uint8_t* p = &out.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) *
                                     static_cast<size_t>(to)];
            if (to == 1) {
                p[0] = image.channels <= 2 ? static_cast<uint8_t>(r)
                                           : static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
            } else {
                p[0] = static_cast<uint8_t>(r);
                p[1] = static_cast<uint8_t>(g);
                p[2] = static_cast<uint8_t>(b);
                if (to == 4) p[3] = static_cast<uint8_t>(a);
            }
        }
    }
    return out;
}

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
        header = std::string("P") + type + "\n# made by the tool tests\n" + std::to_string(width) +
                 " " + std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
    }
    std::vector<uint8_t> out(header.begin(), header.end());
    for (uint16_t s : samples) {
        if (maxval > 255) out.push_back(static_cast<uint8_t>(s >> 8));
        out.push_back(static_cast<uint8_t>(s));
    }
    return out;
}

std::vector<uint8_t> encodePnm(const Image& image, char type) {
    std::vector<uint16_t> samples(image.pixels.begin(), image.pixels.end());
    return encodePnmSamples(image.width, image.height, image.channels, samples, 255, type);
}

std::vector<uint8_t> encodePlainPnm(const Image& image) {
    std::string s = std::string(image.channels == 1 ? "P2" : "P3") + "\n# plain\n" +
                    std::to_string(image.width) + " " + std::to_string(image.height) +
                    " # size\n255\n";
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        s += std::to_string(image.pixels[i]);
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
            const bool black = image.at(x, y, 0) == 0;
            if (plain) {
                b.push_back(black ? '1' : '0');
                if (x % 13 == 12) b.push_back('\n');
                continue;
            }
            bits = static_cast<uint8_t>(bits | (black ? 0x80 >> (x % 8) : 0));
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
    for (uint8_t& v : image.pixels) v = v < 128 ? 0 : 255;
    return image;
}

Image decodePnm(const std::vector<uint8_t>& bytes) {
    const std::string text(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(bytes.size(), 512)));
    Image img;
    size_t dataStart = 0;
    unsigned maxval = 0;
    if (text.rfind("P7\n", 0) == 0) {
        int w = 0, h = 0, d = 0;
        char tuple[32] = {};
        if (std::sscanf(text.c_str(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %u\nTUPLTYPE %31s\n", &w, &h, &d,
                        &maxval, tuple) != 5) {
            bad("bad PAM header");
        }
        const size_t end = text.find("ENDHDR\n");
        if (end == std::string::npos) bad("no ENDHDR");
        const std::string t = tuple;
        const std::string want = d == 1 ? "GRAYSCALE" : d == 3 ? "RGB" : d == 4 ? "RGB_ALPHA" : "?";
        if (t != want) bad("TUPLTYPE " + t + " for depth " + std::to_string(d));
        img = Image{w, h, d, {}};
        dataStart = end + 7;
    } else if (text.rfind("P5\n", 0) == 0 || text.rfind("P6\n", 0) == 0) {
        int w = 0, h = 0, n = 0;
        if (std::sscanf(text.c_str() + 3, "%d %d\n%u\n%n", &w, &h, &maxval, &n) != 3) bad("bad PNM header");
        img = Image{w, h, text[1] == '5' ? 1 : 3, {}};
        dataStart = 3 + static_cast<size_t>(n);
    } else {
        bad("not a P5, P6 or P7 file");
    }
    if (maxval != 255) bad("MAXVAL is not 255");
    if (bytes.size() != dataStart + count(img)) bad("PNM size does not match its header");
    img.pixels.assign(bytes.begin() + static_cast<long>(dataStart), bytes.end());
    return img;
}

namespace {

struct PngFile {
    FILE* f;
    explicit PngFile(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {
        if (f == nullptr) bad("cannot open " + path);
    }
    ~PngFile() { std::fclose(f); }
};

void writePngRows(const std::string& path, int32_t width, int32_t height, int colourType, int depth,
                  const std::vector<uint8_t>& bytes, size_t rowBytes, const std::vector<uint8_t>* palette) {
    PngFile file(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        bad("libpng failed writing " + path);
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    if (palette != nullptr) {
        for (size_t i = 0; i + 2 < palette->size(); i += 3) {
            colours.push_back(png_color{(*palette)[i], (*palette)[i + 1], (*palette)[i + 2]});
        }
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    }
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        png_write_row(png, bytes.data() + rowBytes * static_cast<size_t>(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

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
    writePngRows(path, image.width, image.height, colourTypeOf(image.channels), 8, image.pixels,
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
    writePngRows(path, width, height, PNG_COLOR_TYPE_PALETTE, 8, indices, static_cast<size_t>(width), &palette);
}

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
    if (png_get_bit_depth(png, info) != 8) bad("not an 8-bit PNG");
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) bad("interlaced PNG");
    Image img;
    img.width = static_cast<int32_t>(png_get_image_width(png, info));
    img.height = static_cast<int32_t>(png_get_image_height(png, info));
    img.channels = png_get_channels(png, info);
    img.pixels.resize(count(img));
    const size_t rowBytes = static_cast<size_t>(img.width) * static_cast<size_t>(img.channels);
    for (int32_t y = 0; y < img.height; ++y) png_read_row(png, img.pixels.data() + rowBytes * static_cast<size_t>(y), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return img;
}

std::vector<uint8_t> sgiHeader(int storage, int bpc, int width, int height, int channels) {
    std::vector<uint8_t> h(512, 0);
    put16(h, 0, 474);
    h[2] = static_cast<uint8_t>(storage);
    h[3] = static_cast<uint8_t>(bpc);
    put16(h, 4, channels == 1 ? 2 : 3);
    put16(h, 6, static_cast<uint32_t>(width));
    put16(h, 8, static_cast<uint32_t>(height));
    put16(h, 10, static_cast<uint32_t>(channels));
    put32(h, 16, 255);
    return h;
}

std::vector<uint8_t> encodeSgiRaw(const Image& image) {
    std::vector<uint8_t> out = sgiHeader(0, 1, image.width, image.height, image.channels);
    for (int32_t c = 0; c < image.channels; ++c) {
        for (int32_t r = 0; r < image.height; ++r) {  // file row 0 is the bottom row
            for (int32_t x = 0; x < image.width; ++x) out.push_back(image.at(x, image.height - 1 - r, c));
        }
    }
    return out;
}

std::vector<uint8_t> encodeSgiRle(const Image& image) {
    const size_t rows = static_cast<size_t>(image.height) * static_cast<size_t>(image.channels);
    std::vector<uint8_t> out = sgiHeader(1, 1, image.width, image.height, image.channels);
    out.resize(512 + 8 * rows);
    for (int32_t c = 0; c < image.channels; ++c) {
        for (int32_t r = 0; r < image.height; ++r) {
            const size_t index = static_cast<size_t>(c) * static_cast<size_t>(image.height) + static_cast<size_t>(r);
            const size_t start = out.size();
            for (int32_t x = 0; x < image.width;) {
                const int32_t n = std::min<int32_t>(127, image.width - x);
                out.push_back(static_cast<uint8_t>(0x80 | n));
                for (int32_t k = 0; k < n; ++k) out.push_back(image.at(x + k, image.height - 1 - r, c));
                x += n;
            }
            out.push_back(0);
            put32(out, 512 + 4 * index, static_cast<uint32_t>(start));
            put32(out, 512 + 4 * rows + 4 * index, static_cast<uint32_t>(out.size() - start));
        }
    }
    return out;
}

std::vector<uint8_t> sgiRleFromRows(int width, int height, int channels,
                                    const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out = sgiHeader(1, 1, width, height, channels);
    out.resize(512 + 8 * rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        put32(out, 512 + 4 * i, static_cast<uint32_t>(out.size()));
        put32(out, 512 + 4 * rows.size() + 4 * i, static_cast<uint32_t>(rows[i].size()));
        out.insert(out.end(), rows[i].begin(), rows[i].end());
    }
    return out;
}

void setBig16(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { put16(bytes, at, v); }
void setBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { put32(bytes, at, v); }

SgiFile decodeSgi(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 512 || get16(bytes, 0) != 474) bad("not an SGI file");
    SgiFile f;
    f.storage = bytes[2];
    f.bpc = bytes[3];
    f.dimension = static_cast<int>(get16(bytes, 4));
    const auto w = static_cast<int32_t>(get16(bytes, 6));
    const auto h = static_cast<int32_t>(get16(bytes, 8));
    const auto z = static_cast<int32_t>(get16(bytes, 10));
    if (f.bpc != 1) bad("BPC is not 1");
    f.image = Image{w, h, z, {}};
    f.image.pixels.resize(count(f.image));
    auto set = [&](int32_t x, int32_t fileRow, int32_t c, uint8_t v) {
        f.image.pixels[(static_cast<size_t>(h - 1 - fileRow) * static_cast<size_t>(w) + static_cast<size_t>(x)) *
                           static_cast<size_t>(z) + static_cast<size_t>(c)] = v;
    };
    const size_t rows = static_cast<size_t>(h) * static_cast<size_t>(z);
    for (int32_t c = 0; c < z; ++c) {
        for (int32_t r = 0; r < h; ++r) {
            const size_t index = static_cast<size_t>(c) * static_cast<size_t>(h) + static_cast<size_t>(r);
            if (f.storage == 0) {
                const size_t at = 512 + index * static_cast<size_t>(w);
                if (at + static_cast<size_t>(w) > bytes.size()) bad("uncompressed SGI file too short");
                for (int32_t x = 0; x < w; ++x) set(x, r, c, bytes[at + static_cast<size_t>(x)]);
                continue;
            }
            size_t p = get32(bytes, 512 + 4 * index);
            const size_t end = p + get32(bytes, 512 + 4 * rows + 4 * index);
            if (end > bytes.size()) bad("compressed row beyond the end of the file");
            int32_t x = 0;
            while (p < end) {
                const uint8_t k = bytes[p++];
                const int32_t n = k & 0x7F;
                if (n == 0) break;
                if (x + n > w) bad("compressed row expands beyond the width");
                if (k & 0x80) {
                    if (p + static_cast<size_t>(n) > end) bad("literal beyond the row");
                    for (int32_t t = 0; t < n; ++t) set(x++, r, c, bytes[p++]);
                } else {
                    if (p >= end) bad("run without its value");
                    const uint8_t v = bytes[p++];
                    for (int32_t t = 0; t < n; ++t) set(x++, r, c, v);
                }
            }
            if (x != w) bad("compressed row shorter than the width");
        }
    }
    return f;
}
