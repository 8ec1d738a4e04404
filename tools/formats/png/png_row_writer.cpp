// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_row_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "big_endian_samples.h"
#include "memory_limits.h"
#include "png_filters.h"
#include "task_pool.h"
#include "tool_error.h"

namespace {

constexpr size_t STRIP_BYTES = size_t{1} << 20;
constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void putBig32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A chunk's bytes: length, type, data, and the CRC of type and data.
std::vector<uint8_t> chunk(const char type[4], const uint8_t* data, size_t bytes) {
    std::vector<uint8_t> c(12 + bytes);
    putBig32(c.data(), static_cast<uint32_t>(bytes));
    std::memcpy(c.data() + 4, type, 4);
    if (bytes > 0) std::memcpy(c.data() + 8, data, bytes);
    const uLong crc = crc32(0, c.data() + 4, static_cast<uInt>(bytes + 4));
    putBig32(c.data() + 8 + bytes, static_cast<uint32_t>(crc));
    return c;
}

// One strip of rows and, once its task has run, its IDAT chunk.
struct Strip {
    // Rows as given: `context` rows before the strip's own `rows`.
    std::vector<uint8_t> raw;
    size_t context = 0;
    size_t rows = 0;
    bool first = false;  // holds the image's first row: there is no row above it
    bool last = false;   // ends the stream
    // The rows filtered, freed once compressed; a task that fails after
    // filtering keeps them for the strip's second try.
    std::vector<uint8_t> filtered;
    // What the task leaves: the chunk (for the last strip without its CRC,
    // and four bytes short of its data, the stream's check, which only the
    // writer can join), the check of this strip's filtered bytes and their
    // count.
    std::vector<uint8_t> chunk;
    uint32_t crc = 0;
    uLong adler = 1;
    size_t filteredBytes = 0;
    bool failed = false;  // no memory for the buffers or the compressor: the strip can be tried again
    std::atomic<bool> done{false};
};

struct Layout {
    size_t rowBytes;
    size_t pixelBytes;
    bool wide;  // two-byte samples, swapped into the file's order as rows arrive
    PngCompression compression;
};

// Filters the strip's rows (and the context rows that prime the compressor),
// unless a try before did.
void filterStrip(const Layout& layout, Strip* s) {
    if (!s->filtered.empty()) return;
    const size_t n = layout.rowBytes;
    // The first context row is only the row above the next one; it is not
    // itself filtered. The first strip of the image has none.
    const size_t above = s->first ? 0 : 1;
    const size_t filteredRows = s->context - above + s->rows;
    std::vector<uint8_t> filtered(filteredRows * (n + 1));
    PngFilterScratch scratch(n);
    for (size_t r = 0; r < filteredRows; ++r) {
        const uint8_t* row = s->raw.data() + (above + r) * n;
        const uint8_t* prior = above + r == 0 ? nullptr : row - n;
        pngFilterRow(row, prior, n, layout.pixelBytes, &scratch, filtered.data() + r * (n + 1));
    }
    s->filtered.swap(filtered);
    std::vector<uint8_t>().swap(s->raw);
}

// The task: filters the strip, compresses it, and frames the result as an
// IDAT chunk. Short of memory, it leaves the strip failed and able to be
// tried again.
void compressStrip(const Layout& layout, Strip* s) {
    s->failed = false;
    try {
        filterStrip(layout, s);
        const size_t n = layout.rowBytes;
        const size_t above = s->first ? 0 : 1;
        const size_t primeBytes = (s->context - above) * (n + 1);
        const uint8_t* own = s->filtered.data() + primeBytes;
        s->filteredBytes = s->rows * (n + 1);
        s->adler = adler32(1, own, static_cast<uInt>(s->filteredBytes));

        std::vector<uint8_t>& c = s->chunk;
        c.reserve(s->filteredBytes + s->filteredBytes / 64 + 64);
        c.resize(8);
        std::memcpy(c.data() + 4, "IDAT", 4);
        if (s->first) {
            uint8_t header[2];
            pngDeflateStreamHeader(layout.compression, header);
            c.insert(c.end(), header, header + 2);
        }
        // The compressors fail only for want of memory for their state.
        if (!pngDeflateStrip(layout.compression, s->filtered.data(), primeBytes, own, s->filteredBytes,
                             s->last, &c)) {
            s->failed = true;
        } else {
            const size_t data = c.size() - 8 + (s->last ? 4 : 0);
            putBig32(c.data(), static_cast<uint32_t>(data));
            s->crc = static_cast<uint32_t>(crc32(0, c.data() + 4, static_cast<uInt>(c.size() - 4)));
            if (!s->last) {
                c.resize(c.size() + 4);
                putBig32(c.data() + c.size() - 4, s->crc);
            }
            std::vector<uint8_t>().swap(s->filtered);
        }
    } catch (const std::bad_alloc&) {
        s->failed = true;
    }
    if (s->failed) std::vector<uint8_t>().swap(s->chunk);
    s->done.store(true, std::memory_order_release);
}

std::string outOfMemoryText() { return "out of memory compressing the image" + memoryLimitAdvice(); }

}  // namespace

