// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Images for the tool tests, and the tests' own readers and writers of the
// formats the tool converts between, kept independent of the tool's code so
// that a fault on one side is not mirrored on the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pixels top row first, channels interleaved, no row padding; samples of 8
// or 16 bits.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    std::vector<uint16_t> pixels;
    int32_t bitsPerSample = 8;

    uint16_t at(int32_t x, int32_t y, int32_t c) const {
        return pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                          static_cast<size_t>(channels) + static_cast<size_t>(c)];
    }
    bool operator==(const Image&) const = default;
};

// A small image with runs (for run-length items), noise (for literals) and
// a distinct top and bottom, so flips and channel swaps show; at 16 bits the
// low bytes vary too, and equal high bytes sit beside unequal low ones.
Image patternImage(int32_t width, int32_t height, int32_t channels, uint32_t seed = 1, int32_t bits = 8);

// What the tool should make of an image asked for in `to` channels (1 to
// 4) and `bits` bits per sample (0: the image's own): grey replicated, colour
// to grey by (299 R + 587 G + 114 B + 500) / 1000, alpha added as opaque or
// dropped; 16 to 8 bits by (v + 128) / 257 before the channels are converted,
// 8 to 16 bits by v × 257 after.
Image expectedConversion(const Image& image, int32_t to, int32_t bits = 0);

// Binary PNM: type '5' (PGM), '6' (PPM) or '7' (PAM), MAXVAL 255 or 65535
// after the image's bits.
std::vector<uint8_t> encodePnm(const Image& image, char type);
// Any-maxval PNM from 16-bit-or-less samples (two bytes each above 255).
std::vector<uint8_t> encodePnmSamples(int32_t width, int32_t height, int32_t channels,
                                      const std::vector<uint16_t>& samples, uint32_t maxval,
                                      char type);
// Plain PGM (P2, one channel) or PPM (P3, three): the samples as numbers
// (MAXVAL 255, or 65535 for a 16-bit image), a few to a line, with comments
// in the header and between the samples.
std::vector<uint8_t> encodePlainPnm(const Image& image);
// PBM of a grey image whose pixels are 0 (black, bit 1) or 255 (white):
// plain P1 (digits side by side, lines broken mid-row) or binary P4.
std::vector<uint8_t> encodePbm(const Image& image, bool plain);
// A grey image of black (0) and white (255) pixels.
Image bilevelImage(int32_t width, int32_t height, uint32_t seed = 1);
// Reads the P5, P6 or P7 files the tool writes (MAXVAL 255 or 65535); fails
// the test on anything else.
Image decodePnm(const std::vector<uint8_t>& bytes);

// PNG through libpng: grey, grey+alpha, RGB or RGBA at the image's bits.
void writePng(const std::string& path, const Image& image);
// 16-bit PNG of the given channels (1, 2, 3 or 4).
void writePng16(const std::string& path, int32_t width, int32_t height, int32_t channels,
                const std::vector<uint16_t>& samples);
// An 8-bit palette PNG: indices into `palette` (RGB triples).
void writePalettePng(const std::string& path, int32_t width, int32_t height,
                     const std::vector<uint8_t>& indices, const std::vector<uint8_t>& palette);
// Reads a non-interlaced 8- or 16-bit PNG as written by the tool.
Image readPng(const std::string& path);

// SGI: the header fields and the picture, read by the tests' own decoder.
struct SgiFile {
    int storage = -1;
    int bpc = 0;
    int dimension = 0;
    Image image;  // top row first
};
SgiFile decodeSgi(const std::vector<uint8_t>& bytes);
// An uncompressed SGI file, BPC after the image's bits.
std::vector<uint8_t> encodeSgiRaw(const Image& image);
// A run-length SGI file, every row stored as literals (words at 16 bits).
std::vector<uint8_t> encodeSgiRle(const Image& image);
// A run-length SGI file of one-byte samples whose rows are the given
// streams, in table order (channel × height + row), laid out one after
// another behind the tables.
std::vector<uint8_t> sgiRleFromRows(int width, int height, int channels,
                                    const std::vector<std::vector<uint8_t>>& rows);
// Big-endian fields, for fixtures that change a header or a table entry.
void setBig16(std::vector<uint8_t>& bytes, size_t at, uint32_t v);
void setBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t v);
// Just a 512-byte header (storage, bpc, sizes), nothing behind it.
std::vector<uint8_t> sgiHeader(int storage, int bpc, int width, int height, int channels);

// 8-bit from a 16-bit sample, round(v × 255 / 65535).
inline uint8_t to8(uint16_t v) { return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535); }
