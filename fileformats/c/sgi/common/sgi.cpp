// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// SGI image format filter.
//
// The file, in the order it is laid out:
//
//   Header, bytes 0..511, every number big-endian:
//     0  MAGIC      2  474 (01 DA)
//     2  STORAGE    1  0 channel rows stored as they are, 1 run-length compressed
//     3  BPC        1  bytes per sample, 1 or 2
//     4  DIMENSION  2  1, 2 or 3; used for nothing else
//     6  XSIZE      2  width
//     8  YSIZE      2  height
//    10  ZSIZE      2  channels
//    12  PIXMIN 4, PIXMAX 4, DUMMY 4, IMAGENAME 80 (ignored on reading)
//   104  COLORMAP   4  only its least significant byte (107) is examined: below 4
//   108  DUMMY    404
//
//   Uncompressed (STORAGE 0): ZSIZE planes of XSIZE × YSIZE samples; plane i
//   begins at 512 + i × W × H, and inside it file row r (row 0 is the bottom
//   row of the picture) at r × W samples.
//
//   Run-length (STORAGE 1): two tables of ZSIZE × YSIZE big-endian 32-bit
//   entries right after the header, the start offsets and then the lengths of
//   the compressed channel rows; the entry of channel i and file row r has index
//   i × H + r. The rows themselves may lie anywhere behind the tables.
//
//   A compressed row is a stream of items, each led by a count byte: bit 7 set
//   for a literal (the count's bytes follow as they are), clear for a run (one
//   value byte follows, repeated count times). Writers end every row with a
//   zero count byte, which the decoder ignores as a row's last byte; a zero
//   count elsewhere is skipped together with the byte after it.
//   With BPC 2 the count and value items are 16-bit words instead of bytes,
//   and the zero that ends a row is a zero word.
//
// The filter reaches files and memory only through the kernel's services and
// keeps no state between calls: every block it allocates is released and every
// file it opens is closed before an entry point returns.

#include "sgi.h"

#include <cstring>

#include "flt_entry_points.h"
#include "kernel_services.h"

namespace {

// Every allocation names this source unit and the line that the kernel's
// ledger knows the call by.
constexpr FltChar SOURCE_NAME[] = u"fileformats/c/sgi/common/sgi";

constexpr int32_t LINE_TABLES_START_ALLOCATE = 88;
constexpr int32_t LINE_TABLES_LENGTH_ALLOCATE = 91;
constexpr int32_t LINE_TABLES_START_RELEASE_EARLY = 93;
constexpr int32_t LINE_TABLES_START_RELEASE = 128;
constexpr int32_t LINE_TABLES_LENGTH_RELEASE = 129;
constexpr int32_t LINE_ENCODER_LITERAL_ALLOCATE = 222;
constexpr int32_t LINE_ENCODER_LITERAL_RELEASE = 313;
constexpr int32_t LINE_LOAD_PIXEL_ROW_ALLOCATE = 442;
constexpr int32_t LINE_LOAD_CHANNEL_ALLOCATE = 449;
constexpr int32_t LINE_LOAD_PIXEL_ROW_RELEASE_NO_CHANNEL = 451;
constexpr int32_t LINE_LOAD_PIXEL_ROW_RELEASE_NO_TABLES = 467;
constexpr int32_t LINE_LOAD_CHANNEL_RELEASE_NO_TABLES = 468;
constexpr int32_t LINE_LOAD_COMPRESSED_ALLOCATE = 479;
constexpr int32_t LINE_LOAD_PIXEL_ROW_RELEASE = 555;
constexpr int32_t LINE_LOAD_CHANNEL_RELEASE = 556;
constexpr int32_t LINE_LOAD_COMPRESSED_RELEASE = 559;
constexpr int32_t LINE_SAVE_CHANNEL_ALLOCATE = 627;
constexpr int32_t LINE_SAVE_COMPRESSED_ALLOCATE = 654;
constexpr int32_t LINE_SAVE_CHANNEL_RELEASE = 753;
constexpr int32_t LINE_SAVE_COMPRESSED_RELEASE = 756;
// The sample extension's loads and saves name the lines of the same blocks
// of fltLoad and fltSave, plus this; the offset tables keep their own lines.
constexpr int32_t SAMPLE_LINE_OFFSET = 1000;

constexpr FltChar COMPRESSION_RLE[] = u"Run Length";
constexpr FltChar COMPRESSION_NONE[] = u"None";

// The one byte written to make a file long enough before its real contents.
constexpr uint8_t RESERVATION_BYTE = '0';

// Loading and saving take at most four channels (bitmaps of 8, 24 or 32 bits
// per pixel, or 1 to 4 channels through the sample extension); with 16-bit
// sizes, the 32-bit products of
// channels, rows and sample bytes below stay far from 2^31: a table moves in
// one int32 read or write, and so does a channel row.
constexpr uint32_t MAX_CHANNELS = 4;
constexpr uint64_t LARGEST_TABLE = uint64_t{MAX_CHANNELS} * SGI_MAX_DIMENSION * RLE_TABLE_ENTRY_SIZE;
constexpr uint64_t LARGEST_CHANNEL_ROW = uint64_t{SGI_MAX_DIMENSION} * SGI_BPC_16;
static_assert(LARGEST_TABLE < (uint64_t{1} << 31));
static_assert(LARGEST_CHANNEL_ROW < (uint64_t{1} << 31));

void writeBig16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void writeBig32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The fields that the information record and the bitmap description share,
// as an accepted header gives them.
template <typename Record>
void describeImage(Record* r, const SgiImageValues& v) {
    r->width = static_cast<int32_t>(v.width);
    r->height = static_cast<int32_t>(v.height);
    r->bitsPerPixel = v.bitsPerPixel;
    r->colourOrder = 0;
    r->orientation = FLT_ORIENT_BOTTOM_UP;
    r->byteSize = v.imageByteSize;
}

uint8_t* allocateBytes(int32_t count, uint64_t size, int32_t line) {
    return static_cast<uint8_t*>(kernelAllocate(count, size, line, SOURCE_NAME));
}

void releaseBytes(uint8_t* block, int32_t line) { kernelRelease(block, line, SOURCE_NAME); }

}  // namespace

// ---------------------------------------------------------------------------
// Header

// The rule is sgi_format.h's, shared with the hosts that say why a header
// was refused.
bool sgiHeaderAccepted(const SgiHeader& header) { return sgiHeaderFault(header.bytes) == SgiHeaderFault::None; }

SgiImageValues sgiHeaderDerive(const SgiHeader& header) {
    const uint8_t* h = header.bytes;
    SgiImageValues v{};
    v.storage = h[SGI_OFFSET_STORAGE];
    v.bytesPerSample = h[SGI_OFFSET_BPC];
    v.width = sgiReadBig16(h + SGI_OFFSET_XSIZE);
    v.height = sgiReadBig16(h + SGI_OFFSET_YSIZE);
    v.channels = sgiReadBig16(h + SGI_OFFSET_ZSIZE);
    v.pixelMin = sgiReadBig32(h + SGI_OFFSET_PIXMIN);
    v.pixelMax = sgiReadBig32(h + SGI_OFFSET_PIXMAX);
    v.bitsPerPixel = static_cast<int32_t>(8 * v.channels);
    v.format = v.storage == SGI_STORAGE_RLE ? FLT_FORMAT_SGI_RLE : FLT_FORMAT_SGI;
    // A kernel bitmap row is padded to whole 32-bit words. Formed in 64 bits:
    // 8 × 65535 channels × 65535 pixels does not fit in 32.
    v.rowByteSize = ((uint64_t{static_cast<uint32_t>(v.bitsPerPixel)} * v.width + 31) / 32) * 4;
    v.imageByteSize = v.rowByteSize * v.height;
    return v;
}

