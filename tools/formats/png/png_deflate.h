// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// One zlib stream made in strips that can be compressed apart, on as many
// threads as there are strips: each strip is raw deflate primed with the 32
// KiB of input before it (the window a single stream would have had), and
// ends on a byte boundary (a sync flush) so that the strips' bytes follow one
// another as one stream; the last strip ends the stream. The stream's header
// and its Adler-32, joined from the strips' own (adler32_combine), are the
// caller's to write around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PngCompression {
    // zlib at its default level with the run-length strategy (matches of
    // distance 1 only), which on filtered photographs compresses as well as
    // a search does in half the time or less; a strip that runs compress
    // well (ramps, gradients, line art) is compressed again with a search,
    // and the smaller kept.
    Standard,
    // ISA-L's fastest level: several times faster again, for a larger file
    // (a build without ISA-L, the Windows one, compresses as Standard).
    Fast,
};

// Bytes of input before a strip that prime it.
constexpr size_t PNG_DEFLATE_WINDOW = size_t{32} << 10;

// The two bytes that open the stream.
void pngDeflateStreamHeader(PngCompression mode, uint8_t out[2]);

// Appends the compressed bytes of `data` to `out`, primed with `dictionary`
// (the input just before it, up to PNG_DEFLATE_WINDOW bytes, or none for the
// first strip); `last` ends the stream. False when the compressor cannot be
// set up (no memory).
bool pngDeflateStrip(PngCompression mode, const uint8_t* dictionary, size_t dictionaryBytes,
                     const uint8_t* data, size_t bytes, bool last, std::vector<uint8_t>* out);