struct PngRowWriter::State {
    BufferedOutput out;
    std::string name;
    Layout layout;
    int32_t height;
    TaskPool* pool;
    size_t stripRows;
    size_t contextRows;  // rows carried into the next strip
    size_t inFlightLimit;
    int32_t rowsGiven = 0;
    std::unique_ptr<Strip> filling;
    std::deque<std::unique_ptr<Strip>> inFlight;
    uLong adler = 1;  // of every strip written so far
    bool failed = false;
    bool outOfMemory = false;
    std::string message;

    State(int fd, std::string n) : out(fd), name(std::move(n)) {}

    void fail(const std::string& why) {
        if (!failed) message = why;
        failed = true;
    }

    void failForMemory() {
        if (!failed) outOfMemory = true;
        fail(outOfMemoryText());
    }

    bool write(const std::vector<uint8_t>& bytes) {
        if (out.write(bytes.data(), bytes.size())) return true;
        fail(out.errorText());
        return false;
    }

    void waitFor(Strip* s) {
        if (pool != nullptr) pool->helpUntil([s] { return s->done.load(std::memory_order_acquire); });
    }

    // Strips in flight at most: fewer when the pool has fewer threads than
    // it was to have, or when memory ran short.
    size_t inFlightMost() const {
        return pool != nullptr ? std::min<size_t>(inFlightLimit, pool->parallelism() + 1) : inFlightLimit;
    }

    // After memory ran short: half as many strips in flight from now on.
    void fewerInFlight() { inFlightLimit = std::max<size_t>(1, std::min(inFlightLimit, inFlight.size()) / 2); }

    // Writes the oldest strip in flight once it is done. One that found no
    // memory is tried again on this thread once the others in flight have
    // ended, and fewer go in flight from then on; a second failure is the
    // conversion's.
    bool writeOldest() {
        Strip* s = inFlight.front().get();
        waitFor(s);
        if (s->failed) {
            for (const auto& other : inFlight) waitFor(other.get());
            fewerInFlight();
            s->done.store(false, std::memory_order_relaxed);
            compressStrip(layout, s);
        }
        bool ok = !s->failed;
        if (!ok) failForMemory();
        if (ok) {
            adler = adler32_combine(adler, s->adler, static_cast<z_off_t>(s->filteredBytes));
            if (s->last) {
                // The stream's check closes the last chunk, inside its CRC.
                uint8_t check[4];
                putBig32(check, static_cast<uint32_t>(adler));
                const auto crc = static_cast<uint32_t>(crc32(s->crc, check, 4));
                s->chunk.insert(s->chunk.end(), check, check + 4);
                s->chunk.resize(s->chunk.size() + 4);
                putBig32(s->chunk.data() + s->chunk.size() - 4, crc);
            }
            ok = write(s->chunk);
        }
        inFlight.pop_front();
        return ok;
    }

    void submit(std::unique_ptr<Strip> s) {
        Strip* strip = s.get();
        inFlight.push_back(std::move(s));
        const Layout* l = &layout;
        bool queued = false;
        if (pool != nullptr) {
            try {
                pool->submit([l, strip] { compressStrip(*l, strip); });
                queued = true;
            } catch (const std::bad_alloc&) {
            }
        }
        if (!queued) compressStrip(*l, strip);
    }

    // The next strip; short of memory for it, once the strips in flight are
    // written and fewer are let in flight.
    std::unique_ptr<Strip> nextStrip(const Strip* previous, int32_t firstRow) {
        try {
            return newStrip(previous, firstRow);
        } catch (const std::bad_alloc&) {
        }
        fewerInFlight();
        while (!inFlight.empty() && !failed) writeOldest();
        if (failed) return nullptr;
        return newStrip(previous, firstRow);
    }

    // A new strip for the rows from `firstRow` on, holding the context rows
    // copied from the end of `previous`.
    std::unique_ptr<Strip> newStrip(const Strip* previous, int32_t firstRow) {
        auto s = std::make_unique<Strip>();
        const size_t n = layout.rowBytes;
        const auto left = static_cast<size_t>(height - firstRow);
        s->rows = std::min(stripRows, left);
        s->first = previous == nullptr;
        s->last = s->rows == left;
        if (previous != nullptr) {
            const size_t held = previous->context + previous->rows;
            s->context = std::min(contextRows, held);
            const uint8_t* from = previous->raw.data() + (held - s->context) * n;
            s->raw.reserve((s->context + s->rows) * n);
            s->raw.assign(from, from + s->context * n);
        } else {
            s->raw.reserve(s->rows * n);
        }
        return s;
    }
};

