// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The filter's inner operations, declared for the unit tests, the fuzzers and
// the benchmarks that link the source unit directly. The module exports only
// the entry points of flt_entry_points.h.
#pragma once

#include <cstdint>

#include "flt_records.h"
#include "flt_sample_records.h"
#include "sgi_format.h"

struct SgiHeader {
    uint8_t bytes[SGI_HEADER_SIZE];
};

// What an accepted header says about the image.
struct SgiImageValues {
    uint32_t width;           // XSIZE
    uint32_t height;          // YSIZE
    uint32_t channels;        // ZSIZE
    uint32_t bytesPerSample;  // BPC, 1 or 2
    uint32_t storage;         // 0 uncompressed, 1 run-length
    uint32_t pixelMin;        // PIXMIN, as stored
    uint32_t pixelMax;        // PIXMAX, as stored
    int32_t bitsPerPixel;     // 8 × ZSIZE
    int32_t format;           // FLT_FORMAT_SGI or FLT_FORMAT_SGI_RLE
    uint64_t rowByteSize;     // a kernel bitmap row, padded to 32-bit words
    uint64_t imageByteSize;   // rowByteSize × height
};

// The channel shuffles a load or a save runs: a byte at a time, sixteen
// pixels a step with SSSE3 byte shuffles, or (loading) thirty-two with AVX2.
// Each tier runs on every processor that runs the one above it.
enum class SgiShuffleTier { Scalar, Ssse3, Avx2 };

// The highest tier that this processor and system run, asked afresh at each call.
SgiShuffleTier sgiShuffleTierDetected();

// fltLoad and fltSave with the channel shuffles of `tier`, which must be
// at most sgiShuffleTierDetected(); the entry points call them with the
// detected tier. Tests and fuzz targets choose the tier through them.
FltStatus sgiLoadWithTier(FltLoadRequest* request, SgiShuffleTier tier);
FltStatus sgiSaveWithTier(FltSaveRequest* request, SgiShuffleTier tier);
// The same for the sample extension's fltLoadSamples and fltSaveSamples.
FltStatus sgiLoadSamplesWithTier(FltSampleLoadRequest* request, SgiShuffleTier tier);
FltStatus sgiSaveSamplesWithTier(FltSampleSaveRequest* request, SgiShuffleTier tier);

bool sgiHeaderAccepted(const SgiHeader& header);
SgiImageValues sgiHeaderDerive(const SgiHeader& header);
void sgiHeaderBuild(SgiHeader* header, int32_t width, int32_t height, int32_t outBitsPerPixel,
                    int32_t format);
// The header of a save through the sample extension: BPC and PIXMAX (255 or
// 65535) from bytesPerSample, ZSIZE = channels, DIMENSION 2 for one channel
// and 3 for more. sgiHeaderBuild is this at one byte per sample.
void sgiHeaderBuildSamples(SgiHeader* header, uint32_t width, uint32_t height, uint32_t channels,
                           uint32_t bytesPerSample, int32_t format);

// The two offset tables of a run-length file, byte for byte as in the file.
struct RleTablePair {
    uint8_t* startTable;
    uint8_t* lengthTable;
};

FltStatus rleTablesAllocate(RleTablePair* pair, uint32_t tableSize);
void rleTablesRelease(RleTablePair* pair);
FltStatus rleTablesRead(RleTablePair* pair, uint32_t tableSize, FltFileHandle file);
void rleTablesLookup(const RleTablePair* pair, uint32_t index, uint32_t* start, uint32_t* length);
FltStatus rleTablesReserve(uint32_t tableSize, FltFileHandle file);
void rleTablesFill(RleTablePair* pair, uint32_t index, uint32_t start, uint32_t length);
FltStatus rleTablesWrite(const RleTablePair* pair, uint32_t tableSize, FltFileHandle file);

// Compresses the n bytes of one channel row into destination (at least
// rleEncodedRowCapacity(n) bytes) and returns the number of bytes written.
int32_t rleEncodeRow(uint8_t* destination, const uint8_t* source, int32_t n);
// The same for a row of n two-byte samples as stored (2n bytes, big-endian):
// the same items in 16-bit words, into at least rleEncodedRowCapacity(n, 2)
// bytes. It allocates nothing.
int32_t rleEncodeWords(uint8_t* destination, const uint8_t* source, int32_t n);
// Expands a compressed row of L bytes into at most W bytes of destination;
// the bytes it does not reach keep what they held.
void rleDecodeRow(const uint8_t* source, uint32_t L, uint8_t* destination, uint32_t W);
// The same, returning how many bytes of destination were written.
uint32_t rleExpandRow(const uint8_t* source, uint32_t L, uint8_t* destination, uint32_t W);
// A compressed row of 16-bit samples (count and value items are big-endian
// words), each sample delivered as the 8-bit value (v + 128) / 257. Returns the
// number of bytes of destination written.
uint32_t rleExpandRow16(const uint8_t* source, uint32_t L, uint8_t* destination, uint32_t W);
// The same stream with every sample kept as stored: at most W samples, 2W
// bytes, of destination. Returns the number of samples written.
uint32_t rleExpandWords(const uint8_t* source, uint32_t L, uint8_t* destination, uint32_t W);
