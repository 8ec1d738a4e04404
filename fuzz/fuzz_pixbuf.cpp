// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The gdk-pixbuf loader's incremental load (begin_load, load_increment,
// stop_load) on arbitrary bytes, with the filter bound in statically and the
// real kernel's memory files under it.
//
// The input's last four bytes, when it has them, steer the case and are not
// part of the file:
//   byte -4  bits 0-1: the largest increment (1 byte, 7, 600, the whole file);
//            bit 2: the size callback answers 0 × 0; bit 3: a memory limit of
//            64 KiB instead of 16 MiB
//   bytes -3 to -1: the seed of the increments' sizes
//
// After every load: a pixbuf and success, or a GError in GDK_PIXBUF_ERROR and
// no pixbuf; the size callback at most once, only once the header is in and
// with the header's size; prepared and updated once each on success (updated
// over the whole pixbuf) and never on failure or after 0 × 0; a pixbuf of the
// header's size, with alpha for two and four channels; and the same outcome
// and pixels as the file fed in one increment and as the stream load.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter_module_access.h"
#include "fuzz_support.h"
#include "gdk_pixbuf_backend.h"
#include "loader_vtable.h"

const FilterModule* pixbufFilterModule(std::string*) {
    static const FilterModule bound = [] {
        FilterModule m{};
        m.info = fltInfo;
        m.load = fltLoad;
        m.save = fltSave;
        m.infoSamples = fltInfoSamples;
        m.loadSamples = fltLoadSamples;
        m.saveSamples = fltSaveSamples;
        return m;
    }();
    return &bound;
}

namespace {

constexpr size_t TRAILER = 4;

struct Seen {
    size_t fed = 0;  // bytes handed to the loader so far
    int sizeCalls = 0;
    int preparedCalls = 0;
    int updatedCalls = 0;
    bool refuseSize = false;
    int width = 0, height = 0;
    GdkPixbuf* pixbuf = nullptr;
    bool wholeUpdate = false;
};

void onSize(gint* width, gint* height, gpointer user) {
    auto* s = static_cast<Seen*>(user);
    ++s->sizeCalls;
    FUZZ_CHECK(s->fed >= 512);
    s->width = *width;
    s->height = *height;
    if (s->refuseSize) *width = *height = 0;
}

void onPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer user) {
    auto* s = static_cast<Seen*>(user);
    ++s->preparedCalls;
    FUZZ_CHECK(s->pixbuf == nullptr);
    s->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void onUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer user) {
    auto* s = static_cast<Seen*>(user);
    ++s->updatedCalls;
    s->wholeUpdate = pixbuf == s->pixbuf && x == 0 && y == 0 && width == gdk_pixbuf_get_width(pixbuf) &&
                     height == gdk_pixbuf_get_height(pixbuf);
}

std::vector<uint8_t> pixelsOf(GdkPixbuf* p) {
    const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p), n = gdk_pixbuf_get_n_channels(p);
    const int stride = gdk_pixbuf_get_rowstride(p);
    const guint8* px = gdk_pixbuf_read_pixels(p);
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) out.insert(out.end(), px + y * stride, px + y * stride + w * n);
    return out;
}

struct Result {
    bool loaded = false;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    bool alpha = false;
};