void sgiHeaderBuild(SgiHeader* header, int32_t width, int32_t height, int32_t outBitsPerPixel,
                    int32_t format) {
    const uint32_t channels = outBitsPerPixel == 8 ? 1u : outBitsPerPixel == 24 ? 3u : 4u;
    sgiHeaderBuildSamples(header, static_cast<uint32_t>(width), static_cast<uint32_t>(height), channels,
                          SGI_BPC_8, format);
}

void sgiHeaderBuildSamples(SgiHeader* header, uint32_t width, uint32_t height, uint32_t channels,
                           uint32_t bytesPerSample, int32_t format) {
    uint8_t* h = header->bytes;
    std::memset(h, 0, SGI_HEADER_SIZE);
    writeBig16(h + SGI_OFFSET_MAGIC, SGI_MAGIC);
    h[SGI_OFFSET_STORAGE] = format == FLT_FORMAT_SGI_RLE ? SGI_STORAGE_RLE : SGI_STORAGE_VERBATIM;
    h[SGI_OFFSET_BPC] = static_cast<uint8_t>(bytesPerSample);
    // A grey image is two-dimensional; grey with alpha has a third dimension
    // like colour.
    writeBig16(h + SGI_OFFSET_DIMENSION, channels == 1 ? SGI_DIMENSION_GREY : SGI_DIMENSION_CHANNELS);
    writeBig16(h + SGI_OFFSET_XSIZE, width & SGI_MAX_DIMENSION);
    writeBig16(h + SGI_OFFSET_YSIZE, height & SGI_MAX_DIMENSION);
    writeBig16(h + SGI_OFFSET_ZSIZE, channels);
    // PIXMIN, COLORMAP and the rest stay 0.
    writeBig32(h + SGI_OFFSET_PIXMAX, bytesPerSample == SGI_BPC_16 ? SGI_PIXMAX_16 : SGI_PIXMAX_8);
}

// ---------------------------------------------------------------------------
// Run-length offset tables. Entries stay in file byte order in memory, so each
// table moves between file and memory in one read or one write.

FltStatus rleTablesAllocate(RleTablePair* pair, uint32_t tableSize) {
    pair->startTable = allocateBytes(1, tableSize, LINE_TABLES_START_ALLOCATE);
    if (pair->startTable == nullptr) return FLT_OUT_OF_MEMORY;
    pair->lengthTable = allocateBytes(1, tableSize, LINE_TABLES_LENGTH_ALLOCATE);
    if (pair->lengthTable == nullptr) {
        releaseBytes(pair->startTable, LINE_TABLES_START_RELEASE_EARLY);
        pair->startTable = nullptr;
        return FLT_OUT_OF_MEMORY;
    }
    return FLT_OK;
}

void rleTablesRelease(RleTablePair* pair) {
    releaseBytes(pair->startTable, LINE_TABLES_START_RELEASE);
    releaseBytes(pair->lengthTable, LINE_TABLES_LENGTH_RELEASE);
    pair->startTable = nullptr;
    pair->lengthTable = nullptr;
}

// Both tables from the current position, which is right behind the header.
FltStatus rleTablesRead(RleTablePair* pair, uint32_t tableSize, FltFileHandle file) {
    const auto count = static_cast<int32_t>(tableSize);
    if (kernelRead(file, pair->startTable, count) != count) return FLT_READ_FAILED;
    if (kernelRead(file, pair->lengthTable, count) != count) return FLT_READ_FAILED;
    return FLT_OK;
}

void rleTablesLookup(const RleTablePair* pair, uint32_t index, uint32_t* start, uint32_t* length) {
    *start = sgiReadBig32(pair->startTable + RLE_TABLE_ENTRY_SIZE * uint64_t{index});
    *length = sgiReadBig32(pair->lengthTable + RLE_TABLE_ENTRY_SIZE * uint64_t{index});
}

// Makes the file long enough for both tables before the first compressed row
// is appended: the last table byte is written now and overwritten at the end.
FltStatus rleTablesReserve(uint32_t tableSize, FltFileHandle file) {
    // The new position is not needed: a seek forward does not fail, and the
    // write reports whatever goes wrong at the place it lands.
    kernelSeek(file, 2 * int64_t{tableSize} - 1, KERNEL_SEEK_CURRENT);
    return kernelWrite(file, &RESERVATION_BYTE, 1) == 1 ? FLT_OK : FLT_WRITE_FAILED;
}

void rleTablesFill(RleTablePair* pair, uint32_t index, uint32_t start, uint32_t length) {
    writeBig32(pair->startTable + RLE_TABLE_ENTRY_SIZE * uint64_t{index}, start);
    writeBig32(pair->lengthTable + RLE_TABLE_ENTRY_SIZE * uint64_t{index}, length);
}

FltStatus rleTablesWrite(const RleTablePair* pair, uint32_t tableSize, FltFileHandle file) {
    const auto count = static_cast<int32_t>(tableSize);
    // Result not needed: the writes that follow report any failure.
    kernelSeek(file, SGI_HEADER_SIZE, KERNEL_SEEK_START);
    if (kernelWrite(file, pair->startTable, count) != count) return FLT_WRITE_FAILED;
    if (kernelWrite(file, pair->lengthTable, count) != count) return FLT_WRITE_FAILED;
    return FLT_OK;
}

// ---------------------------------------------------------------------------
// Run-length row codec
//
// One set of item rules for both sample sizes. With one-byte samples a count
// is a byte and a run's value a byte; with two-byte samples (BPC 2) both are
// 16-bit words, big-endian like the samples, the count in the low byte of its
// word and the high byte 0. Samples are only compared and copied, never taken
// apart, so both directions work on them as the file stores them.

namespace {

// Eight bytes from p as one word, the byte at p lowest, whatever the machine.
uint64_t loadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

constexpr uint64_t BYTES_01 = 0x0101010101010101ull;
constexpr uint64_t BYTES_80 = 0x8080808080808080ull;
constexpr uint64_t LANES16_0001 = 0x0001000100010001ull;
constexpr uint64_t LANES16_8000 = 0x8000800080008000ull;

// The lowest byte of w that is zero, or 8 when none is: the lowest byte that
// the borrow test marks is always a real zero (marks above it may not be).
int32_t lowestZeroByte(uint64_t w) {
    const uint64_t marks = (w - BYTES_01) & ~w & BYTES_80;
    return marks == 0 ? 8 : __builtin_ctzll(marks) / 8;
}

// The same for the four 16-bit lanes of w, or 4 when none is zero.
int32_t lowestZeroLane16(uint64_t w) {
    const uint64_t marks = (w - LANES16_0001) & ~w & LANES16_8000;
    return marks == 0 ? 4 : __builtin_ctzll(marks) / 16;
}

// Samples of S bytes as the codec sees them: compared and copied as stored.
template <uint32_t S>
struct Units;

template <>
struct Units<1> {
    using Value = uint8_t;
    static Value at(const uint8_t* s, int32_t i) { return s[i]; }

