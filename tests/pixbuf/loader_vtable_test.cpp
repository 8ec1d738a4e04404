// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The gdk-pixbuf loader driven as gdk-pixbuf drives it: the built
// libpixbufloader-sgi.so opened with dlopen, its fill_info and fill_vtable
// called, and its entries called directly, so that every path (the stream
// load, increments of every size, the size callback, the saves) runs under the
// sanitizers of the build without gdk-pixbuf's own loader cache in between.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "elf_dynamic.h"
#include "gdk_pixbuf_backend.h"
#include "module_host.h"

namespace {

// What the plug-in's two fill functions wrote, plus the reason when it could not be opened. Both
// tables start zeroed, so after a failed open their entries are null rather than indeterminate.
struct Loader {
    GdkPixbufModule module{};
    GdkPixbufFormat info{};
    std::string error;
};

// The static local is initialised once, even when several threads arrive together, so the tests
// share one opened library. The handle is not closed because the function pointers in the tables
// point into it. A failed open is kept in error and reported again in each test that calls here.
const Loader& loader() {
    static const Loader l = [] {
        Loader made;
        // RTLD_NOW resolves the function symbols during the open, so an unresolved one shows up in
        // dlerror() here instead of at some later call. RTLD_LOCAL keeps the plug-in's symbols out
        // of later global lookups.
        void* handle = ::dlopen(SGI_PIXBUF_LOADER_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            made.error = ::dlerror();
            return made;
        }
        auto fillInfo = reinterpret_cast<GdkPixbufModuleFillInfoFunc>(::dlsym(handle, "fill_info"));
        auto fillVtable = reinterpret_cast<GdkPixbufModuleFillVtableFunc>(::dlsym(handle, "fill_vtable"));
        if (fillInfo == nullptr || fillVtable == nullptr) {
            made.error = "no fill_info or fill_vtable";
            return made;
        }
        fillInfo(&made.info);
        fillVtable(&made.module);
        return made;
    }();
    EXPECT_EQ(l.error, "");
    return l;
}

// What the callbacks of one incremental load saw.
struct Callbacks {
    int sizeCalls = 0;
    int preparedCalls = 0;
    int updatedCalls = 0;
    int announcedWidth = 0;
    int announcedHeight = 0;
    // Set before begin_load, since onSize reads it while the load is running.
    bool refuseSize = false;  // answer 0 × 0, as gdk_pixbuf_get_file_info does
    // A reference of its own, taken in onPrepared; loadIncrementally passes it on to the Outcome
    // or drops it.
    GdkPixbuf* pixbuf = nullptr;
    // Describes the last update alone, so it proves a single full update only together with
    // updatedCalls == 1.
    bool wholeUpdate = false;
};

// The size is recorded before it is overwritten, so a refused load still shows what the header
// announced.
void onSize(gint* width, gint* height, gpointer user) {
    auto* c = static_cast<Callbacks*>(user);
    ++c->sizeCalls;
    c->announcedWidth = *width;
    c->announcedHeight = *height;
    if (c->refuseSize) *width = *height = 0;
}

// The extra reference keeps the pixbuf alive after stop_load, when the loader may have dropped its
// own.
void onPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer user) {
    auto* c = static_cast<Callbacks*>(user);
    ++c->preparedCalls;
    c->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

// An update that came before onPrepared would find c->pixbuf null and so count as not whole.
void onUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer user) {
    auto* c = static_cast<Callbacks*>(user);
    ++c->updatedCalls;
    c->wholeUpdate = pixbuf == c->pixbuf && x == 0 && y == 0 && width == gdk_pixbuf_get_width(pixbuf) &&
                     height == gdk_pixbuf_get_height(pixbuf);
}

// The result of one load. It can be moved but not copied, because each copy's destructor would
// release the same pixbuf and error a second time.
struct Outcome {
    GdkPixbuf* pixbuf = nullptr;  // owned
    GError* error = nullptr;      // owned
    Callbacks calls;

    Outcome() = default;
    Outcome(const Outcome&) = delete;
    Outcome& operator=(const Outcome&) = delete;
    // The source is emptied so that its destructor releases nothing. calls is copied as it is,
    // including its pixbuf pointer, which the destructor does not release; loadIncrementally
    // therefore clears that pointer once a load has been stopped.
    Outcome(Outcome&& o) noexcept : pixbuf(o.pixbuf), error(o.error), calls(o.calls) {
        o.pixbuf = nullptr;
        o.error = nullptr;
    }
    ~Outcome() {
        if (pixbuf != nullptr) g_object_unref(pixbuf);
        if (error != nullptr) g_error_free(error);
    }
    // No error is -1 because 0 is itself a code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE.
    int code() const { return error == nullptr ? -1 : error->code; }
    std::string message() const { return error == nullptr ? "" : error->message; }
};

