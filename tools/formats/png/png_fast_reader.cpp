// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_fast_reader.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#ifdef SGITOOL_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include "png_staged_rows.h"
#include "tool_error.h"

namespace {

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFF;
// What may come before the image data and still be handed back to libpng:
// more than this, and the file goes to libpng from the chunk that passes it.
constexpr size_t MAX_PREFIX_BYTES = size_t{1} << 20;
constexpr size_t INPUT_BYTES = size_t{64} << 10;
constexpr size_t STAGE_BYTES = size_t{256} << 10;
// An image of fewer bytes than this is unfiltered on the reading thread:
// a thread's start costs more than its unfiltering.
constexpr uint64_t THREADED_IMAGE_BYTES = uint64_t{4} << 20;

std::atomic<uint64_t> decodedFiles{0};

#ifdef SGITOOL_HAVE_ISAL
uint32_t big32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Letters only, as libpng holds chunk types to.
bool validType(const uint8_t* t) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = t[i];
        if (c < 65 || c > 122 || (c > 90 && c < 97)) return false;
    }
    return true;
}

bool critical(const uint8_t* t) { return (t[0] & 0x20) == 0; }

// The chunks' CRC-32, which is gzip's: ISA-L's folds it several times faster.
uint32_t crcOf(uint32_t crc, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const size_t step = std::min<size_t>(bytes, 1u << 30);
#ifdef SGITOOL_HAVE_ISAL
        crc = crc32_gzip_refl(crc, data, step);
#else
        crc = static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(step)));
#endif
        data += step;
        bytes -= step;
    }
    return crc;
}
#endif

}  // namespace

#ifdef SGITOOL_HAVE_ISAL
struct PngFastReader::Inflater {
    inflate_state state;
};
#else
struct PngFastReader::Inflater {};
#endif

PngFastReader::PngFastReader(PngByteSource& source, uint64_t fileSize) : source_(source), walk_(fileSize) {}
PngFastReader::~PngFastReader() = default;

uint64_t PngFastReader::decodedCount() { return decodedFiles.load(); }

// Appends the next `bytes` of the stream to the prefix. A read that fails
// leaves nothing of itself there (the source is then at its end or broken,
// and libpng finds it so); bytes the chunk walk faults are kept, for
// libpng's own walk to fault the same way.
bool PngFastReader::readPrefix(size_t bytes) {
    const size_t at = prefix_.size();
    prefix_.resize(at + bytes);
    if (!source_.read(prefix_.data() + at, bytes)) {
        prefix_.resize(at);
        return false;
    }
    return walk_.take(prefix_.data() + at, bytes);
}

bool PngFastReader::start() {
#ifndef SGITOOL_HAVE_ISAL
    return false;
#else
    if (!readPrefix(8) || std::memcmp(prefix_.data(), SIGNATURE, 8) != 0) return false;
    bool haveHeader = false;
    for (;;) {
        if (!readPrefix(8)) return false;
        const uint8_t* head = prefix_.data() + prefix_.size() - 8;
        const uint32_t length = big32(head);
        uint8_t type[4];
        std::memcpy(type, head + 4, 4);
        if (length > MAX_CHUNK_LENGTH || !validType(type)) return false;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            // The zlib header must be deflate with the full 32 KiB window
            // and no preset dictionary: libpng's inflater takes the window
            // from the header, which this one does not.
            if (!haveHeader || length < 2 || !readPrefix(2)) return false;
            const uint8_t* z = prefix_.data() + prefix_.size() - 2;
            if (z[0] != 0x78 || (z[1] & 0x20) != 0 || ((z[0] << 8) | z[1]) % 31 != 0) return false;
            firstIdatLength_ = length;
            return true;
        }
        if (prefix_.size() + uint64_t{length} + 4 > MAX_PREFIX_BYTES) return false;
        if (!readPrefix(length + size_t{4})) return false;
        const uint8_t* data = prefix_.data() + prefix_.size() - length - 4;
        if (crcOf(crcOf(0, type, 4), data, length) != big32(data + length)) return false;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (haveHeader || length != 13) return false;
            const uint32_t width = big32(data);
            const uint32_t height = big32(data + 4);
            const uint8_t depth = data[8], colour = data[9];
            if (width == 0 || height == 0 || width > MAX_CHUNK_LENGTH || height > MAX_CHUNK_LENGTH) return false;
            if ((depth != 8 && depth != 16) || data[10] != 0 || data[11] != 0 || data[12] != 0) return false;
            static const int CHANNELS[7] = {1, 0, 3, 0, 2, 0, 4};
            if (colour > 6 || CHANNELS[colour] == 0) return false;
            header_.width = static_cast<int32_t>(width);
            header_.height = static_cast<int32_t>(height);
            header_.bitDepth = depth;
            header_.channels = CHANNELS[colour];
            haveHeader = true;
            continue;
        }
        // A palette, the end, any other critical chunk, and a transparent
        // colour (which makes an alpha channel) are libpng's to deal with.
        if (critical(type) || std::memcmp(type, "tRNS", 4) == 0) return false;
    }
