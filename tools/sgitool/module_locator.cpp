// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "module_locator.h"

#include <vector>

#include "environment.h"
#include "system_files.h"
#include "tool_error.h"

namespace {

// The module's file name as a host loads it: its SONAME file name
// (libsgi_filter.so.1), which is installed without a development link, or
// sgi_filter.dll.
constexpr const char* MODULE_FILE = SGITOOL_MODULE_FILE;

}  // namespace

void loadFilterModule(const std::string& explicitPath, FilterModule* module) {
    std::vector<std::string> candidates;
    if (!explicitPath.empty()) {
        candidates.push_back(explicitPath);
    } else if (const std::string env = environmentValue("SGITOOL_MODULE"); !env.empty()) {
        candidates.push_back(env);
    } else {
        const std::string dir = executableDirectory();
        candidates.push_back(dir + MODULE_FILE);
        candidates.push_back(dir + "../" SGITOOL_LIBDIR "/" + MODULE_FILE);
        candidates.push_back(dir + "../lib/" + MODULE_FILE);
    }
    std::string tried;
    for (const std::string& path : candidates) {
        if (!isReadable(path)) {
            tried += "\n  " + quotedName(path) + ": not found";
            continue;
        }
        std::string error;
        if (filterModuleOpen(path, module, &error)) {
            // The tool keeps every file's own samples, which only the sample
            // extension's entries load and save.
            if (module->infoSamples != nullptr && module->loadSamples != nullptr &&
                module->saveSamples != nullptr) {
                return;
            }
            filterModuleClose(module);
            error = "no sample extension (fltInfoSamples, fltLoadSamples, fltSaveSamples)";
        }
        tried += "\n  " + quotedName(path) + ": " + error;
    }
    throw ToolError("cannot load the SGI filter module (use --module PATH or SGITOOL_MODULE):" +
                    tried);
}