// Fed in chunks of random sizes from 1 to maxChunk; stops feeding at the
// first refused increment, as GdkPixbufLoader does.
Outcome loadIncrementally(const std::vector<uint8_t>& bytes, uint32_t seed, size_t maxChunk = 4096,
                          bool refuseSize = false) {
    const GdkPixbufModule& m = loader().module;
    Outcome o;
    o.calls.refuseSize = refuseSize;
    // The plug-in gets the address of o.calls and the callbacks write through it, so o has to stay
    // in place until stop_load has returned.
    gpointer context = m.begin_load(onSize, onPrepared, onUpdated, &o.calls, &o.error);
    // Without a context there is nothing to feed or stop; the error, if one was set, goes back
    // with o.
    if (context == nullptr) return o;
    // A std::mt19937 with a given seed yields the same numbers everywhere, so a split that fails
    // can be replayed from its seed.
    std::mt19937 random(seed);
    bool fed = true;
    for (size_t at = 0; at < bytes.size() && fed;) {
        // The draw lies in 1 to maxChunk, so each pass makes progress, and min cuts it to what is
        // left: with 100 bytes to go and a draw of 450, n is 100. maxChunk must not be 0, as it is
        // the divisor; an empty input does not get here.
        const size_t n = std::min(bytes.size() - at, size_t{1} + random() % maxChunk);
        fed = m.load_increment(context, bytes.data() + at, static_cast<guint>(n), &o.error) != FALSE;
        // An increment has to report failure both ways or not at all: FALSE with an error set, or
        // TRUE with none.
        EXPECT_EQ(fed, o.error == nullptr);
        at += n;
    }
    // stop_load runs even after a refused increment, because it ends the context. o.error is then
    // already set, and a GError must not be written over another, so a second error goes to
    // stopError and is dropped; the first is the one the tests look at.
    GError* stopError = nullptr;
    const bool stopped = m.stop_load(context, fed ? &o.error : &stopError) != FALSE;
    if (stopError != nullptr) g_error_free(stopError);
    EXPECT_EQ(stopped && fed, o.error == nullptr) << o.message();
    // On success the reference moves from the callbacks' record to the Outcome. It is null when
    // the size was refused, since nothing was prepared: such an Outcome has neither pixbuf nor
    // error.
    if (o.error == nullptr) {
        o.pixbuf = o.calls.pixbuf;
        o.calls.pixbuf = nullptr;
    } else if (o.calls.pixbuf != nullptr) {
        ADD_FAILURE() << "a failed load announced a pixbuf";
        g_object_unref(o.calls.pixbuf);
        o.calls.pixbuf = nullptr;
    }
    return o;
}

// Expects exactly one of pixbuf and error to be set. The stream stays the caller's to close.
Outcome loadFromStream(FILE* stream) {
    Outcome o;
    o.pixbuf = loader().module.load(stream, &o.error);
    EXPECT_EQ(o.pixbuf == nullptr, o.error != nullptr);
    return o;
}

// Goes through a regular file on disk, in contrast to the pipe test below. dir is declared first
// and so destroyed last, after the stream has been closed.
Outcome loadFromFile(const std::vector<uint8_t>& bytes) {
    modhost::TempDir dir;
    const std::string path = dir.file("in.sgi");
    modhost::writeFile(path, bytes);
    FILE* f = std::fopen(path.c_str(), "rb");
    Outcome o = loadFromStream(f);
    std::fclose(f);
    return o;
}

// The pixbuf's pixels, top row first, rows unpadded.
std::vector<uint8_t> pixelsOf(GdkPixbuf* p) {
    const int w = gdk_pixbuf_get_width(p);
    const int h = gdk_pixbuf_get_height(p);
    const int n = gdk_pixbuf_get_n_channels(p);
    const int stride = gdk_pixbuf_get_rowstride(p);
    const guint8* px = gdk_pixbuf_read_pixels(p);
    std::vector<uint8_t> out;
    // Only w * n bytes are taken from each row, which leaves out the padding and does not read
    // past the last row, which may be shorter than the stride. Seven RGB pixels, for instance, are
    // 21 bytes and may sit in a stride of 24.
    for (int y = 0; y < h; ++y) out.insert(out.end(), px + y * stride, px + y * stride + w * n);
    return out;
}

