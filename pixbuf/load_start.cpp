// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "load_start.h"

#include <string>

#include "filter_module_access.h"
#include "pixbuf_errors.h"
#include "pixbuf_limit.h"

// Looks up the module first and the limit second; both explain a failure in the same string, so
// *limit counts only when a module is returned.
const FilterModule* pixbufLoadStart(uint64_t* limit, GError** error) {
    std::string why;
    const FilterModule* module = pixbufFilterModule(&why);
    if (module == nullptr || !pixbufMemoryLimit(limit, &why)) {
        pixbufSetError(error, GDK_PIXBUF_ERROR_FAILED, why);
        return nullptr;
    }
    return module;
}
