// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "loader_vtable.h"

#include <exception>
#include <new>

#include "file_load.h"
#include "incremental_load.h"
#include "pixbuf_errors.h"
#include "pixbuf_save.h"

namespace {

// Nothing may throw into gdk-pixbuf's C frames: what escapes becomes an error.
template <typename Result, typename Call>
Result guarded(GError** error, Result failed, Call call) {
    // bad_alloc is itself a std::exception, so its handler has to come first, or lack of memory
    // would be reported as a plain failure.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_FAILED, e.what());
    }
    // Reached only after a caught exception. A failure the call reports itself is returned above,
    // with its own error untouched.
    return failed;
}

GdkPixbuf* load(FILE* f, GError** error) {
    // The result type is spelled out because a bare nullptr would deduce std::nullptr_t, to which
    // the call's result does not convert.
    return guarded<GdkPixbuf*>(error, nullptr, [&] { return sgiLoadFile(f, error); });
}

gpointer beginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError** error) {
    return guarded<gpointer>(error, nullptr, [&] { return sgiBeginLoad(size, prepared, updated, user, error); });
}

gboolean loadIncrement(gpointer context, const guchar* bytes, guint size, GError** error) {
    return guarded<gboolean>(error, FALSE, [&] { return sgiLoadIncrement(context, bytes, size, error); });
}

gboolean stopLoad(gpointer context, GError** error) {
    // If the stop throws, the unique_ptr in sgiStopLoad() frees the context as the stack unwinds,
    // so nothing is left to release here.
    return guarded<gboolean>(error, FALSE, [&] { return sgiStopLoad(context, error); });
}

gboolean save(FILE* f, GdkPixbuf* pixbuf, gchar** keys, gchar** values, GError** error) {
    return guarded<gboolean>(error, FALSE, [&] { return sgiSave(f, pixbuf, keys, values, error); });
}

gboolean saveToCallback(GdkPixbufSaveFunc func, gpointer user, GdkPixbuf* pixbuf, gchar** keys, gchar** values,
                        GError** error) {
    return guarded<gboolean>(error, FALSE,
                             [&] { return sgiSaveToCallback(func, user, pixbuf, keys, values, error); });
}

}  // namespace

void sgiFillVtable(GdkPixbufModule* module) {
    module->load = load;
    module->begin_load = beginLoad;
    module->stop_load = stopLoad;
    module->load_increment = loadIncrement;
    module->save = save;
    module->save_to_callback = saveToCallback;
    // Goes in without a guard: it has no GError to fill and only compares strings.
    module->is_save_option_supported = sgiSaveOptionSupported;
}