    // The first t >= i at which three equal samples begin (t + 2 < n), or n.
    static int32_t firstTriple(const uint8_t* s, int32_t i, int32_t n) {
        int32_t t = i;
        for (; t + 10 <= n; t += 8) {
            const uint64_t w0 = loadWord(s + t);
            const uint64_t w1 = loadWord(s + t + 1);
            const uint64_t w2 = loadWord(s + t + 2);
            // Byte b of (w0 ^ w1) | (w1 ^ w2) is zero where s[t+b] begins a triple.
            const int32_t z = lowestZeroByte((w0 ^ w1) | (w1 ^ w2));
            if (z < 8) return t + z;
        }
        for (; t + 2 < n; ++t) {
            if (s[t] == s[t + 1] && s[t + 1] == s[t + 2]) return t;
        }
        return n;
    }

    // How many samples from i on, at most limit and not past n, equal sample ref.
    static int32_t equalRun(const uint8_t* s, int32_t i, int32_t n, int32_t ref, int32_t limit) {
        const int32_t end = n - i < limit ? n : i + limit;
        const uint8_t v = s[ref];
        const uint64_t pattern = BYTES_01 * v;
        int32_t k = i;
        for (; k + 8 <= end; k += 8) {
            const uint64_t diff = loadWord(s + k) ^ pattern;
            if (diff != 0) return k + __builtin_ctzll(diff) / 8 - i;
        }
        while (k < end && s[k] == v) ++k;
        return k - i;
    }
};

template <>
struct Units<2> {
    // The two stored bytes in the machine's order: only ever compared.
    using Value = uint16_t;
    static Value at(const uint8_t* s, int32_t i) {
        Value v;
        std::memcpy(&v, s + 2 * i, 2);
        return v;
    }

    static int32_t firstTriple(const uint8_t* s, int32_t i, int32_t n) {
        int32_t t = i;
        for (; t + 6 <= n; t += 4) {
            const uint64_t w0 = loadWord(s + 2 * t);
            const uint64_t w1 = loadWord(s + 2 * t + 2);
            const uint64_t w2 = loadWord(s + 2 * t + 4);
            const int32_t z = lowestZeroLane16((w0 ^ w1) | (w1 ^ w2));
            if (z < 4) return t + z;
        }
        for (; t + 2 < n; ++t) {
            if (at(s, t) == at(s, t + 1) && at(s, t + 1) == at(s, t + 2)) return t;
        }
        return n;
    }