// What a pixbuf of the image holds: top row first, grey spread to RGB.
std::vector<uint8_t> expectedPixels(const modhost::Image& image) {
    std::vector<uint8_t> out;
    // Image keeps its bottom row first, so counting down from height - 1 puts the top row first,
    // as a pixbuf has it.
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t* row = image.row(y);
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* px = row + static_cast<size_t>(x) * static_cast<size_t>(image.channels);
            if (image.channels == 1) {
                // A GdkPixbuf has no grey layout, only RGB with or without alpha, so the one
                // sample is written three times.
                out.insert(out.end(), {px[0], px[0], px[0]});
            } else {
                out.insert(out.end(), px, px + image.channels);
            }
        }
    }
    return out;
}

// Writes the low 16 bits of v with the high byte first, the byte order of SGI files: 5 becomes 00
// 05. The vector must already reach past at + 1, as nothing is grown here.
void putBig16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = static_cast<uint8_t>(v >> 8);
    (*b)[at + 1] = static_cast<uint8_t>(v);
}

// The shifts run 24, 16, 8, 0, so 0x7FFFFFFF is stored as 7F FF FF FF. The same rule on the
// vector's size holds as for putBig16.
void putBig32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(PixbufLoader, ExportsOnlyFillInfoAndFillVtable) {
    elfdyn::DynamicInfo info;
    std::string error;
    ASSERT_TRUE(elfdyn::readDynamicInfo(SGI_PIXBUF_LOADER_PATH, &info, &error)) << error;
    std::vector<std::string> defined;
    for (const elfdyn::Symbol& s : info.symbols) {
        // Undefined entries are the imports the plug-in takes from other libraries, so they do not
        // count as exports.
        if (s.defined && s.visible) defined.push_back(s.name);
    }
    // The order of a symbol table carries no meaning, so the names are sorted before they are
    // compared.
    std::sort(defined.begin(), defined.end());
    EXPECT_EQ(defined, (std::vector<std::string>{"fill_info", "fill_vtable"}));
}

TEST(PixbufLoader, DescribesTheFormat) {
    const GdkPixbufFormat& f = loader().info;
    EXPECT_STREQ(f.name, "sgi");
    ASSERT_NE(f.mime_types, nullptr);
    // Both lists end in a null pointer, which is what g_strv_length counts up to.
    std::vector<std::string> mime(f.mime_types, f.mime_types + g_strv_length(f.mime_types));
    EXPECT_EQ(mime, (std::vector<std::string>{"image/x-sgi", "image/x-rgb"}));
    std::vector<std::string> ext(f.extensions, f.extensions + g_strv_length(f.extensions));
    EXPECT_EQ(ext, (std::vector<std::string>{"sgi", "rgb", "rgba", "bw", "int", "inta"}));
    EXPECT_EQ(f.flags, guint32{GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE});
    ASSERT_NE(f.signature, nullptr);
    // These are the two magic bytes, 0x01DA in big-endian order. Neither is zero, so comparing
    // them as C strings covers both.
    EXPECT_STREQ(f.signature[0].prefix, "\x01\xda");
    EXPECT_EQ(f.signature[0].relevance, 100);
    // A null prefix ends the signature array; gdk-pixbuf would read on past the table without it.
    EXPECT_EQ(f.signature[1].prefix, nullptr);
    const GdkPixbufModule& m = loader().module;
    for (const void* entry : {reinterpret_cast<const void*>(m.load), reinterpret_cast<const void*>(m.begin_load),
                              reinterpret_cast<const void*>(m.load_increment),
                              reinterpret_cast<const void*>(m.stop_load), reinterpret_cast<const void*>(m.save),
                              reinterpret_cast<const void*>(m.save_to_callback),
                              reinterpret_cast<const void*>(m.is_save_option_supported)}) {
        EXPECT_NE(entry, nullptr);
    }
}

struct PixelCase {
    int32_t width, height, channels;
    bool runLength;
};

