// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "file_load.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "file_stream_name.h"
#include "filter_module_access.h"
#include "held_bytes_file.h"
#include "load_start.h"
#include "pixbuf_errors.h"
#include "pixbuf_limit.h"
#include "sgi_pixbuf_decode.h"

namespace {

// Turns a C stream into a pixbuf through the filter module, which reads files by name. A regular
// file is passed on under a name that reopens it; other streams are first copied to memory and
// given a name by HeldBytesFile. Both paths end in loadNamed, which checks the image before
// decoding it.
GdkPixbuf* loadNamed(const FilterModule& module, const std::u16string& name, uint64_t size, uint64_t limit,
                     GError** error) {
    SgiPixbufImage image;
    // The description must come first, since it fills the image that the two checks read; a
    // failure at any step skips the decoding.
    if (!sgiPixbufDescribe(module, name, &image, error) || !sgiPixbufFileHolds(image, size, error) ||
        !sgiPixbufFits(image, limit, error)) {
        return nullptr;
    }
    return sgiPixbufLoad(module, name, image, error);
}

// The rest of the stream, at most `limit` bytes of it.
bool readAll(FILE* stream, uint64_t limit, std::vector<uint8_t>* bytes, GError** error) {
    std::fseek(stream, 0, SEEK_SET);  // where it can; a pipe is read from where it stands
    uint8_t chunk[64 << 10];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, stream);
        // The size held never passes the limit, so the subtraction cannot wrap. With a limit of
        // 100000, a first chunk of 65536 leaves 34464, and a second of 40000 is refused before it
        // is stored.
        if (got > limit - bytes->size()) {
            pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                           "the file passes the limit of " + std::to_string(limit) +
                               " bytes held in memory (" + PIXBUF_LIMIT_VARIABLE + ")");
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
        // A short count means either the end or an error, which ferror tells apart below.
        if (got < sizeof chunk) break;
    }
    if (std::ferror(stream)) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_FAILED, std::string("cannot read: ") + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

GdkPixbuf* sgiLoadFile(FILE* stream, GError** error) {
    uint64_t limit = 0;
    const FilterModule* module = pixbufLoadStart(&limit, error);
    if (module == nullptr) return nullptr;
    std::u16string name;
    uint64_t size = 0;
    if (fileStreamName(stream, &name, &size)) return loadNamed(*module, name, size, limit, error);

    std::vector<uint8_t> bytes;
    if (!readAll(stream, limit, &bytes, error)) return nullptr;
    // Stays in scope until loadNamed returns, as the load goes through its name.
    const HeldBytesFile file(bytes.data(), bytes.size());
    if (!file.made()) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
        return nullptr;
    }
    return loadNamed(*module, file.name(), bytes.size(), limit, error);
}
