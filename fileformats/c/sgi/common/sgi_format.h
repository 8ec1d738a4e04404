// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The SGI image format's constants and limits, for the filter and for any
// host that needs to know what an SGI file can hold. Constants and inline
// helpers only: the header's acceptance rule is here, so that the filter's
// check and a host's account of a refusal cannot part; every other rule
// that acts on them is the filter's (sgi.cpp).
//
// The header is 512 bytes of big-endian fields (offsets below); the channel
// rows follow it, as planes of samples (STORAGE 0) or behind two offset
// tables as run-length rows (STORAGE 1). sgi.cpp tells the whole layout in
// the order a file is laid out.
#pragma once

#include <cstdint>

constexpr uint32_t SGI_HEADER_SIZE = 512;
constexpr uint16_t SGI_MAGIC = 474;

// Byte offsets of the header's fields.
constexpr uint32_t SGI_OFFSET_MAGIC = 0;
constexpr uint32_t SGI_OFFSET_STORAGE = 2;
constexpr uint32_t SGI_OFFSET_BPC = 3;
constexpr uint32_t SGI_OFFSET_DIMENSION = 4;
constexpr uint32_t SGI_OFFSET_XSIZE = 6;
constexpr uint32_t SGI_OFFSET_YSIZE = 8;
constexpr uint32_t SGI_OFFSET_ZSIZE = 10;
constexpr uint32_t SGI_OFFSET_PIXMIN = 12;
constexpr uint32_t SGI_OFFSET_PIXMAX = 16;
// IMAGENAME: up to 79 bytes of name and the zero that ends it.
constexpr uint32_t SGI_OFFSET_IMAGENAME = 24;
constexpr uint32_t SGI_IMAGENAME_SIZE = 80;
constexpr uint32_t SGI_OFFSET_COLORMAP = 104;

// STORAGE values.
constexpr uint8_t SGI_STORAGE_VERBATIM = 0;
constexpr uint8_t SGI_STORAGE_RLE = 1;

// BPC values: bytes per sample.
constexpr uint8_t SGI_BPC_8 = 1;
constexpr uint8_t SGI_BPC_16 = 2;

// DIMENSION lies in 1..3; the low byte of COLORMAP below this value.
constexpr uint32_t SGI_DIMENSION_MIN = 1;
constexpr uint32_t SGI_DIMENSION_MAX = 3;
constexpr uint32_t SGI_COLORMAP_LIMIT = 4;

// COLORMAP kinds: ordinary samples, then three kinds that old displays used
// (the samples are packed 3-3-2 colour, screen indices, or a colour map with
// no image). The filter reads every kind's samples as ordinary ones.
constexpr uint32_t SGI_COLORMAP_NORMAL = 0;
constexpr uint32_t SGI_COLORMAP_DITHERED = 1;
constexpr uint32_t SGI_COLORMAP_SCREEN = 2;
constexpr uint32_t SGI_COLORMAP_COLORMAP = 3;

// Big-endian fields, as every number of the header and the tables is stored.
constexpr uint32_t sgiReadBig16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
constexpr uint32_t sgiReadBig32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The header's acceptance rule. The faults in the order they are looked
// for: a header's fault is the first one it has.
enum class SgiHeaderFault : uint8_t { None, Magic, Storage, Bpc, Dimension, Colormap };

// How COLORMAP is judged. The filter looks at its least significant byte
// alone, so 0x100 reads as kind 0; a checker that holds the whole field to
// 0..3, stricter on purpose, asks for WholeField.
enum class SgiColormapRule : uint8_t { LowByte, WholeField };

constexpr bool sgiStorageValid(uint32_t storage) {
    return storage == SGI_STORAGE_VERBATIM || storage == SGI_STORAGE_RLE;
}
constexpr bool sgiBpcValid(uint32_t bpc) { return bpc == SGI_BPC_8 || bpc == SGI_BPC_16; }
constexpr bool sgiDimensionValid(uint32_t dimension) {
    return dimension >= SGI_DIMENSION_MIN && dimension <= SGI_DIMENSION_MAX;
}
constexpr bool sgiColormapValid(uint32_t colormap, SgiColormapRule rule = SgiColormapRule::LowByte) {
    return (rule == SgiColormapRule::LowByte ? colormap & 0xFF : colormap) < SGI_COLORMAP_LIMIT;
}