TEST(PixbufLoader, IncrementsOfAnySizeAndTheStreamGiveTheSamePixels) {
    // The cases cover 1, 3 and 4 channels in both storages. A run-length packet counts its samples
    // in seven bits, at most 127, so rows of 129 and 300 pixels need more than one packet.
    const PixelCase cases[] = {
        {1, 1, 1, true}, {1, 9, 3, false}, {7, 5, 1, false}, {7, 5, 4, true},
        {300, 17, 3, true}, {301, 3, 4, false}, {129, 40, 1, true},
    };
    uint32_t seed = 1;
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.channels) +
                     (c.runLength ? " rle" : " raw"));
        const modhost::Image image = modhost::patternImage(c.width, c.height, c.channels, seed);
        const std::vector<uint8_t> bytes = modhost::sgiBytes(image, c.runLength);
        const std::vector<uint8_t> expected = expectedPixels(image);
        // Single bytes put a chunk boundary at every position in the file. With up to 600, one
        // chunk can hold the end of the 512-byte header and the start of what follows it.
        for (size_t maxChunk : {size_t{1}, size_t{7}, size_t{600}, bytes.size()}) {
            SCOPED_TRACE("chunks up to " + std::to_string(maxChunk));
            // seed moves on with each load, so every run is split differently. The four loads of a
            // case also move the pattern on: the first image uses seed 1, the second seed 5.
            const Outcome o = loadIncrementally(bytes, seed++, maxChunk);
            ASSERT_NE(o.pixbuf, nullptr) << o.message();
            EXPECT_EQ(o.calls.sizeCalls, 1);
            EXPECT_EQ(o.calls.announcedWidth, c.width);
            EXPECT_EQ(o.calls.announcedHeight, c.height);
            EXPECT_EQ(o.calls.preparedCalls, 1);
            EXPECT_EQ(o.calls.updatedCalls, 1);
            EXPECT_TRUE(o.calls.wholeUpdate);
            EXPECT_EQ(gdk_pixbuf_get_has_alpha(o.pixbuf), c.channels == 4);
            EXPECT_EQ(pixelsOf(o.pixbuf), expected);
        }
        const Outcome f = loadFromFile(bytes);
        ASSERT_NE(f.pixbuf, nullptr) << f.message();
        EXPECT_EQ(pixelsOf(f.pixbuf), expected);
    }
}

TEST(PixbufLoader, AStreamThatIsNoFileIsReadIntoMemory) {
    const modhost::Image image = modhost::patternImage(45, 12, 3, 9);
    const std::vector<uint8_t> bytes = modhost::sgiBytes(image, true);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The writer needs a thread of its own: a pipe holds a limited amount, so writing a larger
    // file here would block before anyone reads. Closing the write end afterwards is what gives
    // the reader its end of file.
    std::thread writer([&] {
        size_t at = 0;
        while (at < bytes.size()) {
            // write may accept fewer bytes than offered, so the loop goes on from where it
            // stopped.
            const ssize_t put = ::write(fds[1], bytes.data() + at, bytes.size() - at);
            if (put <= 0) break;
            at += static_cast<size_t>(put);
        }
        ::close(fds[1]);
    });
    FILE* stream = ::fdopen(fds[0], "rb");
    const Outcome o = loadFromStream(stream);
    // This closes fds[0] as well, since fdopen took it over. It comes before the join so that a
    // writer still blocked on a full pipe is not waited for without end.
    std::fclose(stream);
    writer.join();
    ASSERT_NE(o.pixbuf, nullptr) << o.message();
    EXPECT_EQ(pixelsOf(o.pixbuf), expectedPixels(image));
}

// One damaged input with the error code and the piece of message it has to give, whichever way it
// is loaded.
struct HostileCase {
    const char* what;
    std::vector<uint8_t> bytes;
    GdkPixbufError code;
    const char* words;  // in the message
};

