// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "incremental_load.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "filter_module_access.h"
#include "held_bytes_file.h"
#include "load_start.h"
#include "pixbuf_errors.h"
#include "pixbuf_limit.h"
#include "sgi_format.h"
#include "sgi_pixbuf_decode.h"

namespace {

// Collects a file that arrives in pieces and turns it into one pixbuf at the stop. sgiBeginLoad()
// allocates this state and hands it out as the context that the later calls receive. Each
// increment is appended by hold() until the bytes the module needs are in, and the one that
// completes the header runs describe(), which fills image and asks for the size. sgiStopLoad()
// decodes through finish() unless a failure is recorded or the size callback refused the image. It
// frees the state in every case.
struct IncrementalLoad {
    GdkPixbufModuleSizeFunc sizeFunc = nullptr;
    GdkPixbufModulePreparedFunc preparedFunc = nullptr;
    GdkPixbufModuleUpdatedFunc updatedFunc = nullptr;
    gpointer userData = nullptr;
    const FilterModule* module = nullptr;
    // Applied to the held bytes and to the pixbuf separately, not to their sum.
    uint64_t limit = 0;

    uint8_t* held = nullptr;  // from the C heap, so that it grows by realloc
    // Bytes in use: never more than reserved, which never passes limit.
    size_t size = 0;
    size_t reserved = 0;

    // Set once image is filled in; until then finish() has nothing to check or decode.
    bool described = false;
    // Of an uncompressed file, what the module reads: bytes after it are
    // not held.
    uint64_t read = UINT64_MAX;
    bool sizeRefused = false;  // the size callback asked for 0 × 0
    GError* failure = nullptr;  // the first failure, told again at the stop
    SgiPixbufImage image;

    ~IncrementalLoad() {
        std::free(held);
        if (failure != nullptr) g_error_free(failure);
    }
};

// HeldBytesFile tells of a failure only through made(), and its name is empty then, so this comes
// before any use of the name.
bool madeOrFail(const HeldBytesFile& file, GError** error) {
    if (file.made()) return true;
    pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
    return false;
}

// Fails the load: the error for the caller now, a copy for the stop.
gboolean fail(IncrementalLoad* load, GError* cause, GError** error) {
    // Copied before the next line, which gives cause away: to the caller, or to be freed if error
    // is null.
    if (load->failure == nullptr) load->failure = g_error_copy(cause);
    g_propagate_error(error, cause);
    return FALSE;
}

bool hold(IncrementalLoad* load, const guchar* bytes, size_t size, GError** error) {
    // Written as a subtraction so that no sum can wrap. With a limit of 100 and 70 bytes held, 31
    // more are refused (70 > 69) and 30 are taken.
    if (size > load->limit || load->size > load->limit - size) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                       "the file passes the limit of " + std::to_string(load->limit) +
                           " bytes held in memory (" + PIXBUF_LIMIT_VARIABLE + ")");
        return false;
    }
    const size_t end = load->size + size;
    if (end > load->reserved) {
        // Growing by half keeps many small increments from copying the file each time: 65536 bytes
        // become 98304 when one more is needed. The cap at the limit still leaves room for end,
        // which was checked above.
        size_t grown = load->reserved + load->reserved / 2;
        if (grown < end) grown = end;
        if (grown < (size_t{64} << 10)) grown = size_t{64} << 10;
        if (grown > load->limit) grown = static_cast<size_t>(load->limit);
        // Kept apart from held, because a failed realloc leaves the old block allocated and the
        // destructor still has to free it.
        void* moved = std::realloc(load->held, grown);
        if (moved == nullptr) {
            pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                           "out of memory for " + std::to_string(grown) + " bytes of the file");
            return false;
        }
        load->held = static_cast<uint8_t*>(moved);
        load->reserved = grown;
    }
    std::memcpy(load->held + load->size, bytes, size);
    load->size = end;
    return true;
}

