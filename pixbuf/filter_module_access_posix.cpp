// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The loader's filter module, found beside the kernel library that the loader
// links. The loader finds that library through its own run path, relative to
// the loader's file ($ORIGIN), so the module's path is absolute and derived
// from where the loader lies, never from the working folder; and the module
// it names imports its services from that same kernel instance, which the
// process already holds (the memory files the loader makes are the module's).

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>

#include "filter_module_access.h"
#include "kernel_services.h"

namespace {

// The module's file name as a host loads it: its SONAME file name.
constexpr const char* MODULE_FILE = SGI_PIXBUF_MODULE_FILE;

struct LoadedModule {
    FilterModule module{};
    bool loaded = false;
    std::string error;
};

std::string moduleBesideKernel(std::string* error) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&kernelOpen), &info) == 0 || info.dli_fname == nullptr) {
        *error = "cannot tell where the SGI kernel library is";
        return {};
    }
    const std::string kernel = info.dli_fname;
    if (kernel.empty() || kernel[0] != '/') {
        *error = "the SGI kernel library has no absolute path (" + kernel + ")";
        return {};
    }
    // The folder without its "..", for the messages that name the module.
    const std::string folder = kernel.substr(0, kernel.rfind('/'));
    char* resolved = ::realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
    const std::string path = (resolved != nullptr ? std::string(resolved) : folder) + "/" + MODULE_FILE;
    std::free(resolved);
    return path;
}

LoadedModule loadModule() {
    LoadedModule l;
    const std::string path = moduleBesideKernel(&l.error);
    if (path.empty()) return l;
    std::string why;
    if (!filterModuleOpen(path, &l.module, &why)) {
        l.error = "cannot load the SGI filter module " + path + ": " + why;
        return l;
    }
    if (l.module.infoSamples == nullptr || l.module.loadSamples == nullptr || l.module.saveSamples == nullptr) {
        filterModuleClose(&l.module);
        l.error = "the SGI filter module " + path + " has no sample extension";
        return l;
    }
    l.loaded = true;
    return l;
}

}  // namespace

const FilterModule* pixbufFilterModule(std::string* error) {
    static const LoadedModule loaded = loadModule();
    if (!loaded.loaded) {
        *error = loaded.error;
        return nullptr;
    }
    return &loaded.module;
}