// Apart from the empty input, each case starts from a valid 20 x 6 x 3 file and changes or cuts
// one thing, so the expected message can be tied to that one change.
std::vector<HostileCase> hostileCases() {
    const modhost::Image image = modhost::patternImage(20, 6, 3, 4);
    const std::vector<uint8_t> rle = modhost::sgiBytes(image, true);
    const std::vector<uint8_t> raw = modhost::sgiBytes(image, false);
    std::vector<HostileCase> cases;
    cases.push_back({"nothing", {}, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "shorter than the 512-byte header"});
    cases.push_back({"part of a header", {rle.begin(), rle.begin() + 100}, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "shorter than the 512-byte header"});
    std::vector<uint8_t> b = rle;
    b[0] = 0xDA;
    b[1] = 0x01;
    cases.push_back({"magic swapped", b, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "not an SGI image: MAGIC is"});
    b = rle;
    // In the header, byte 2 is STORAGE and byte 3 is BPC; width, height and channel count are
    // 16-bit fields at offsets 6, 8 and 10.
    b[2] = 2;
    cases.push_back({"STORAGE 2", b, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "STORAGE is 2 (0 or 1)"});
    b = rle;
    b[3] = 3;
    cases.push_back({"BPC 3", b, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "BPC is 3 (1 or 2)"});
    b = raw;
    putBig16(&b, 10, 5);
    cases.push_back({"five channels", b, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "unsupported channel count 5"});
    b = raw;
    putBig16(&b, 6, 0);
    cases.push_back({"width 0", b, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "empty image (0 x 6)"});
    // The whole file is 512 + 20 * 6 * 3 = 872 bytes, so this one lacks just its last sample.
    cases.push_back({"uncompressed, cut short", {raw.begin(), raw.end() - 1}, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "truncated"});
    // With 18 rows over all channels, each table takes 72 bytes: the starts end at 584 and the
    // lengths at 656. Cutting at 600 leaves the first table whole and the second incomplete.
    cases.push_back({"run-length, tables cut short", {rle.begin(), rle.begin() + 600},
                     GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "truncated"});
    cases.push_back({"run-length, last row cut short", {rle.begin(), rle.end() - 3}, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "cut short"});
    // Every start table entry 4 GiB away: nothing may be sized or read from it.
    b = rle;
    for (size_t i = 0; i < 3 * 6; ++i) putBig32(&b, 512 + 4 * i, 0xFFFFFF00u);
    cases.push_back({"table bomb", b, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "cut short"});
    b = rle;
    // Offset 584 is the first entry of the length table, right behind the 18 starts.
    putBig32(&b, 512 + 4 * 3 * 6, 0x7FFFFFFF);
    cases.push_back({"row longer than a row can be", b, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "compressed row too long"});
    return cases;
}

TEST(PixbufLoader, DamagedAndHostileFilesGiveAnErrorAndNoPixbuf) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.what);
        for (uint32_t seed : {1u, 2u}) {
            // The first seed feeds byte by byte, the second in chunks of up to 700, so the verdict
            // must not depend on how the input was split.
            const Outcome o = loadIncrementally(c.bytes, seed, seed == 1 ? 1 : 700);
            EXPECT_EQ(o.pixbuf, nullptr);
            ASSERT_NE(o.error, nullptr);
            EXPECT_EQ(o.error->domain, GDK_PIXBUF_ERROR);
            EXPECT_EQ(o.code(), c.code) << o.message();
            EXPECT_NE(o.message().find(c.words), std::string::npos) << o.message();
            // Damage such as a cut last row shows only near the end of the data, so this holds
            // only if the loader announces its pixbuf after the whole image has been decoded.
            EXPECT_EQ(o.calls.preparedCalls, 0);
        }
        const Outcome f = loadFromFile(c.bytes);
        EXPECT_EQ(f.pixbuf, nullptr);
        EXPECT_EQ(f.code(), c.code) << f.message();
        EXPECT_NE(f.message().find(c.words), std::string::npos) << f.message();
    }
}

TEST(PixbufLoader, TheKeptHostileInputsLoadOrFailCleanly) {
    // The load fuzz target's seeds and findings, less their four steering bytes.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SGI_FUZZ_LOAD_CORPUS)) {
        std::vector<uint8_t> bytes = modhost::readFile(entry.path().string());
        // An input shorter than four bytes is used as it stands.
        if (bytes.size() >= 4) bytes.resize(bytes.size() - 4);
        SCOPED_TRACE(entry.path().filename().string());
        // The running count serves as seed and sets the chunk limit, from 1 to 900. Directory
        // order is unspecified, so a given input may meet another limit on another system.
        const Outcome o = loadIncrementally(bytes, static_cast<uint32_t>(files), 1 + files % 900);
        const Outcome f = loadFromFile(bytes);
        // Whether an input loads is not prescribed here; what counts is that both ways of loading
        // agree, on the verdict and on the pixels.
        EXPECT_EQ(o.pixbuf != nullptr, f.pixbuf != nullptr) << o.message() << " / " << f.message();
        if (o.pixbuf != nullptr && f.pixbuf != nullptr) {
            EXPECT_EQ(pixelsOf(o.pixbuf), pixelsOf(f.pixbuf));
        }
        if (o.error != nullptr) {
            EXPECT_EQ(o.error->domain, GDK_PIXBUF_ERROR);
        }
        if (f.error != nullptr) {
            EXPECT_EQ(f.error->domain, GDK_PIXBUF_ERROR);
        }
        ++files;
    }
    // Keeps the test from passing on an empty or nearly empty directory, where the loop would have
    // checked next to nothing.
    EXPECT_GT(files, 100u);
}