// The header is in: describe the image and ask the caller for the size; a
// load that goes on is refused now if its pixbuf would pass the limit. A
// caller that wants the size alone gets it whatever the image's size.
bool describe(IncrementalLoad* load, GError** error) {
    const HeldBytesFile file(load->held, load->size);
    if (!madeOrFail(file, error) || !sgiPixbufDescribe(*load->module, file.name(), &load->image, error)) {
        return false;
    }
    load->described = true;
    const SgiPixbufImage& i = load->image;
    // The samples follow the header without gaps, so the end is known: 100 x 50 with 3 channels of
    // 1 byte ends at 512 + 15000 = 15512. Any other format keeps UINT64_MAX and is held to its
    // last byte.
    if (i.format == FLT_FORMAT_SGI) {
        load->read = SGI_HEADER_SIZE + uint64_t(i.width) * uint64_t(i.height) * uint64_t(i.channels) *
                                           uint64_t(i.bytesPerSample);
    }
    if (load->sizeFunc != nullptr) {
        // Copies, so a size the callback sets never reaches image: only a zero is acted on, and
        // any other answer still gives the full-size pixbuf.
        gint width = load->image.width;
        gint height = load->image.height;
        load->sizeFunc(&width, &height, load->userData);
        if (width == 0 || height == 0) {
            load->sizeRefused = true;
            std::free(load->held);
            load->held = nullptr;
            load->size = load->reserved = 0;
            // A success: later increments are ignored and the stop returns TRUE without a pixbuf.
            return true;
        }
    }
    return sgiPixbufFits(load->image, load->limit, error);
}

gboolean finish(IncrementalLoad* load, GError** error) {
    // The input ended before a whole header was in.
    if (!load->described) {
        pixbufSetLoadError(error, FLT_NO_HEADER, nullptr, 0);
        return FALSE;
    }
    // Refuses a short file before a pixbuf is allocated for it.
    if (!sgiPixbufFileHolds(load->image, load->size, error)) return FALSE;
    const HeldBytesFile file(load->held, load->size);
    if (!madeOrFail(file, error)) return FALSE;
    GdkPixbuf* pixbuf = sgiPixbufLoad(*load->module, file.name(), load->image, error);
    if (pixbuf == nullptr) return FALSE;
    // Announced only once it is whole, so that no caller sees it half made.
    if (load->preparedFunc != nullptr) load->preparedFunc(pixbuf, nullptr, load->userData);
    if (load->updatedFunc != nullptr) {
        load->updatedFunc(pixbuf, 0, 0, load->image.width, load->image.height, load->userData);
    }
    // Drops the load's own reference; a callback that keeps the pixbuf holds one of its own.
    g_object_unref(pixbuf);
    return TRUE;
}

}  // namespace

gpointer sgiBeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                      GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
    uint64_t limit = 0;
    const FilterModule* module = pixbufLoadStart(&limit, error);
    if (module == nullptr) return nullptr;
    auto* load = new (std::nothrow) IncrementalLoad();
    if (load == nullptr) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
        return nullptr;
    }
    load->sizeFunc = sizeFunc;
    load->preparedFunc = preparedFunc;
    load->updatedFunc = updatedFunc;
    load->userData = userData;
    load->module = module;
    load->limit = limit;
    return load;
}

gboolean sgiLoadIncrement(gpointer context, const guchar* bytes, guint size, GError** error) {
    auto* load = static_cast<IncrementalLoad*>(context);
    if (load == nullptr) return FALSE;
    // The record stays for the stop, so each call hands out a fresh copy.
    if (load->failure != nullptr) {
        g_propagate_error(error, g_error_copy(load->failure));
        return FALSE;
    }
    if (load->sizeRefused || size == 0) return TRUE;
    size_t taken = size;
    // Takes only what is missing up to read: with 15000 of 15512 bytes held, an increment of 4096
    // gives 512 and the rest is dropped, still as a success.
    if (load->size >= load->read) {
        taken = 0;
    } else if (load->read - load->size < taken) {
        taken = static_cast<size_t>(load->read - load->size);
    }
    GError* cause = nullptr;
    if (taken > 0 && !hold(load, bytes, taken, &cause)) return fail(load, cause, error);
    // Pieces may be smaller than the header, so the held total decides, not this increment. Until
    // then read is UINT64_MAX, so the increment that completes the header is held whole.
    if (!load->described && load->size >= SGI_HEADER_SIZE && !describe(load, &cause)) {
        return fail(load, cause, error);
    }
    return TRUE;
}

gboolean sgiStopLoad(gpointer context, GError** error) {
    // Freed however the stop ends.
    const std::unique_ptr<IncrementalLoad> load(static_cast<IncrementalLoad*>(context));
    if (load == nullptr) return FALSE;
    gboolean done = TRUE;
    if (load->failure != nullptr) {
        g_propagate_error(error, g_error_copy(load->failure));
        done = FALSE;
    } else if (!load->sizeRefused) {
        done = finish(load.get(), error);
    }
    return done;
}
