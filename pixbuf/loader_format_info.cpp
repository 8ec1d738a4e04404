// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "loader_format_info.h"

#include "sgi_format.h"

namespace {

// gdk-pixbuf takes these as mutable strings and never writes them.
gchar* text(const char* s) { return const_cast<gchar*>(s); }

// The entry with a null prefix ends the list. A null mask has the prefix compared byte for byte,
// and 100 is the highest relevance a pattern can have.
GdkPixbufModulePattern kSignature[] = {
    {text("\x01\xda"), nullptr, 100},
    {nullptr, nullptr, 0},
};
gchar* kMimeTypes[] = {text("image/x-sgi"), text("image/x-rgb"), nullptr};
gchar* kExtensions[] = {text(SGI_EXTENSIONS[0]), text(SGI_EXTENSIONS[1]), text(SGI_EXTENSIONS[2]),
                        text(SGI_EXTENSIONS[3]), text(SGI_EXTENSIONS[4]), text(SGI_EXTENSIONS[5]), nullptr};
// The list above names its entries one by one, so a longer SGI_EXTENSIONS would otherwise lose its
// last ones silently.
static_assert(sizeof SGI_EXTENSIONS / sizeof SGI_EXTENSIONS[0] == 6);

}  // namespace

// Hands out pointers to the tables above, not copies, which is why they have static storage.
void sgiFillInfo(GdkPixbufFormat* info) {
    info->name = text("sgi");
    info->signature = kSignature;
    info->domain = nullptr;
    info->description = text("SGI image");
    info->mime_types = kMimeTypes;
    info->extensions = kExtensions;
    info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = text("none granted yet");
}