// Starts from a valid run-length header for one pixel and overwrites only the dimensions, so
// nothing but the claimed size is unusual. The resize fixes the result at exactly the header's 512
// bytes.
std::vector<uint8_t> headerOnly(uint32_t width, uint32_t height, uint32_t channels) {
    std::vector<uint8_t> b = modhost::sgiHeaderBytes(1, 1, 1, true);
    putBig16(&b, 6, width);
    putBig16(&b, 8, height);
    putBig16(&b, 10, channels);
    b.resize(512);
    return b;
}

TEST(PixbufLoader, ASizeOfZeroStopsAfterTheHeader) {
    // A header that claims 16 GiB of pixels, with nothing behind it: the size
    // is told, and nothing is refused, allocated or called after it.
    std::vector<uint8_t> bytes = headerOnly(65535, 65535, 4);
    // The filler is not valid image data. Once the size has been refused, increments that carry it
    // still have to be accepted without an error.
    bytes.resize(bytes.size() + 100000, 0x5A);
    for (size_t maxChunk : {size_t{1}, size_t{512}, bytes.size()}) {
        const Outcome o = loadIncrementally(bytes, 3, maxChunk, true);
        EXPECT_EQ(o.error, nullptr) << o.message();
        EXPECT_EQ(o.calls.sizeCalls, 1);
        EXPECT_EQ(o.calls.announcedWidth, 65535);
        EXPECT_EQ(o.calls.announcedHeight, 65535);
        EXPECT_EQ(o.calls.preparedCalls, 0);
        EXPECT_EQ(o.calls.updatedCalls, 0);
    }
    // Going on, the same header is refused at once for its size.
    const Outcome o = loadIncrementally(bytes, 3, 512);
    EXPECT_EQ(o.code(), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY) << o.message();
}

// Sets the limit's variable for the life of the object.
class LimitSetting {
public:
    // The environment belongs to the whole process, so this is for tests without other threads.
    // The destructor removes the variable rather than restoring an earlier value. Since the
    // plug-in stays loaded between tests, a setting takes effect only if the loader reads the
    // variable anew for each load.
    explicit LimitSetting(const char* value) { ::setenv("SGI_PIXBUF_MAX_MEMORY", value, 1); }
    ~LimitSetting() { ::unsetenv("SGI_PIXBUF_MAX_MEMORY"); }
};

