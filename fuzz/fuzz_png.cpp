// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's PNG reader on arbitrary bytes as a file, in process.
//
// The bytes are read from memory as the tool reads a regular file, their
// size known. The input's length steers the case, so that a file keeps its
// bytes: bit 0 set reads as for an SGI output, whose header check refuses a
// width or height above 65535 (clear: as for PNG or PNM, where only the
// memory limit bounds the size); bit 1 set gives a memory limit of 64 KiB,
// which the decoder's own state and rows pass, so that its requests are
// refused at every point (clear: 64 MiB, which a file of a few kilobytes
// cannot fill, its image data being at most 1032 times its size). Run under
// libFuzzer with -malloc_limit_mb and -rss_limit_mb above the limit, any
// allocation or resident memory that the limit did not bound is a crash.
//
// After every call: the read either succeeded or threw ToolError naming the
// input; the most memory it held, as counted against the limit, is within
// the limit; the header check ran at most once, before success, and a
// refusal from it ends the read with that refusal. On success the bitmap has
// the size that the check was given, the size in the IHDR chunk (read here
// from the bytes), top row first, with the channels the colour type allows:
// grey 1 (2 with a transparent colour), RGB and palette 3 (4 with
// transparency), grey with alpha 2, RGBA 4; its samples are two bytes for a
// bit depth of 16 and one byte for any other.
//
// The chunk walk alone, over all the bytes: its verdict is the same taken in
// one read and in reads of 1 to 13 bytes, and is the one the chunk layout
// gives, followed here from the format's rules.

#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "png_chunk_walk.h"
#include "png_memory_source.h"
#include "png_reader.h"
#include "tool_error.h"

namespace {

constexpr uint64_t LARGE_LIMIT = uint64_t{64} << 20;
constexpr uint64_t SMALL_LIMIT = uint64_t{64} << 10;
constexpr int32_t SGI_MAX_SIZE = 65535;
constexpr const char* NAME = "fuzz.png";

struct HeaderSeen {
    int calls = 0;
    int32_t width = 0, height = 0, channels = 0;
};

// IHDR as the format lays it out: the signature, then a chunk of length 13
// and type IHDR whose data starts with the width and the height.
bool readIhdr(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, int* bitDepth,
              int* colourType) {
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 33 || std::memcmp(data, SIGNATURE, 8) != 0) return false;
    if (fuzz::readBig32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    *width = fuzz::readBig32(data + 16);
    *height = fuzz::readBig32(data + 20);
    *bitDepth = data[24];
    *colourType = data[25];
    return true;
}

bool channelsFitColourType(int channels, int colourType) {
    switch (colourType) {
        case 0: return channels == 1 || channels == 2;
        case 2:
        case 3: return channels == 3 || channels == 4;
        case 4: return channels == 2;
        case 6: return channels == 4;
        default: return false;
    }
}

// The first fault of the chunk layout: the signature's 8 bytes, then for
// each whole chunk header a big-endian length and a type; the chunk's data
// and CRC must end within the file, and the first chunk must be IHDR.
PngChunkWalk::Fault layoutFault(const uint8_t* data, size_t size) {
    for (uint64_t at = 8; at + 8 <= size;) {
        const uint64_t end = at + 8 + fuzz::readBig32(data + at) + 4;
        if (end > size) return PngChunkWalk::Fault::PastEnd;
        if (at == 8 && std::memcmp(data + at + 4, "IHDR", 4) != 0) {
            return PngChunkWalk::Fault::FirstNotIhdr;
        }
        at = end;
    }
    return PngChunkWalk::Fault::None;
}

void checkChunkWalk(const uint8_t* data, size_t size) {
    PngChunkWalk whole(size);
    whole.take(data, size);
    PngChunkWalk pieces(size);
    for (size_t at = 0, n = 1; at < size && pieces.take(data + at, std::min(n, size - at));) {
        at += std::min(n, size - at);
        n = n % 13 + 1;
    }
    FUZZ_CHECK(whole.fault() == layoutFault(data, size));
    FUZZ_CHECK(pieces.fault() == whole.fault());
}

}  // namespace

// The address sanitizer keeps released blocks in a quarantine, 256 MiB by
// default, all of it resident; a small one leaves -rss_limit_mb to measure
// what the reader holds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkChunkWalk(data, size);
    const bool sgiOutput = (size & 1) != 0;
    const uint64_t limit = (size & 2) != 0 ? SMALL_LIMIT : LARGE_LIMIT;
    MemorySource source(data, size);

    HeaderSeen seen;
    bool refusedByCheck = false;
    const PngHeaderCheck check = [&](int32_t width, int32_t height, int32_t channels) {
        ++seen.calls;
        seen.width = width;
        seen.height = height;
        seen.channels = channels;
        if (sgiOutput && (width > SGI_MAX_SIZE || height > SGI_MAX_SIZE)) {
            refusedByCheck = true;
            throw ToolError("too large for SGI");
        }
    };

    HostBitmap bitmap;
    bool read = false;
    uint64_t peak = 0;
    try {
        peak = pngReadStream(source, NAME, limit, check, &bitmap);
        read = true;
    } catch (const ToolError& e) {
        const std::string message = e.what();
        FUZZ_CHECK(refusedByCheck ? message == "too large for SGI"
                                  : message.rfind(std::string(NAME) + ": ", 0) == 0);
    }
    FUZZ_CHECK(seen.calls <= 1);
    FUZZ_CHECK(peak <= limit);
    if (!read) return 0;

    FUZZ_CHECK(!refusedByCheck && seen.calls == 1);
    FUZZ_CHECK(bitmap.width == seen.width && bitmap.height == seen.height);
    FUZZ_CHECK(bitmap.channels == seen.channels);
    FUZZ_CHECK(!bitmap.bottomUp);
    FUZZ_CHECK(hostBitmapByteSize(bitmap.width, bitmap.height, bitmap.channels, bitmap.bytesPerSample) <=
               limit);
    uint32_t width = 0, height = 0;
    int bitDepth = -1, colourType = -1;
    FUZZ_CHECK(readIhdr(data, size, &width, &height, &bitDepth, &colourType));
    FUZZ_CHECK(uint32_t(bitmap.width) == width && uint32_t(bitmap.height) == height);
    FUZZ_CHECK(channelsFitColourType(bitmap.channels, colourType));
    FUZZ_CHECK(bitmap.bytesPerSample == (bitDepth == 16 ? 2 : 1));
    if (sgiOutput) FUZZ_CHECK(bitmap.width <= SGI_MAX_SIZE && bitmap.height <= SGI_MAX_SIZE);
    return 0;
}
