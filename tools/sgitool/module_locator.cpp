#include "module_locator.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "tool_error.h"

namespace {

// The module's SONAME file name, which is installed without a development link.
constexpr const char* MODULE_FILE = SGITOOL_MODULE_FILE;

std::string executableDirectory() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "./";
    const std::string exe(self, static_cast<size_t>(n));
    return exe.substr(0, exe.find_last_of('/') + 1);
}

}  // namespace

void loadFilterModule(const std::string& explicitPath, FilterModule* module) {
    std::vector<std::string> candidates;
    if (!explicitPath.empty()) {
        candidates.push_back(explicitPath);
    } else if (const char* env = std::getenv("SGITOOL_MODULE"); env != nullptr && *env != 0) {
        candidates.push_back(env);
    } else {
        const std::string dir = executableDirectory();
        candidates.push_back(dir + MODULE_FILE);
        candidates.push_back(dir + "../" SGITOOL_LIBDIR "/" + MODULE_FILE);
        candidates.push_back(dir + "../lib/" + MODULE_FILE);
    }
    std::string tried;
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), R_OK) != 0) {
            tried += "\n  " + path + ": not found";
            continue;
        }
        std::string error;
        if (filterModuleOpen(path, module, &error)) return;
        tried += "\n  " + path + ": " + error;
    }
    throw ToolError("cannot load the SGI filter module (use --module PATH or SGITOOL_MODULE):" +
                    tried);
}