TEST(PixbufLoader, TheLimitIsHeldBeforeAnythingIsAllocated) {
    const modhost::Image image = modhost::patternImage(100, 40, 4, 2);  // a pixbuf of 16000 bytes
    const std::vector<uint8_t> bytes = modhost::sgiBytes(image, true);
    {
        // One byte less than the pixbuf's 100 * 40 * 4 = 16000, while the next block allows
        // exactly that much: the limit itself is still permitted.
        const LimitSetting limit("15999");
        const Outcome o = loadIncrementally(bytes, 5, 600);
        EXPECT_EQ(o.code(), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        EXPECT_NE(o.message().find("16000 bytes"), std::string::npos) << o.message();
        EXPECT_NE(o.message().find("SGI_PIXBUF_MAX_MEMORY"), std::string::npos) << o.message();
        EXPECT_EQ(o.calls.sizeCalls, 1);
        EXPECT_EQ(o.calls.preparedCalls, 0);
        EXPECT_EQ(loadFromFile(bytes).code(), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    }
    {
        const LimitSetting limit("16000");
        EXPECT_NE(loadIncrementally(bytes, 5, 600).pixbuf, nullptr);
        // The held bytes are bounded too: trailing bytes past the limit.
        std::vector<uint8_t> longer = bytes;
        // One byte over the limit of 16000, although the pixbuf still fits. The offset tables of a
        // run-length file may point anywhere in it, so trailing bytes cannot be dropped as they
        // arrive.
        longer.resize(16001, 0);
        const Outcome o = loadIncrementally(longer, 5, 600);
        EXPECT_EQ(o.code(), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY) << o.message();
        EXPECT_NE(o.message().find("held in memory"), std::string::npos) << o.message();
    }
    {
        // An uncompressed file's bytes after its samples (16512 bytes) are
        // never read, so they are not held either.
        const LimitSetting limit("17000");
        std::vector<uint8_t> raw = modhost::sgiBytes(image, false);
        // This makes 66512 bytes, far over the limit of 17000, so the load can succeed only if the
        // tail is let go.
        raw.resize(raw.size() + 50000, 0x77);
        const Outcome r = loadIncrementally(raw, 5, 600);
        ASSERT_NE(r.pixbuf, nullptr) << r.message();
        EXPECT_EQ(pixelsOf(r.pixbuf), expectedPixels(image));
    }
    {
        // Taken without its suffix this would be 16 bytes and the load would be refused; as 16 *
        // 1024 = 16384 it leaves room for the 16000.
        const LimitSetting limit("16K");
        EXPECT_NE(loadIncrementally(bytes, 5, 600).pixbuf, nullptr);
    }
    // A setting that is not accepted fails the load with a code of its own instead of being
    // ignored in favour of a default.
    for (const char* bad : {"lots", "0", "12Q", "2048T"}) {
        const LimitSetting limit(bad);
        const Outcome o = loadIncrementally(bytes, 5, 600);
        EXPECT_EQ(o.code(), GDK_PIXBUF_ERROR_FAILED) << bad;
        EXPECT_NE(o.message().find("not a size"), std::string::npos) << o.message();
        EXPECT_EQ(loadFromFile(bytes).code(), GDK_PIXBUF_ERROR_FAILED) << bad;
    }
}

// The save callback: appends each piece to the vector passed as user, so any number of calls adds
// up to the whole file. Returning TRUE tells the saver to go on.
gboolean gather(const gchar* bytes, gsize count, GError**, gpointer user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + count);
    return TRUE;
}

// Builds the pixbuf a save starts from, with grey images widened to RGB by expectedPixels. The
// caller owns the result and must unref it.
GdkPixbuf* pixbufOf(const modhost::Image& image) {
    const bool alpha = image.channels == 4;
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, image.width, image.height);
    const std::vector<uint8_t> px = expectedPixels(image);
    const int n = alpha ? 4 : 3;
    for (int y = 0; y < image.height; ++y) {
        // Copied row by row because gdk_pixbuf_new may pad its rows: 61 RGB pixels are 183 bytes
        // in a stride of 184, while px has no padding.
        std::memcpy(gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p), px.data() + y * image.width * n,
                    static_cast<size_t>(image.width * n));
    }
    return p;
}

TEST(PixbufLoader, SavesLoadBackWithTheirNameAndStorage) {
    const GdkPixbufModule& m = loader().module;
    for (int channels : {3, 4}) {
        for (const char* compression : {"rle", "none"}) {
            SCOPED_TRACE(std::to_string(channels) + " " + compression);
            const modhost::Image image = modhost::patternImage(61, 13, channels, 8);
            GdkPixbuf* p = pixbufOf(image);
            // Keys and values are parallel arrays that match by index, and each ends in a null
            // pointer. The casts are there only because the entry takes gchar** rather than const
            // strings.
            gchar* keys[] = {const_cast<gchar*>("name"), const_cast<gchar*>("compression"), nullptr};
            gchar* values[] = {const_cast<gchar*>("harbour at dusk"), const_cast<gchar*>(compression), nullptr};
            std::vector<uint8_t> bytes;
            GError* error = nullptr;
            ASSERT_TRUE(m.save_to_callback(gather, &bytes, p, keys, values, &error)) << error->message;
            ASSERT_GT(bytes.size(), 512u);
            // Byte 2 is the header's STORAGE field: 1 for run-length, 0 for uncompressed.
            EXPECT_EQ(bytes[2], std::strcmp(compression, "rle") == 0 ? 1 : 0);
            // The image name starts at offset 24 of the header and ends in a zero byte.
            EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 24), "harbour at dusk");
            // The stream form writes the same bytes.
            modhost::TempDir dir;
            FILE* f = std::fopen(dir.file("out.sgi").c_str(), "wb");
            ASSERT_TRUE(m.save(f, p, keys, values, &error));
            std::fclose(f);
            EXPECT_EQ(modhost::readFile(dir.file("out.sgi")), bytes);

            const Outcome o = loadIncrementally(bytes, 11, 333);
            ASSERT_NE(o.pixbuf, nullptr) << o.message();
            EXPECT_EQ(pixelsOf(o.pixbuf), pixelsOf(p));
            // The name has made the full round: from save option to header field and back to an
            // option on the loaded pixbuf.
            EXPECT_STREQ(gdk_pixbuf_get_option(o.pixbuf, "name"), "harbour at dusk");
            g_object_unref(p);
        }
    }
}