#endif
}

[[noreturn]] void PngFastReader::fail(const std::string& what) const {
    throw fileError(name_, "damaged PNG image: " + what);
}

// The next bytes of the stream, after the image data began.
void PngFastReader::readData(uint8_t* data, size_t bytes) {
    if (source_.read(data, bytes)) {
        if (walk_.take(data, bytes)) return;
        throw fileError(name_, "file is truncated");
    }
    if (source_.endReached()) throw fileError(name_, "file is truncated");
    fail("read error");
}

namespace {

struct RowSizes {
    size_t pixelBytes, rowBytes, stageBytes;
    uint64_t imageBytes;
    bool threaded;
};

RowSizes rowSizes(const PngFastHeader& h) {
    RowSizes r;
    r.pixelBytes = size_t(h.channels) * size_t(h.bitDepth / 8);
    r.rowBytes = size_t(h.width) * r.pixelBytes;
    const size_t filteredRow = r.rowBytes + 1;
    r.stageBytes = std::max(filteredRow, STAGE_BYTES / filteredRow * filteredRow);
    r.imageBytes = uint64_t(filteredRow) * uint64_t(h.height);
    r.threaded = r.imageBytes >= THREADED_IMAGE_BYTES;
    return r;
}

}  // namespace

uint64_t PngFastReader::blockBytes() const {
    const RowSizes r = rowSizes(header_);
    return sizeof(Inflater) + INPUT_BYTES +
           PngStagedRows::bytesNeeded(r.rowBytes, header_.bitDepth == 16, r.stageBytes, r.threaded);
}