PngRowWriter::PngRowWriter(int fd, const std::string& name, int32_t width, int32_t height,
                           const HostPixelLayout& layout, PngCompression compression, TaskPool* pool)
    : state_(new State(fd, name)) {
    State* s = state_;
    s->layout.pixelBytes = static_cast<size_t>(layout.channels) * static_cast<size_t>(layout.bytesPerSample);
    s->layout.wide = layout.bytesPerSample == 2;
    s->layout.rowBytes = static_cast<size_t>(width) * s->layout.pixelBytes;
    s->layout.compression = compression;
    s->height = height;
    s->pool = pool;
    const size_t filteredRow = s->layout.rowBytes + 1;
    s->stripRows = std::max<size_t>(1, STRIP_BYTES / filteredRow);
    // The row above the strip, and the rows whose filtered bytes fill the
    // compressor's window.
    s->contextRows = 1 + (PNG_DEFLATE_WINDOW + filteredRow - 1) / filteredRow;
    s->inFlightLimit = pool != nullptr ? pool->parallelism() + 1 : 1;

    uint8_t header[13];
    putBig32(header, static_cast<uint32_t>(width));
    putBig32(header + 4, static_cast<uint32_t>(height));
    static const uint8_t COLOUR_TYPES[] = {0, 4, 2, 6};  // grey, grey with alpha, RGB, RGBA
    header[8] = static_cast<uint8_t>(8 * layout.bytesPerSample);  // bits per sample
    header[9] = COLOUR_TYPES[layout.channels - 1];
    header[10] = 0;  // deflate
    header[11] = 0;  // the five filters
    header[12] = 0;  // not interlaced
    const std::vector<uint8_t> signature(SIGNATURE, SIGNATURE + sizeof SIGNATURE);
    s->write(signature);
    s->write(chunk("IHDR", header, sizeof header));
    try {
        if (height > 0) s->filling = s->newStrip(nullptr, 0);
    } catch (const std::bad_alloc&) {
        delete state_;
        state_ = nullptr;
        throw MemoryShortage(name + ": " + outOfMemoryText());
    }
}

PngRowWriter::~PngRowWriter() {
    if (state_ == nullptr) return;
    // Tasks still queued or running refer to their strips: let them end.
    if (state_->pool != nullptr) {
        for (const auto& s : state_->inFlight) {
            Strip* strip = s.get();
            state_->pool->helpUntil([strip] { return strip->done.load(std::memory_order_acquire); });
        }
    }
    delete state_;
}

bool PngRowWriter::writeRow(const uint8_t* pixels) {
    State* s = state_;
    if (s->failed) return false;
    if (s->rowsGiven >= s->height) {
        s->fail("more rows than the image has");
        return false;
    }
    try {
        Strip* strip = s->filling.get();
        if (s->layout.wide) {
            const size_t at = strip->raw.size();
            strip->raw.resize(at + s->layout.rowBytes);
            swapBigEndianSamples(pixels, strip->raw.data() + at, s->layout.rowBytes / 2);
        } else {
            strip->raw.insert(strip->raw.end(), pixels, pixels + s->layout.rowBytes);
        }
        ++s->rowsGiven;
        if (strip->raw.size() / s->layout.rowBytes < strip->context + strip->rows) return true;
        std::unique_ptr<Strip> next;
        if (!strip->last) next = s->nextStrip(strip, s->rowsGiven);
        if (s->failed) return false;
        s->submit(std::move(s->filling));
        s->filling = std::move(next);
        while (s->inFlight.size() >= s->inFlightMost() && !s->failed) s->writeOldest();
    } catch (const std::bad_alloc&) {
        s->failForMemory();
    }
    return !s->failed;
}

bool PngRowWriter::finish() {
    State* s = state_;
    if (s->failed) return false;
    if (s->rowsGiven != s->height) {
        s->fail("the image ended after " + std::to_string(s->rowsGiven) + " of its " +
                std::to_string(s->height) + " rows");
        return false;
    }
    while (!s->inFlight.empty() && !s->failed) s->writeOldest();
    if (s->failed) return false;
    if (!s->write(chunk("IEND", nullptr, 0))) return false;
    if (!s->out.flush()) {
        s->fail(s->out.errorText());
        return false;
    }
    return true;
}

std::string PngRowWriter::errorText() const { return state_->message; }

bool PngRowWriter::outOfMemory() const { return state_->outOfMemory; }