TEST(PixbufLoader, SaveOptionsAreKnownByNameAndBadOnesRefused) {
    const GdkPixbufModule& m = loader().module;
    EXPECT_TRUE(m.is_save_option_supported("name"));
    EXPECT_TRUE(m.is_save_option_supported("compression"));
    EXPECT_FALSE(m.is_save_option_supported("quality"));
    EXPECT_FALSE(m.is_save_option_supported("icc-profile"));
    // The header's name field is 80 bytes including its closing zero, so 80 characters are one too
    // many. The string has to outlive cases, which keeps only a pointer to its text.
    const std::string longName(80, 'n');
    struct OptionCase {
        const char* key;
        const char* value;
        const char* words;
    };
    const OptionCase cases[] = {
        {"quality", "90", "not \"quality\""},
        {"compression", "zip", "compression \"zip\" is not rle or none"},
        {"name", longName.c_str(), "80 bytes, at most 79"},
    };
    GdkPixbuf* p = pixbufOf(modhost::patternImage(4, 4, 3, 1));
    for (const OptionCase& c : cases) {
        gchar* keys[] = {const_cast<gchar*>(c.key), nullptr};
        gchar* values[] = {const_cast<gchar*>(c.value), nullptr};
        std::vector<uint8_t> bytes;
        GError* error = nullptr;
        EXPECT_FALSE(m.save_to_callback(gather, &bytes, p, keys, values, &error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_BAD_OPTION);
        EXPECT_NE(std::string(error->message).find(c.words), std::string::npos) << error->message;
        // This holds only if the options are checked before the first byte goes to the callback.
        EXPECT_TRUE(bytes.empty()) << "a refused save hands on nothing";
        g_error_free(error);
    }
    // Saved whole, a pixbuf of the limit's name length keeps all of it.
    const std::string name79(79, 'n');
    gchar* keys[] = {const_cast<gchar*>("name"), nullptr};
    gchar* values[] = {const_cast<gchar*>(name79.c_str()), nullptr};
    std::vector<uint8_t> bytes;
    GError* error = nullptr;
    ASSERT_TRUE(m.save_to_callback(gather, &bytes, p, keys, values, &error));
    // The string is read up to the first zero byte, so it matches only if all 79 characters are
    // there and the terminator follows directly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 24)), name79);
    g_object_unref(p);
}

TEST(PixbufLoaderThreads, ConcurrentLoadsAndSavesEachGetTheirOwnImage) {
    constexpr size_t kThreads = 16;
    // GLib registers its types on first use, behind synchronisation that
    // ThreadSanitizer cannot see in an uninstrumented library: done here first.
    ASSERT_EQ(loader().error, "");
    g_object_unref(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1, 1));
    // Sized in full beforehand, so the vector does not reallocate while threads run. Each thread
    // touches only its own element, which is why no lock is needed; the elements are read after
    // the joins.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([t, &failures] {
            const GdkPixbufModule& m = loader().module;
            const int channels = t % 2 == 0 ? 3 : 4;
            const modhost::Image image =
                modhost::patternImage(97 + static_cast<int32_t>(t), 31, channels, static_cast<uint32_t>(t));
            const std::vector<uint8_t> expected = expectedPixels(image);
            for (int round = 0; round < 4 && failures[t].empty(); ++round) {
                // Even rounds use run-length storage, odd ones uncompressed.
                const std::vector<uint8_t> bytes = modhost::sgiBytes(image, round % 2 == 0);
                // The seed differs for each thread and round, since round stays below 10: thread 3
                // in round 2 uses 32.
                const Outcome o = loadIncrementally(bytes, static_cast<uint32_t>(t * 10) + static_cast<uint32_t>(round), 1000);
                if (o.pixbuf == nullptr || pixelsOf(o.pixbuf) != expected) {
                    failures[t] = "incremental load: " + o.message();
                    break;
                }
                const Outcome f = loadFromFile(bytes);
                if (f.pixbuf == nullptr || pixelsOf(f.pixbuf) != expected) {
                    failures[t] = "stream load: " + f.message();
                    break;
                }
                std::vector<uint8_t> saved;
                GError* error = nullptr;
                // Null option arrays ask for a save with the defaults.
                if (!m.save_to_callback(gather, &saved, o.pixbuf, nullptr, nullptr, &error)) {
                    failures[t] = std::string("save: ") + error->message;
                    g_error_free(error);
                    break;
                }
                const Outcome back = loadIncrementally(saved, 7, 5000);
                if (back.pixbuf == nullptr || pixelsOf(back.pixbuf) != expected) {
                    failures[t] = "saved and loaded back: " + back.message();
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