// The fault of the SGI_HEADER_SIZE bytes at `header`, or None when the
// header is accepted.
constexpr SgiHeaderFault sgiHeaderFault(const uint8_t* header,
                                        SgiColormapRule rule = SgiColormapRule::LowByte) {
    if (sgiReadBig16(header + SGI_OFFSET_MAGIC) != SGI_MAGIC) return SgiHeaderFault::Magic;
    if (!sgiStorageValid(header[SGI_OFFSET_STORAGE])) return SgiHeaderFault::Storage;
    if (!sgiBpcValid(header[SGI_OFFSET_BPC])) return SgiHeaderFault::Bpc;
    if (!sgiDimensionValid(sgiReadBig16(header + SGI_OFFSET_DIMENSION))) return SgiHeaderFault::Dimension;
    if (!sgiColormapValid(sgiReadBig32(header + SGI_OFFSET_COLORMAP), rule)) return SgiHeaderFault::Colormap;
    return SgiHeaderFault::None;
}

// DIMENSION written for one channel (a grey image) and for more.
constexpr uint32_t SGI_DIMENSION_GREY = 2;
constexpr uint32_t SGI_DIMENSION_CHANNELS = 3;

// PIXMAX written for one-byte and for two-byte samples (PIXMIN is 0).
constexpr uint32_t SGI_PIXMAX_8 = 255;
constexpr uint32_t SGI_PIXMAX_16 = 65535;

// XSIZE, YSIZE and ZSIZE are 16-bit: the largest width, height or channel count.
constexpr uint32_t SGI_MAX_DIMENSION = 0xFFFF;

// Run-length items: a count of 1 to 127 in the low bits, the literal flag in
// bit 7; a zero count ends the row.
constexpr uint32_t RLE_MAX_COUNT = 127;
constexpr uint8_t RLE_LITERAL_BIT = 0x80;
constexpr uint8_t RLE_END_OF_ROW = 0x00;

// Bytes of one entry of an offset table; start entries are 32-bit, so a
// compressed row must begin below 4 GiB.
constexpr uint32_t RLE_TABLE_ENTRY_SIZE = 4;
constexpr int64_t RLE_ADDRESSABLE_LIMIT = int64_t{1} << 32;

// Room a compressed row of n one-byte samples may need: two bytes per sample
// at most (a literal item of one sample), plus the terminating zero.
constexpr uint64_t rleEncodedRowCapacity(uint64_t n) { return 2 * n + 1; }
// The same for samples of bytesPerSample bytes: with two-byte samples every
// item, count and terminator included, is a 16-bit word.
constexpr uint64_t rleEncodedRowCapacity(uint64_t n, uint32_t bytesPerSample) {
    return bytesPerSample * rleEncodedRowCapacity(n);
}

// The longest compressed row that a file of width W may hold, in bytes:
// 2W + 1 items, one byte each for BPC 1 and one word each for BPC 2. Formed
// in 32 bits: W is at most 65535, so 4W + 2 stays below 2^19.
constexpr uint32_t rleRowLimit(uint32_t W, uint32_t bytesPerSample) {
    return bytesPerSample == SGI_BPC_8 ? 2 * W + 1 : 4 * W + 2;
}
static_assert(rleRowLimit(SGI_MAX_DIMENSION, SGI_BPC_16) == 4 * uint64_t{SGI_MAX_DIMENSION} + 2);
static_assert(rleRowLimit(SGI_MAX_DIMENSION, SGI_BPC_8) == rleEncodedRowCapacity(SGI_MAX_DIMENSION));
static_assert(rleRowLimit(SGI_MAX_DIMENSION, SGI_BPC_16) ==
              rleEncodedRowCapacity(SGI_MAX_DIMENSION, SGI_BPC_16));

// The fewest bytes a file of this storage and size holds: the header and
// every sample, or the header and both offset tables. Formed in 64 bits
// (65535^3 samples do not fit in 32).
constexpr uint64_t sgiMinimumFileBytes(uint8_t storage, uint64_t width, uint64_t height,
                                      uint64_t channels, uint64_t bytesPerSample = SGI_BPC_8) {
    if (storage == SGI_STORAGE_RLE) return SGI_HEADER_SIZE + 2 * RLE_TABLE_ENTRY_SIZE * channels * height;
    return SGI_HEADER_SIZE + channels * width * height * bytesPerSample;
}

// The file name extensions that name SGI files, without the dot.
constexpr const char* SGI_EXTENSIONS[] = {"sgi", "rgb", "rgba", "bw", "int", "inta"};
