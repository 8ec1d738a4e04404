// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_deflate.h"

#include <zlib.h>
#ifdef SGITOOL_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <memory>

namespace {

// Room enough for any strip's compressed bytes: deflate's stored blocks add 5
// bytes to each 64 KiB at worst, and a flush a few more.
size_t bound(size_t bytes) { return bytes + bytes / 1024 * 5 + 64; }

// Runs (zlib's run-length strategy, matches one byte back) take most of
// what deflate can take from filtered photographs, at a fraction of the
// time of a search. Content whose repeats lie further back (a ramp or a
// gradient, where a row repeats the one above moved by a pixel, or 16-bit
// samples) compresses several times better with a search of the window,
// and it shows itself by compressing well with runs alone: a strip whose
// runs take at most a third of its bytes is compressed again with a search
// (lazy matching, as at zlib's best level, over chains of at most 1024),
// and the smaller of the two kept. A strip that runs take to less than a
// 64th of its bytes (flat colour) is left as it is: its searched bytes can
// be smaller only by a part of that 64th, at the search's full cost. Both
// choices depend on the strip's bytes alone, so the file does not depend
// on the number of threads.
constexpr size_t SEARCH_IF_RUNS_TAKE_AT_MOST = 3;    // a third
constexpr size_t SEARCH_IF_RUNS_TAKE_AT_LEAST = 64;  // a 64th
constexpr int SEARCH_CHAIN = 1024;

bool deflateWithZlib(int level, int strategy, const uint8_t* dictionary, size_t dictionaryBytes,
                     const uint8_t* data, size_t bytes, bool last, std::vector<uint8_t>* out) {
    z_stream z{};
    // Raw deflate (negative window bits): the stream's header and check are
    // written around the strips by the caller.
    // The most memory for the literal buffer: longer blocks, better codes.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return false;
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    // zlib's best level, its chains shortened.
    if (strategy == Z_DEFAULT_STRATEGY && deflateTune(&z, 32, 258, 258, SEARCH_CHAIN) != Z_OK) return false;
    if (dictionaryBytes > 0 &&
        deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionaryBytes)) != Z_OK) {
        return false;
    }
    const size_t start = out->size();
    out->resize(start + bound(bytes));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(bytes);
    z.next_out = out->data() + start;
    z.avail_out = static_cast<uInt>(out->size() - start);
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0 || z.avail_out == 0) return false;
    out->resize(out->size() - z.avail_out);
    return true;
}

#ifdef SGITOOL_HAVE_ISAL
bool deflateWithIsal(const uint8_t* dictionary, size_t dictionaryBytes, const uint8_t* data,
                     size_t bytes, bool last, std::vector<uint8_t>* out) {
    // The stream state is large; it lives on the heap, not on a worker's stack.
    auto z = std::make_unique<isal_zstream>();
    isal_deflate_init(z.get());
    std::unique_ptr<uint8_t[]> levelBuffer(new uint8_t[ISAL_DEF_LVL1_DEFAULT]);
    z->level = 1;
    z->level_buf = levelBuffer.get();
    z->level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    if (dictionaryBytes > 0 &&
        isal_deflate_set_dict(z.get(), const_cast<uint8_t*>(dictionary),
                              static_cast<uint32_t>(dictionaryBytes)) != COMP_OK) {
        return false;
    }
    const size_t start = out->size();
    out->resize(start + bound(bytes));
    z->next_in = const_cast<uint8_t*>(data);
    z->avail_in = static_cast<uint32_t>(bytes);
    z->next_out = out->data() + start;
    z->avail_out = static_cast<uint32_t>(out->size() - start);
    z->end_of_stream = last ? 1 : 0;
    z->flush = last ? NO_FLUSH : SYNC_FLUSH;
    if (isal_deflate(z.get()) != COMP_OK || z->avail_in != 0 || z->avail_out == 0) return false;
    if (last && z->internal_state.state != ZSTATE_END) return false;
    out->resize(out->size() - z->avail_out);
    return true;
}
#endif

}  // namespace

namespace {

// A build without ISA-L compresses as the default does.
PngCompression available(PngCompression mode) {
#ifdef SGITOOL_HAVE_ISAL
    return mode;
#else
    static_cast<void>(mode);
    return PngCompression::Standard;
#endif
}

}  // namespace

void pngDeflateStreamHeader(PngCompression mode, uint8_t out[2]) {
    // Deflate with a 32 KiB window; the level field says "default" or
    // "fastest", and the check bits make the pair a multiple of 31.
    out[0] = 0x78;
    out[1] = available(mode) == PngCompression::Fast ? 0x01 : 0x9C;
}

bool pngDeflateStrip(PngCompression mode, const uint8_t* dictionary, size_t dictionaryBytes,
                     const uint8_t* data, size_t bytes, bool last, std::vector<uint8_t>* out) {
    if (dictionaryBytes > PNG_DEFLATE_WINDOW) {
        dictionary += dictionaryBytes - PNG_DEFLATE_WINDOW;
        dictionaryBytes = PNG_DEFLATE_WINDOW;
    }
#ifdef SGITOOL_HAVE_ISAL
    if (available(mode) == PngCompression::Fast) {
        return deflateWithIsal(dictionary, dictionaryBytes, data, bytes, last, out);
    }
#endif
    static_cast<void>(available(mode));
    const size_t start = out->size();
    if (!deflateWithZlib(Z_DEFAULT_COMPRESSION, Z_RLE, dictionary, dictionaryBytes, data, bytes, last, out)) {
        return false;
    }
    const size_t runs = out->size() - start;
    if (runs * SEARCH_IF_RUNS_TAKE_AT_MOST > bytes || runs * SEARCH_IF_RUNS_TAKE_AT_LEAST < bytes) return true;
    std::vector<uint8_t> searched;
    if (!deflateWithZlib(9, Z_DEFAULT_STRATEGY, dictionary, dictionaryBytes, data, bytes, last, &searched)) {
        return false;
    }
    if (searched.size() < out->size() - start) {
        out->resize(start);
        out->insert(out->end(), searched.begin(), searched.end());
    }
    return true;
}