#ifndef SGITOOL_HAVE_ISAL
void PngFastReader::readImage(const std::string& name, PngReadBudget&, HostBitmap*) {
    throw fileError(name, "no fast PNG reader in this build");
}
#else
void PngFastReader::readImage(const std::string& name, PngReadBudget& budget, HostBitmap* bitmap) {
    name_ = name;
    const RowSizes sizes = rowSizes(header_);
    const size_t pixelBytes = sizes.pixelBytes, rowBytes = sizes.rowBytes, stageBytes = sizes.stageBytes;
    const uint64_t imageBytes = sizes.imageBytes;
    const bool wide = header_.bitDepth == 16, threaded = sizes.threaded;
    if (!budget.reserve(blockBytes())) throw fileError(name, budget.message());
    inflater_ = std::make_unique<Inflater>();
    std::unique_ptr<uint8_t[]> input(new uint8_t[INPUT_BYTES]);
    PngStagedRows rows(bitmap, rowBytes, pixelBytes, wide, stageBytes, threaded);
    inflate_state& z = inflater_->state;
    isal_inflate_init(&z);
    z.crc_flag = ISAL_ZLIB;

    // The chunk being read: its data left to read and the CRC so far. The
    // first IDAT's two bytes of zlib header were read to choose this reader.
    uint64_t chunkLeft = firstIdatLength_ - 2;
    uint32_t crc = crcOf(crcOf(0, reinterpret_cast<const uint8_t*>("IDAT"), 4), prefix_.data() + prefix_.size() - 2, 2);
    std::memcpy(input.get(), prefix_.data() + prefix_.size() - 2, 2);
    z.next_in = input.get();
    z.avail_in = 2;
    uint8_t type[4] = {'I', 'D', 'A', 'T'};

    auto endChunk = [&] {
        uint8_t stored[4];
        readData(stored, 4);
        if (big32(stored) != crc && critical(type)) {
            fail(std::string(reinterpret_cast<const char*>(type), 4) + ": CRC error");
        }
    };
    auto nextHeader = [&]() -> uint32_t {
        uint8_t head[8];
        readData(head, 8);
        const uint32_t length = big32(head);
        if (length > MAX_CHUNK_LENGTH) fail("PNG unsigned integer out of range");
        std::memcpy(type, head + 4, 4);
        if (!validType(type)) fail("invalid chunk type");
        crc = crcOf(0, type, 4);
        return length;
    };
    // Refills the inflater's input from the image data, which must go on in
    // IDAT chunks until the stream ends.
    auto refill = [&] {
        while (chunkLeft == 0) {
            endChunk();
            chunkLeft = nextHeader();
            if (std::memcmp(type, "IDAT", 4) != 0) fail("Not enough image data");
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunkLeft, INPUT_BYTES));
        readData(input.get(), n);
        crc = crcOf(crc, input.get(), n);
        chunkLeft -= n;
        z.next_in = input.get();
        z.avail_in = static_cast<uint32_t>(n);
    };
    auto inflateFailure = [&](int status) {
        switch (status) {
        case ISAL_INCORRECT_CHECKSUM: fail("IDAT: incorrect data check");
        case ISAL_INVALID_LOOKBACK: fail("IDAT: invalid distance too far back");
        case ISAL_INVALID_WRAPPER:
        case ISAL_UNSUPPORTED_METHOD:
        case ISAL_NEED_DICT: fail("IDAT: incorrect header check");
        default: fail("IDAT: invalid compressed data");
        }
    };

    uint64_t produced = 0;
    uint8_t* stage = rows.acquire();
    size_t staged = 0;
    // Input is taken only when the inflater can go no further without it:
    // it may hold decoded bytes of input it has already taken.
    while (produced < imageBytes) {
        const uint64_t room = std::min<uint64_t>(stageBytes - staged, imageBytes - produced);
        z.next_out = stage + staged;
        z.avail_out = static_cast<uint32_t>(room);
        const uint32_t inputBefore = z.avail_in;
        const int status = isal_inflate(&z);
        if (status < 0) inflateFailure(status);
        const size_t made = static_cast<size_t>(room - z.avail_out);
        if (made == 0) {
            if (z.block_state == ISAL_BLOCK_FINISH) fail("Not enough image data");
            if (z.avail_in == inputBefore) {
                if (z.avail_in != 0) fail("IDAT: invalid compressed data");
                refill();
            }
            continue;
        }
        produced += made;
        staged += made;
        // Stages hold whole rows: the image's bytes are whole rows, and so
        // is a full stage.
        if (staged == stageBytes || produced == imageBytes) {
            rows.release(stage, staged);
            staged = 0;
            stage = produced < imageBytes ? rows.acquire() : nullptr;
            if (produced < imageBytes && stage == nullptr) fail("bad adaptive filter value");
        }
    }
    if (!rows.finish()) fail("bad adaptive filter value");
    // The image is whole: the stream must end here, with nothing more in it.
    while (z.block_state != ISAL_BLOCK_FINISH) {
        uint8_t extra[64];
        z.next_out = extra;
        z.avail_out = sizeof extra;
        const uint32_t inputBefore = z.avail_in;
        const int status = isal_inflate(&z);
        if (status < 0) inflateFailure(status);
        if (z.avail_out != sizeof extra) fail("IDAT: Too much image data");
        if (z.block_state == ISAL_BLOCK_FINISH) break;
        if (z.avail_in == inputBefore) {
            if (z.avail_in != 0) fail("IDAT: invalid compressed data");
            refill();
        }
    }
    // The inflater reads ahead a word at a time: bytes past the stream's end
    // may sit in its bit buffer rather than in its input.
    if (z.avail_in != 0 || z.read_in_length >= 8 || chunkLeft != 0) fail("IDAT: Extra compressed data");
    endChunk();
    // The chunks after the image, up to IEND: only their CRCs and types count.
    for (;;) {
        uint64_t length = nextHeader();
        if (std::memcmp(type, "IHDR", 4) == 0) fail("IHDR: out of place");
        while (length > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length, INPUT_BYTES));
            readData(input.get(), n);
            crc = crcOf(crc, input.get(), n);
            length -= n;
        }
        endChunk();
        if (std::memcmp(type, "IEND", 4) == 0) break;
    }
    decodedFiles.fetch_add(1);
}
#endif