    static int32_t equalRun(const uint8_t* s, int32_t i, int32_t n, int32_t ref, int32_t limit) {
        const int32_t end = n - i < limit ? n : i + limit;
        // The lane as loadWord sees it: the first stored byte lowest.
        const uint64_t lane = uint64_t{s[2 * ref]} | (uint64_t{s[2 * ref + 1]} << 8);
        const uint64_t pattern = LANES16_0001 * lane;
        const Value v = at(s, ref);
        int32_t k = i;
        for (; k + 4 <= end; k += 4) {
            const uint64_t diff = loadWord(s + 2 * k) ^ pattern;
            if (diff != 0) return k + __builtin_ctzll(diff) / 16 - i;
        }
        while (k < end && at(s, k) == v) ++k;
        return k - i;
    }
};

// The encoder's output so far and its pending literal. The pending literal is
// always a contiguous stretch of the source row, so it is kept as a position
// and a length (in samples) and each literal item is copied straight from the row.
struct RleEncoder {
    uint8_t* out;
    const uint8_t* row;
    int32_t written;  // bytes
    int32_t literalStart;
    int32_t literalLength;
};

// n bytes, in moves of fixed size: the last move of a stretch overlaps the one
// before it instead of going past the end. A copy of variable size would be a
// string instruction, slow to start for items this short.
void copyItemBytes(uint8_t* to, const uint8_t* from, int32_t n) {
    const auto size = static_cast<size_t>(n);
    if (size >= 16) {
        for (size_t k = 0; k + 16 < size; k += 16) std::memcpy(to + k, from + k, 16);
        std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else {
        for (size_t k = 0; k < size; ++k) to[k] = from[k];
    }
}

// A count item at o: one byte, or a word whose high byte is 0.
template <uint32_t S>
void putCount(uint8_t* o, uint32_t count) {
    if constexpr (S == 2) o[0] = 0;
    o[S - 1] = static_cast<uint8_t>(count);
}

template <uint32_t S>
void encoderWriteCount(RleEncoder* e, uint32_t count) {
    putCount<S>(e->out + e->written, count);
    e->written += static_cast<int32_t>(S);
}

// A run of count samples equal to the one at position.
template <uint32_t S>
void encoderWriteRun(RleEncoder* e, uint32_t count, int32_t position) {
    uint8_t* o = e->out + e->written;
    putCount<S>(o, count);
    const uint8_t* value = e->row + S * static_cast<uint32_t>(position);
    o[S] = value[0];
    if constexpr (S == 2) o[3] = value[1];
    e->written += static_cast<int32_t>(2 * S);
}

void encoderAppendLiteral(RleEncoder* e, int32_t position) {
    if (e->literalLength == 0) e->literalStart = position;
    ++e->literalLength;
}

// Whole items of 127 samples first, then one item of the rest.
template <uint32_t S>
void encoderWriteLiteral(RleEncoder* e) {
    const uint8_t* from = e->row + S * static_cast<uint32_t>(e->literalStart);
    int32_t left = e->literalLength;
    while (left > 0) {
        const int32_t item = left > static_cast<int32_t>(RLE_MAX_COUNT)
                                 ? static_cast<int32_t>(RLE_MAX_COUNT)
                                 : left;
        encoderWriteCount<S>(e, RLE_LITERAL_BIT | static_cast<uint32_t>(item));
        const int32_t bytes = static_cast<int32_t>(S) * item;
        copyItemBytes(e->out + e->written, from, bytes);
        e->written += bytes;
        from += bytes;
        left -= item;
    }
    e->literalLength = 0;
}

// The choice between runs and literals is fixed, so that every build on every
// machine writes the same bytes for the same row:
//   a. the sample repeats: the run grows; a run of 127 is written and restarts;
//   b. at position 1, a run of one for sample 0 when samples 1 and 2 are
//      equal, otherwise samples 0 and 1 go into the literal;
//   c. three equal samples begin here: what is pending is written;
//   d. any other change: a pair joins the literal, a run of three or more is
//      written, and the new sample joins the literal.
// Every row ends with a zero count; a row of one sample is a run of one.
template <uint32_t S>
int32_t encodeItems(uint8_t* destination, const uint8_t* source, int32_t n) {
    using U = Units<S>;
    RleEncoder e{destination, source, 0, 0, 0};
    const uint8_t* s = source;
    if (n == 1) {
        encoderWriteRun<S>(&e, 1, 0);
    } else if (n >= 2) {
        uint32_t r = 1;
        for (int32_t i = 1; i < n; ++i) {
            // Stretches whose steps are known in advance are taken whole; what
            // each step would do is unchanged, so the bytes written are too.
            if (r == 1 && i >= 2 && U::at(s, i) != U::at(s, i - 1) && e.literalLength > 0 &&
                e.literalStart + e.literalLength == i) {
                // Sample i - 1 ends the pending literal. Until three equal
                // samples begin at t, every sample joins it: single ones by
                // rule d, and pairs by rule a and then rule d. Steps i to t - 2
                // are taken here; the steps from t - 1 on are left to the
                // rules. A pair ending at t - 2 is taken whole: sample t - 1
                // differs from both of its neighbours, so rule d at t - 1
                // would join the pair's second sample to the literal anyway.
                const int32_t j = U::firstTriple(s, i, n) - 1;
                if (j > i) {
                    e.literalLength += j - i;
                    i = j;
                }
            } else if (r < RLE_MAX_COUNT && U::at(s, i) == U::at(s, i - 1)) {
                // Rule a below the longest run: the run grows by each equal sample.
                const int32_t steps =
                    U::equalRun(s, i, n, i - 1, static_cast<int32_t>(RLE_MAX_COUNT - r)) - 1;
                if (steps > 0) {
                    r += static_cast<uint32_t>(steps);
                    i += steps;
                }
            }
            const typename U::Value c = U::at(s, i);
            const typename U::Value p = U::at(s, i - 1);
            if (c == p) {                                                          // rule a
                if (r < RLE_MAX_COUNT) {
                    ++r;
                } else {
                    encoderWriteRun<S>(&e, RLE_MAX_COUNT, i - 1);
                    if (i + 1 >= n || U::at(s, i + 1) != c) encoderAppendLiteral(&e, i);
                    r = 1;
                }
            } else if (i == 1) {                                                   // rule b
                if (n > 2 && U::at(s, 2) == c) {
                    encoderWriteRun<S>(&e, 1, 0);
                } else {
                    encoderAppendLiteral(&e, 0);
                    encoderAppendLiteral(&e, 1);
                }
            } else if (i + 2 < n && U::at(s, i + 1) == c && U::at(s, i + 2) == c) {  // rule c
                if (e.literalLength > 0) {
                    if (r == 2) encoderAppendLiteral(&e, i - 1);
                    encoderWriteLiteral<S>(&e);
                } else if (r >= 2) {
                    encoderWriteRun<S>(&e, r, i - 1);
                }
                r = 1;
            } else {                                                               // rule d
                if (r == 2) {
                    if (e.literalLength == 0) encoderAppendLiteral(&e, i - 2);
                    encoderAppendLiteral(&e, i - 1);
                } else if (r >= 3) {
                    encoderWriteRun<S>(&e, r, i - 1);
                }
                encoderAppendLiteral(&e, i);
                r = 1;
            }
        }
        if (e.literalLength > 0) {
            if (r == 2) encoderAppendLiteral(&e, n - 1);
            encoderWriteLiteral<S>(&e);
        } else if (r >= 2) {
            encoderWriteRun<S>(&e, r, n - 1);
        }
    }
    encoderWriteCount<S>(&e, RLE_END_OF_ROW);
    return e.written;
}

}  // namespace

int32_t rleEncodeRow(uint8_t* destination, const uint8_t* source, int32_t n) {
    // The pending literal is read from the row itself; the kernel's literal
    // block is still taken and returned once per row, and a row is encoded the
    // same whether or not the block could be had.
    uint8_t* literalBlock =
        allocateBytes(1, static_cast<uint64_t>(n > 0 ? n : 0), LINE_ENCODER_LITERAL_ALLOCATE);
    const int32_t written = encodeItems<1>(destination, source, n);
    if (literalBlock != nullptr) releaseBytes(literalBlock, LINE_ENCODER_LITERAL_RELEASE);
    return written;
}

int32_t rleEncodeWords(uint8_t* destination, const uint8_t* source, int32_t n) {
    return encodeItems<2>(destination, source, n);
}

// An item is begun only while two bytes are left, so a lone last byte (the
// zero that ends a row) is never taken as a count. A zero count before that
// skips itself and the byte after it. Nothing is read at or past L and nothing
// written past W.
uint32_t rleExpandRow(const uint8_t* source, uint32_t L, uint8_t* destination, uint32_t W) {
    uint64_t pos = 0;
    uint32_t k = 0;
    while (pos + 1 < L && k < W) {
        const uint8_t b = source[pos];
        const uint32_t m = b & RLE_MAX_COUNT;
        uint32_t take = m < W - k ? m : W - k;
        if (b & RLE_LITERAL_BIT) {
            const uint64_t available = L - (pos + 1);
            if (take > available) take = static_cast<uint32_t>(available);
            copyItemBytes(destination + k, source + pos + 1, static_cast<int32_t>(take));
            pos += 1 + uint64_t{m};
        } else {
            std::memset(destination + k, source[pos + 1], take);
            pos += 2;
        }
        k += take;
    }
    return k;
}

void rleDecodeRow(const uint8_t* source, uint32_t L, uint8_t* destination, uint32_t W) {
    rleExpandRow(source, L, destination, W);
}

namespace {

// A 16-bit sample scaled to 8 bits with rounding.
uint8_t sampleTo8(uint32_t v) { return static_cast<uint8_t>((v + 128) / 257); }

// The items of a row of 16-bit words, by the same rules as rleExpandRow: an
// item is begun only while two words are left. put.literal(k, from, take)
// receives take stored samples for samples k on, put.run(k, value, take) one
// stored sample to repeat; they decide what a sample becomes.
template <typename Put>
uint32_t walkWordItems(const uint8_t* source, uint32_t L, uint32_t W, Put put) {
    uint64_t pos = 0;
    uint32_t k = 0;
    while (pos + 4 <= L && k < W) {
        const uint32_t word = sgiReadBig16(source + pos);
        const uint32_t m = word & RLE_MAX_COUNT;
        uint32_t take = m < W - k ? m : W - k;
        if (word & RLE_LITERAL_BIT) {
            const uint64_t available = (L - (pos + 2)) / 2;
            if (take > available) take = static_cast<uint32_t>(available);
            put.literal(k, source + pos + 2, take);
            pos += 2 + 2 * uint64_t{m};
        } else {
            put.run(k, source + pos + 2, take);
            pos += 4;
        }
        k += take;
    }
    return k;
}

// Samples as 8-bit values, (v + 128) / 257.
struct PutNarrowed {
    uint8_t* destination;
    void literal(uint32_t k, const uint8_t* from, uint32_t take) const {
        for (uint32_t t = 0; t < take; ++t) destination[k + t] = sampleTo8(sgiReadBig16(from + 2 * t));
    }
    void run(uint32_t k, const uint8_t* value, uint32_t take) const {
        std::memset(destination + k, sampleTo8(sgiReadBig16(value)), take);
    }
};

// Samples as stored, two bytes each.
struct PutStored {
    uint8_t* destination;
    void literal(uint32_t k, const uint8_t* from, uint32_t take) const {
        copyItemBytes(destination + 2 * uint64_t{k}, from, static_cast<int32_t>(2 * take));
    }
    void run(uint32_t k, const uint8_t* value, uint32_t take) const {
        uint8_t* to = destination + 2 * uint64_t{k};
        uint16_t v;
        std::memcpy(&v, value, 2);
        // Every lane the same sample, so the stored order holds on any machine.
        const uint64_t pattern = LANES16_0001 * v;
        uint32_t t = 0;
        for (; t + 4 <= take; t += 4) std::memcpy(to + 2 * t, &pattern, 8);
        for (; t < take; ++t) std::memcpy(to + 2 * t, value, 2);
    }
};

}  // namespace

uint32_t rleExpandRow16(const uint8_t* source, uint32_t L, uint8_t* destination, uint32_t W) {
    return walkWordItems(source, L, W, PutNarrowed{destination});
}

uint32_t rleExpandWords(const uint8_t* source, uint32_t L, uint8_t* destination, uint32_t W) {
    return walkWordItems(source, L, W, PutStored{destination});
}

// ---------------------------------------------------------------------------
// Information query: from the header alone, on the kernel's open handle.

namespace {

// Seeks to 0 and reads the header: FLT_OK, FLT_NO_HEADER or FLT_BAD_HEADER.
FltStatus readHeaderFromStart(FltFileHandle file, SgiHeader* header) {
    // Result not needed: a handle that cannot be moved fails the read.
    kernelSeek(file, 0, KERNEL_SEEK_START);
    if (kernelRead(file, header->bytes, SGI_HEADER_SIZE) != SGI_HEADER_SIZE) return FLT_NO_HEADER;
    return sgiHeaderAccepted(*header) ? FLT_OK : FLT_BAD_HEADER;
}

// The extension's description of an accepted header.
void describeSamples(const SgiImageValues& v, FltSampleImage* image) {
    image->format = v.format;
    image->width = static_cast<int32_t>(v.width);
    image->height = static_cast<int32_t>(v.height);
    image->channels = static_cast<int32_t>(v.channels);
    image->bytesPerSample = static_cast<int32_t>(v.bytesPerSample);
    // At most 8 × 2 × 65535: in 32 bits.
    image->bitsPerPixel = static_cast<int32_t>(8 * v.bytesPerSample * v.channels);
    image->pixelMin = v.pixelMin;
    image->pixelMax = v.pixelMax;
    image->rowBytes = uint64_t{v.width} * v.channels * v.bytesPerSample;
    image->imageBytes = image->rowBytes * v.height;
}

}  // namespace

FltStatus fltInfo(FltInfoRequest* request) {
    SgiHeader header;
    const FltStatus status = readHeaderFromStart(request->file, &header);
    if (status != FLT_OK) return status;

    const SgiImageValues v = sgiHeaderDerive(header);
    FltImageInfo* info = request->info;
    info->format = v.format;
    describeImage(info, v);
    const FltChar* name = v.storage == SGI_STORAGE_RLE ? COMPRESSION_RLE : COMPRESSION_NONE;
    for (size_t i = 0; i < 20; ++i) {
        info->compression[i] = name[i];
        if (name[i] == 0) break;
    }
    return FLT_OK;
}

FltStatus fltInfoSamples(FltSampleInfoRequest* request) {
    if (request->recordSize != sizeof(FltSampleInfoRequest)) return FLT_BAD_RECORD_SIZE;
    SgiHeader header;
    const FltStatus status = readHeaderFromStart(request->file, &header);
    if (status != FLT_OK) return status;
    describeSamples(sgiHeaderDerive(header), request->image);
    return FLT_OK;
}

// ---------------------------------------------------------------------------
// Loading
//
// Two kinds of load share one walk through the file: fltLoad delivers rows of
// one-byte samples (two-byte samples scaled to 8 bits), with the lines and
// the row sink of the four entry points; fltLoadSamples delivers the file's
// samples as they are, with lines of its own (those of fltLoad plus 1000) and
// its own row sink.

// Loading spreads each channel row into the pixel row, and saving takes each
// channel back out of a row of pixels, with the shuffles of this header. It
// is included here, where they are first needed, so that the unit's tables
// and code keep the order they are laid out in.
#include "sgi_channel_shuffles.h"

namespace {

// The allocation and release lines of one kind of load.
struct LoadLines {
    int32_t pixelRowAllocate;
    int32_t channelAllocate;
    int32_t pixelRowReleaseNoChannel;
    int32_t pixelRowReleaseNoTables;
    int32_t channelReleaseNoTables;
    int32_t compressedAllocate;
    int32_t pixelRowRelease;
    int32_t channelRelease;
    int32_t compressedRelease;
};

constexpr LoadLines LOAD_LINES = {
    LINE_LOAD_PIXEL_ROW_ALLOCATE,          LINE_LOAD_CHANNEL_ALLOCATE,
    LINE_LOAD_PIXEL_ROW_RELEASE_NO_CHANNEL, LINE_LOAD_PIXEL_ROW_RELEASE_NO_TABLES,
    LINE_LOAD_CHANNEL_RELEASE_NO_TABLES,   LINE_LOAD_COMPRESSED_ALLOCATE,
    LINE_LOAD_PIXEL_ROW_RELEASE,           LINE_LOAD_CHANNEL_RELEASE,
    LINE_LOAD_COMPRESSED_RELEASE};

constexpr LoadLines SAMPLE_LOAD_LINES = {
    LINE_LOAD_PIXEL_ROW_ALLOCATE + SAMPLE_LINE_OFFSET,
    LINE_LOAD_CHANNEL_ALLOCATE + SAMPLE_LINE_OFFSET,
    LINE_LOAD_PIXEL_ROW_RELEASE_NO_CHANNEL + SAMPLE_LINE_OFFSET,
    LINE_LOAD_PIXEL_ROW_RELEASE_NO_TABLES + SAMPLE_LINE_OFFSET,
    LINE_LOAD_CHANNEL_RELEASE_NO_TABLES + SAMPLE_LINE_OFFSET,
    LINE_LOAD_COMPRESSED_ALLOCATE + SAMPLE_LINE_OFFSET,
    LINE_LOAD_PIXEL_ROW_RELEASE + SAMPLE_LINE_OFFSET,
    LINE_LOAD_CHANNEL_RELEASE + SAMPLE_LINE_OFFSET,
    LINE_LOAD_COMPRESSED_RELEASE + SAMPLE_LINE_OFFSET};

// How one load hands its rows over: the delivered rows' sample size (1 scales
// two-byte samples to 8 bits), the channel buffer's allocation count, the
// lines, and the call of the row sink for picture row g of H.
struct LoadDelivery {
    uint32_t bytesPerSample;
    int32_t channelBufferCount;
    const LoadLines* lines;
    FltStatus (*deliver)(const void* request, const uint8_t* row, uint32_t g, uint32_t H);
    const void* request;
};

// The blocks of one load; each is null until allocated.
struct LoadBuffers {
    uint8_t* pixelRow;
    uint8_t* channel;
    uint8_t* compressed;
    RleTablePair tables;
    bool tablesAllocated;
};

void loadRelease(LoadBuffers* b, const LoadLines& lines) {
    releaseBytes(b->pixelRow, lines.pixelRowRelease);
    releaseBytes(b->channel, lines.channelRelease);
    if (b->compressed != nullptr) releaseBytes(b->compressed, lines.compressedRelease);
    if (b->tablesAllocated) rleTablesRelease(&b->tables);
}

int32_t rowFlags(uint32_t g, uint32_t height) {
    if (g == 0) return FLT_ROWS_LAST;
    return g == height - 1 ? FLT_ROWS_FIRST : 0;
}

// 16-bit big-endian samples scaled to 8 bits in place: sample j moves from
// bytes 2j and 2j + 1 to byte j, which it never overtakes.
void samplesTo8InPlace(uint8_t* row, uint32_t W) {
    for (uint32_t j = 0; j < W; ++j) row[j] = sampleTo8(sgiReadBig16(row + 2 * j));
}

FltStatus deliverToSink(const void* request, const uint8_t* row, uint32_t g, uint32_t H) {
    const auto* r = static_cast<const FltLoadRequest*>(request);
    return r->rowSink(r->sinkContext, r->bitmap, row, rowFlags(g, H), static_cast<int32_t>(g), 1,
                      r->sinkUserValue);
}

FltStatus deliverToSampleSink(const void* request, const uint8_t* row, uint32_t g, uint32_t H) {
    const auto* r = static_cast<const FltSampleLoadRequest*>(request);
    return r->rowSink(r->sinkContext, r->image, row, rowFlags(g, H), static_cast<int32_t>(g));
}

// An image of width 0 has rows of no bytes; one of height 0 has no rows.
FltStatus loadEmptyRows(const LoadDelivery& d, uint32_t H) {
    const uint8_t emptyRow[1] = {0};
    for (uint32_t g = H; g-- > 0;) {
        const FltStatus status = d.deliver(d.request, emptyRow, g, H);
        if (status != FLT_OK) return status;
    }
    return FLT_OK;
}

// Reads one channel row into the channel buffer as W samples of the delivered
// size, in stored order; samples that a compressed row does not supply read as 0.
FltStatus loadChannelRow(FltFileHandle file, const SgiImageValues& v, const LoadDelivery& d,
                         LoadBuffers* b, uint32_t i, uint32_t g, uint32_t maxCompressed) {
    const uint32_t W = v.width;
    const uint32_t H = v.height;
    const bool narrow = v.bytesPerSample == SGI_BPC_16 && d.bytesPerSample == SGI_BPC_8;
    if (v.storage == SGI_STORAGE_RLE) {
        uint32_t start = 0;
        uint32_t length = 0;
        // Below MAX_CHANNELS × 65535 entries: in 32 bits.
        rleTablesLookup(&b->tables, i * H + g, &start, &length);
        if (length > maxCompressed) return FLT_BAD_ROW_LENGTH;
        // Result not needed: a start past the end of the file gives a short read.
        kernelSeek(file, start, KERNEL_SEEK_START);
        if (kernelRead(file, b->compressed, static_cast<int32_t>(length)) !=
            static_cast<int32_t>(length)) {
            return FLT_READ_FAILED;
        }
        uint32_t written = 0;
        if (v.bytesPerSample == SGI_BPC_8) {
            written = rleExpandRow(b->compressed, length, b->channel, W);
        } else if (narrow) {
            written = rleExpandRow16(b->compressed, length, b->channel, W);
        } else {
            written = rleExpandWords(b->compressed, length, b->channel, W);
        }
        std::memset(b->channel + d.bytesPerSample * written, 0, d.bytesPerSample * (W - written));
        return FLT_OK;
    }
    // Formed in 64 bits: data may lie beyond 4 GiB.
    const uint64_t sample = uint64_t{i} * W * H + uint64_t{g} * W;
    // At most LARGEST_CHANNEL_ROW: in 32 bits.
    const auto rowBytes = static_cast<int32_t>(W * v.bytesPerSample);
    // Result not needed: a plane past the end of the file gives a short read.
    kernelSeek(file, static_cast<int64_t>(SGI_HEADER_SIZE + sample * v.bytesPerSample),
               KERNEL_SEEK_START);
    if (kernelRead(file, b->channel, rowBytes) != rowBytes) return FLT_READ_FAILED;
    if (narrow) samplesTo8InPlace(b->channel, W);
    return FLT_OK;
}

FltStatus loadRows(FltFileHandle file, const SgiImageValues& v, const LoadDelivery& d, LoadBuffers* b,
                   uint32_t maxCompressed, SgiShuffleTier tier) {
    const uint32_t n = v.channels;
    for (uint32_t g = v.height; g-- > 0;) {
        for (uint32_t i = 0; i < n; ++i) {
            const FltStatus status = loadChannelRow(file, v, d, b, i, g, maxCompressed);
            if (status != FLT_OK) return status;
            interleave(b->pixelRow, b->channel, i, n, d.bytesPerSample, v.width, tier);
        }
        const FltStatus status = d.deliver(d.request, b->pixelRow, g, v.height);
        if (status != FLT_OK) return status;
    }
    return FLT_OK;
}

// Everything between the header check and the close: buffers, tables, rows,
// and the release of what was allocated, in the fixed order.
FltStatus loadImage(FltFileHandle file, const SgiImageValues& v, const LoadDelivery& d,
                    SgiShuffleTier tier) {
    const uint32_t W = v.width;
    const uint32_t H = v.height;
    const uint32_t n = v.channels;
    if (W == 0 || H == 0) return loadEmptyRows(d, H);
    const LoadLines& lines = *d.lines;

    LoadBuffers b{};
    b.pixelRow = allocateBytes(1, uint64_t{n} * W * d.bytesPerSample, lines.pixelRowAllocate);
    if (b.pixelRow == nullptr) return FLT_OUT_OF_MEMORY;
    b.channel = allocateBytes(d.channelBufferCount, W, lines.channelAllocate);
    if (b.channel == nullptr) {
        releaseBytes(b.pixelRow, lines.pixelRowReleaseNoChannel);
        return FLT_OUT_OF_MEMORY;
    }

    const uint32_t maxCompressed = rleRowLimit(W, v.bytesPerSample);
    FltStatus status = FLT_OK;
    if (v.storage == SGI_STORAGE_RLE) {
        // In 32 bits: both loads hold n to at most MAX_CHANNELS, and H is
        // 16-bit (see LARGEST_TABLE).
        const uint32_t tableSize = n * H * RLE_TABLE_ENTRY_SIZE;
        status = rleTablesAllocate(&b.tables, tableSize);
        if (status != FLT_OK) {
            releaseBytes(b.pixelRow, lines.pixelRowReleaseNoTables);
            releaseBytes(b.channel, lines.channelReleaseNoTables);
            return status;
        }
        b.tablesAllocated = true;
        status = rleTablesRead(&b.tables, tableSize, file);
        if (status == FLT_OK) {
            b.compressed = allocateBytes(1, maxCompressed, lines.compressedAllocate);
            if (b.compressed == nullptr) status = FLT_OUT_OF_MEMORY;
        }
    }
    if (status == FLT_OK) status = loadRows(file, v, d, &b, maxCompressed, tier);
    loadRelease(&b, lines);
    return status;
}

// Opens the file and reads and checks its header: FLT_OK with the file open,
// or the failure with the file closed (FLT_OPEN_FAILED: never opened).
FltStatus openAndReadHeader(const FltChar* fileName, FltFileHandle* file, SgiHeader* header) {
    *file = kernelOpen(fileName, KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    if (*file == FLT_NO_FILE) return FLT_OPEN_FAILED;
    FltStatus status = FLT_OK;
    if (kernelRead(*file, header->bytes, SGI_HEADER_SIZE) != SGI_HEADER_SIZE) {
        status = FLT_READ_FAILED;
    } else if (!sgiHeaderAccepted(*header)) {
        status = FLT_BAD_HEADER;
    }
    if (status != FLT_OK) {
        kernelClose(*file);
        *file = FLT_NO_FILE;
    }
    return status;
}

}  // namespace

SgiShuffleTier sgiShuffleTierDetected() { return shuffleTierOfProcessor(); }

FltStatus fltLoad(FltLoadRequest* request) { return sgiLoadWithTier(request, sgiShuffleTierDetected()); }

FltStatus sgiLoadWithTier(FltLoadRequest* request, SgiShuffleTier tier) {
    FltBitmapDesc* bitmap = request->bitmap;
    const int32_t bitsPerPixel = bitmap->bitsPerPixel;
    if (bitsPerPixel == 8) {
        kernelPrepare8BitBitmap(bitmap);
    } else if (bitsPerPixel != 24 && bitsPerPixel != 32) {
        return FLT_BAD_BITS_PER_PIXEL;
    }
    if (request->fileName == nullptr) return FLT_NO_FILE_NAME;

    FltFileHandle file = FLT_NO_FILE;
    SgiHeader header;
    FltStatus status = openAndReadHeader(request->fileName, &file, &header);
    if (status != FLT_OK) return status;
    const SgiImageValues v = sgiHeaderDerive(header);
    // Rows are delivered with the header's channels; a request for another
    // depth would misread the tables and the planes.
    if (static_cast<int32_t>(v.channels) * 8 != bitsPerPixel) status = FLT_BAD_BITS_PER_PIXEL;
    if (status == FLT_OK) {
        describeImage(bitmap, v);
        // Two bytes per sample: room for a row of 16-bit samples as read.
        const LoadDelivery d{SGI_BPC_8, 2, &LOAD_LINES, &deliverToSink, request};
        status = loadImage(file, v, d, tier);
    }
    kernelClose(file);
    return status;
}

FltStatus fltLoadSamples(FltSampleLoadRequest* request) {
    return sgiLoadSamplesWithTier(request, sgiShuffleTierDetected());
}

FltStatus sgiLoadSamplesWithTier(FltSampleLoadRequest* request, SgiShuffleTier tier) {
    if (request->recordSize != sizeof(FltSampleLoadRequest)) return FLT_BAD_RECORD_SIZE;
    if (request->fileName == nullptr) return FLT_NO_FILE_NAME;

    FltFileHandle file = FLT_NO_FILE;
    SgiHeader header;
    FltStatus status = openAndReadHeader(request->fileName, &file, &header);
    if (status != FLT_OK) return status;
    const SgiImageValues v = sgiHeaderDerive(header);
    if (v.channels < 1 || v.channels > MAX_CHANNELS) status = FLT_BAD_CHANNELS;
    if (status == FLT_OK) {
        describeSamples(v, request->image);
        const LoadDelivery d{v.bytesPerSample, static_cast<int32_t>(v.bytesPerSample), &SAMPLE_LOAD_LINES,
                             &deliverToSampleSink, request};
        status = loadImage(file, v, d, tier);
    }
    kernelClose(file);
    return status;
}

// ---------------------------------------------------------------------------
// Saving
//
// Like loading, two kinds of save share one walk: fltSave pulls rows through
// the kernel's conversion callbacks and writes one-byte samples; fltSaveSamples
// takes rows of one- or two-byte samples from the host's row source, with
// lines of its own (those of fltSave plus 1000). Both write the file in the
// same order, so that a one-byte image gives the very same bytes either way.

namespace {

// The four values a save lends to the kernel's conversion callbacks.
struct ConversionState {
    uint64_t handle;
    int32_t workingValue;
    uint8_t* rowBuffer;
    uint64_t auxiliary;
};

// The allocation lines of one kind of save, and whether an uncompressed file
// of several channels is first extended to its full size.
struct SaveLines {
    int32_t channelAllocate;
    int32_t compressedAllocate;
    int32_t channelRelease;
    int32_t compressedRelease;
};

constexpr SaveLines SAVE_LINES = {LINE_SAVE_CHANNEL_ALLOCATE, LINE_SAVE_COMPRESSED_ALLOCATE,
                                  LINE_SAVE_CHANNEL_RELEASE, LINE_SAVE_COMPRESSED_RELEASE};
constexpr SaveLines SAMPLE_SAVE_LINES = {LINE_SAVE_CHANNEL_ALLOCATE + SAMPLE_LINE_OFFSET,
                                         LINE_SAVE_COMPRESSED_ALLOCATE + SAMPLE_LINE_OFFSET,
                                         LINE_SAVE_CHANNEL_RELEASE + SAMPLE_LINE_OFFSET,
                                         LINE_SAVE_COMPRESSED_RELEASE + SAMPLE_LINE_OFFSET};

// What one save writes and where its rows come from: fetch gives bitmap row j
// of the request as W pixels of Z channels of S-byte samples.
struct SavePlan {
    uint32_t W, H, Z, S;
    int32_t format;
    bool bottomUp;
    bool preExtend;
    const SaveLines* lines;
    FltStatus (*fetch)(const void* source, uint32_t j, const uint8_t** row);
    const void* source;
};

// What a save holds; released in a fixed order.
struct SaveResources {
    FltFileHandle file;
    uint8_t* channel;
    uint8_t* compressed;
    RleTablePair tables;
    bool tablesAllocated;
};

FltStatus saveRows(const SavePlan& p, SaveResources* res, SgiShuffleTier tier) {
    const bool compressed = p.format == FLT_FORMAT_SGI_RLE;
    const uint64_t planeSize = uint64_t{p.W} * p.H;
    // At most LARGEST_CHANNEL_ROW: in 32 bits.
    const auto rowBytes = static_cast<int32_t>(p.W * p.S);
    for (uint32_t i = 0; i < p.Z; ++i) {
        for (uint32_t j = 0; j < p.H; ++j) {
            const uint8_t* row = nullptr;
            const FltStatus status = p.fetch(p.source, j, &row);
            if (status != FLT_OK) return status;
            // A single channel of one-byte samples is the row itself.
            const uint8_t* channelRow = row;
            if (p.Z > 1 || p.S > 1) {
                extractChannel(res->channel, row, i, p.Z, p.S, p.W, tier);
                channelRow = res->channel;
            }
            const uint32_t r = p.bottomUp ? j : p.H - 1 - j;
            if (compressed) {
                const int32_t length =
                    p.S == SGI_BPC_8 ? rleEncodeRow(res->compressed, channelRow, static_cast<int32_t>(p.W))
                                     : rleEncodeWords(res->compressed, channelRow, static_cast<int32_t>(p.W));
                const int64_t position = kernelSeek(res->file, 0, KERNEL_SEEK_CURRENT);
                if (position < 0 || position >= RLE_ADDRESSABLE_LIMIT) return FLT_WRITE_FAILED;
                rleTablesFill(&res->tables, i * p.H + r, static_cast<uint32_t>(position),
                              static_cast<uint32_t>(length));
                if (kernelWrite(res->file, res->compressed, length) != length) {
                    return FLT_WRITE_FAILED;
                }
            } else {
                const uint64_t offset = SGI_HEADER_SIZE + (i * planeSize + uint64_t{r} * p.W) * p.S;
                // Result not needed: the write reports any failure.
                kernelSeek(res->file, static_cast<int64_t>(offset), KERNEL_SEEK_START);
                if (kernelWrite(res->file, channelRow, rowBytes) != rowBytes) return FLT_WRITE_FAILED;
            }
        }
    }
    return FLT_OK;
}

// From the creation of the file to the written tables; what it acquires is
// left in res for the caller to release.
FltStatus saveFile(const FltChar* fileName, const SavePlan& p, SaveResources* res, SgiShuffleTier tier) {
    // Truncating: a save over an existing file must leave nothing of it
    // behind the new image. A run-length file ends where its last row ends,
    // which may be well before the end of the file it replaces.
    res->file = kernelOpen(fileName, KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE,
                           KERNEL_PERMIT_WRITE);
    if (res->file == FLT_NO_FILE) return FLT_CREATE_FAILED;

    SgiHeader header;
    sgiHeaderBuildSamples(&header, p.W, p.H, p.Z, p.S, p.format);
    if (kernelWrite(res->file, header.bytes, SGI_HEADER_SIZE) != SGI_HEADER_SIZE) {
        return FLT_WRITE_FAILED;
    }
    // An empty image is its header alone.
    if (p.W == 0 || p.H == 0) return FLT_OK;

    res->channel = allocateBytes(static_cast<int32_t>(p.S), p.W, p.lines->channelAllocate);
    if (res->channel == nullptr) return FLT_OUT_OF_MEMORY;

    const bool compressed = p.format == FLT_FORMAT_SGI_RLE;
    // In 32 bits: Z is at most 4 and H at most 65535 (see LARGEST_TABLE).
    const uint32_t tableSize = RLE_TABLE_ENTRY_SIZE * p.H * p.Z;
    if (compressed) {
        FltStatus status = rleTablesReserve(tableSize, res->file);
        if (status != FLT_OK) return status;
        status = rleTablesAllocate(&res->tables, tableSize);
        if (status != FLT_OK) return status;
        res->tablesAllocated = true;
        res->compressed = allocateBytes(1, rleEncodedRowCapacity(p.W, p.S), p.lines->compressedAllocate);
        if (res->compressed == nullptr) return FLT_OUT_OF_MEMORY;
    } else if (p.preExtend && p.Z > 1) {
        // Pre-extend to the full size so that planes land in an existing file.
        // Both results are left unchecked on purpose: where the extension did
        // not happen, the plane writes extend the file themselves and report
        // their own failures.
        kernelSeek(res->file, static_cast<int64_t>(uint64_t{p.W} * p.H * p.Z) - 1, KERNEL_SEEK_CURRENT);
        kernelWrite(res->file, &RESERVATION_BYTE, 1);
    }

    const FltStatus status = saveRows(p, res, tier);
    if (status != FLT_OK) return status;
    return compressed ? rleTablesWrite(&res->tables, tableSize, res->file) : FLT_OK;
}

// Neither another format code nor a size that XSIZE and YSIZE cannot hold
// can be described by an SGI header.
bool headerCanHold(int32_t format, int32_t width, int32_t height) {
    if (format != FLT_FORMAT_SGI && format != FLT_FORMAT_SGI_RLE) return false;
    return width >= 0 && height >= 0 && static_cast<uint32_t>(width) <= SGI_MAX_DIMENSION &&
           static_cast<uint32_t>(height) <= SGI_MAX_DIMENSION;
}

// fltSave's rows: bitmap row j converted by the kernel into the row buffer.
struct ConversionSource {
    const FltSaveRequest* request;
    ConversionState* conv;
};

FltStatus fetchConverted(const void* source, uint32_t j, const uint8_t** row) {
    const auto* s = static_cast<const ConversionSource*>(source);
    const FltSaveRequest* request = s->request;
    const FltStatus status = request->getRow(request->bitmap, s->conv->handle, s->conv->rowBuffer,
                                             static_cast<int32_t>(j), 1, s->conv->workingValue,
                                             request->conversionParam1, request->conversionParam2,
                                             s->conv->auxiliary);
    *row = s->conv->rowBuffer;
    return status;
}

// fltSaveSamples's rows: straight from the host's row source.
FltStatus fetchFromSource(const void* source, uint32_t j, const uint8_t** row) {
    const auto* request = static_cast<const FltSampleSaveRequest*>(source);
    const void* given = nullptr;
    const FltStatus status = request->getRow(request->sourceContext, static_cast<int32_t>(j), &given);
    *row = static_cast<const uint8_t*>(given);
    return status;
}

void saveRelease(SaveResources* res, const SaveLines& lines) {
    if (res->channel != nullptr) releaseBytes(res->channel, lines.channelRelease);
    if (res->compressed != nullptr) releaseBytes(res->compressed, lines.compressedRelease);
    if (res->file != FLT_NO_FILE) kernelClose(res->file);
}

}  // namespace

FltStatus fltSave(FltSaveRequest* request) { return sgiSaveWithTier(request, sgiShuffleTierDetected()); }

FltStatus sgiSaveWithTier(FltSaveRequest* request, SgiShuffleTier tier) {
    const int32_t B = request->outBitsPerPixel;
    if (B != 8 && B != 24 && B != 32) return FLT_BAD_BITS_PER_PIXEL;
    FltBitmapDesc* bitmap = request->bitmap;
    if (!headerCanHold(request->format, bitmap->width, bitmap->height)) return FLT_BAD_HEADER;

    ConversionState conv{0, request->conversionValue, nullptr, 0};
    const ConversionSource source{request, &conv};
    const SavePlan plan{static_cast<uint32_t>(bitmap->width),
                        static_cast<uint32_t>(bitmap->height),
                        static_cast<uint32_t>(B / 8),
                        SGI_BPC_8,
                        request->format,
                        bitmap->orientation == FLT_ORIENT_BOTTOM_UP,
                        true,
                        &SAVE_LINES,
                        &fetchConverted,
                        &source};
    SaveResources res{FLT_NO_FILE, nullptr, nullptr, {nullptr, nullptr}, false};

    FltStatus status = request->prepare(bitmap, &conv.handle, B, &conv.workingValue,
                                        &conv.rowBuffer, 1, request->conversionParam1,
                                        request->conversionParam2, &conv.auxiliary);
    if (status == FLT_OK) status = saveFile(request->fileName, plan, &res, tier);

    if (res.tablesAllocated) rleTablesRelease(&res.tables);
    request->finish(bitmap, &conv.handle, &conv.workingValue, &conv.rowBuffer, &conv.auxiliary);
    saveRelease(&res, SAVE_LINES);
    return status;
}

FltStatus fltSaveSamples(FltSampleSaveRequest* request) {
    return sgiSaveSamplesWithTier(request, sgiShuffleTierDetected());
}

FltStatus sgiSaveSamplesWithTier(FltSampleSaveRequest* request, SgiShuffleTier tier) {
    if (request->recordSize != sizeof(FltSampleSaveRequest)) return FLT_BAD_RECORD_SIZE;
    if (request->channels < 1 || request->channels > static_cast<int32_t>(MAX_CHANNELS)) {
        return FLT_BAD_CHANNELS;
    }
    if (request->bytesPerSample != SGI_BPC_8 && request->bytesPerSample != SGI_BPC_16) {
        return FLT_BAD_SAMPLE_SIZE;
    }
    if (!headerCanHold(request->format, request->width, request->height)) return FLT_BAD_HEADER;
    if (request->fileName == nullptr) return FLT_NO_FILE_NAME;

    // The planes are written in file order, so no pre-extension is needed:
    // a bottom-up image's rows extend the file one after the other.
    const SavePlan plan{static_cast<uint32_t>(request->width),
                        static_cast<uint32_t>(request->height),
                        static_cast<uint32_t>(request->channels),
                        static_cast<uint32_t>(request->bytesPerSample),
                        request->format,
                        request->orientation == FLT_ORIENT_BOTTOM_UP,
                        false,
                        &SAMPLE_SAVE_LINES,
                        &fetchFromSource,
                        request};
    SaveResources res{FLT_NO_FILE, nullptr, nullptr, {nullptr, nullptr}, false};
    const FltStatus status = saveFile(request->fileName, plan, &res, tier);
    if (res.tablesAllocated) rleTablesRelease(&res.tables);
    saveRelease(&res, SAMPLE_SAVE_LINES);
    return status;
}