uint32_t nextRandom(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

void checkError(GError* error) {
    FUZZ_CHECK(error != nullptr);
    FUZZ_CHECK(error->domain == GDK_PIXBUF_ERROR);
    FUZZ_CHECK(error->message != nullptr && error->message[0] != 0);
    g_error_free(error);
}

Result loadIncrementally(const GdkPixbufModule& m, const uint8_t* data, size_t size, size_t maxChunk,
                         uint32_t seed, bool refuseSize) {
    Seen seen;
    seen.refuseSize = refuseSize;
    GError* error = nullptr;
    gpointer context = m.begin_load(onSize, onPrepared, onUpdated, &seen, &error);
    FUZZ_CHECK(context != nullptr && error == nullptr);
    uint32_t state = seed | 1;
    bool fed = true;
    while (seen.fed < size && fed) {
        const size_t at = seen.fed;
        const size_t n = std::min(size - at, size_t{1} + nextRandom(&state) % maxChunk);
        seen.fed += n;
        fed = m.load_increment(context, data + at, static_cast<guint>(n), &error) != FALSE;
        FUZZ_CHECK(fed == (error == nullptr));
    }
    GError* stopError = nullptr;
    const bool stopped = m.stop_load(context, &stopError) != FALSE;
    Result r;
    FUZZ_CHECK(seen.sizeCalls <= 1);
    if (fed && stopped) {
        FUZZ_CHECK(error == nullptr && stopError == nullptr);
        if (refuseSize && seen.sizeCalls == 1) {
            FUZZ_CHECK(seen.preparedCalls == 0 && seen.updatedCalls == 0);
            return r;
        }
        FUZZ_CHECK(seen.sizeCalls == 1 && seen.preparedCalls == 1 && seen.updatedCalls == 1 && seen.wholeUpdate);
        r.loaded = true;
        r.width = gdk_pixbuf_get_width(seen.pixbuf);
        r.height = gdk_pixbuf_get_height(seen.pixbuf);
        r.alpha = gdk_pixbuf_get_has_alpha(seen.pixbuf);
        FUZZ_CHECK(r.width == seen.width && r.height == seen.height);
        r.pixels = pixelsOf(seen.pixbuf);
        g_object_unref(seen.pixbuf);
        return r;
    }
    FUZZ_CHECK(seen.preparedCalls == 0 && seen.updatedCalls == 0 && seen.pixbuf == nullptr);
    checkError(fed ? stopError : error);
    if (!fed && stopError != nullptr) g_error_free(stopError);
    return r;
}

Result loadStream(const GdkPixbufModule& m, const uint8_t* data, size_t size) {
    Result r;
    // A stream with no file behind it: read into memory, as from a pipe.
    FILE* stream = size == 0 ? std::fopen("/dev/null", "rb") : fmemopen(const_cast<uint8_t*>(data), size, "rb");
    FUZZ_CHECK(stream != nullptr);
    GError* error = nullptr;
    GdkPixbuf* p = m.load(stream, &error);
    std::fclose(stream);
    if (p == nullptr) {
        checkError(error);
        return r;
    }
    FUZZ_CHECK(error == nullptr);
    r.loaded = true;
    r.width = gdk_pixbuf_get_width(p);
    r.height = gdk_pixbuf_get_height(p);
    r.alpha = gdk_pixbuf_get_has_alpha(p);
    r.pixels = pixelsOf(p);
    g_object_unref(p);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const GdkPixbufModule module = [] {
        GdkPixbufModule m{};
        sgiFillVtable(&m);
        return m;
    }();
    uint8_t steer[TRAILER] = {};
    if (size >= TRAILER) {
        std::memcpy(steer, data + size - TRAILER, TRAILER);
        size -= TRAILER;
    }
    constexpr size_t CHUNKS[4] = {1, 7, 600, SIZE_MAX};
    const size_t maxChunk = CHUNKS[steer[0] & 3] == SIZE_MAX ? std::max<size_t>(size, 1) : CHUNKS[steer[0] & 3];
    const bool refuseSize = (steer[0] & 4) != 0;
    ::setenv("SGI_PIXBUF_MAX_MEMORY", (steer[0] & 8) != 0 ? "64K" : "16M", 1);
    const uint32_t seed = (uint32_t{steer[1]} << 16) | (uint32_t{steer[2]} << 8) | steer[3];

    const Result r = loadIncrementally(module, data, size, maxChunk, seed, refuseSize);
    if (refuseSize) return 0;
    // The header's own size and channels.
    if (r.loaded) {
        FUZZ_CHECK(size >= 512);
        const int width = (data[6] << 8) | data[7];
        const int height = (data[8] << 8) | data[9];
        const int channels = (data[10] << 8) | data[11];
        FUZZ_CHECK(r.width == width && r.height == height);
        FUZZ_CHECK(r.alpha == (channels == 2 || channels == 4));
    }
    const Result whole = loadIncrementally(module, data, size, std::max<size_t>(size, 1), 1, false);
    FUZZ_CHECK(whole.loaded == r.loaded && whole.pixels == r.pixels);
    const Result stream = loadStream(module, data, size);
    FUZZ_CHECK(stream.loaded == r.loaded && stream.pixels == r.pixels);
    return 0;
}
