#include "info_command.h"

#include <cstdio>

#include "json_text.h"
#include "sgi_file.h"

namespace {

const char* formatName(int32_t format) {
    if (format == FLT_FORMAT_SGI_RLE) return "SGI run-length";
    if (format == FLT_FORMAT_SGI) return "SGI uncompressed";
    return "SGI";
}

// The keys are the information record's own field names.
std::string jsonObject(const std::string& file, const SgiQuery& q) {
    std::string s = "{\"file\": " + jsonString(file);
    if (q.status != FLT_OK) {
        return s + ", \"error\": {\"message\": " + jsonString(q.message) +
               ", \"status\": " + std::to_string(q.status) + "}}";
    }
    const SgiDescription& d = q.description;
    s += ", \"format\": " + std::to_string(d.format);
    s += ", \"width\": " + std::to_string(d.width);
    s += ", \"height\": " + std::to_string(d.height);
    s += ", \"bitsPerPixel\": " + std::to_string(d.bitsPerPixel);
    s += ", \"byteSize\": " + std::to_string(d.byteSize);
    s += ", \"compression\": " + jsonString(d.compression);
    s += ", \"orientation\": " + std::to_string(d.orientation);
    s += ", \"colourOrder\": " + std::to_string(d.colourOrder);
    return s + "}";
}

std::string textLine(const std::string& file, const SgiDescription& d) {
    return file + ": " + formatName(d.format) + ", " + std::to_string(d.width) + " x " +
           std::to_string(d.height) + ", " + std::to_string(d.bitsPerPixel) +
           " bits per pixel, compression \"" + d.compression + "\", byte size " +
           std::to_string(d.byteSize);
}

}  // namespace

int runInfo(const FilterModule& module, const std::vector<std::string>& files, bool json) {
    int exitCode = 0;
    const bool array = json && files.size() > 1;
    if (array) std::fputs("[\n", stdout);
    for (size_t i = 0; i < files.size(); ++i) {
        const SgiQuery q = sgiQueryFile(module, files[i]);
        if (q.status != FLT_OK) {
            exitCode = 1;
            std::fprintf(stderr, "sgitool: %s: %s\n", files[i].c_str(), q.message.c_str());
        }
        if (json) {
            const std::string obj = jsonObject(files[i], q);
            std::fprintf(stdout, "%s%s%s\n", array ? "  " : "", obj.c_str(),
                         array && i + 1 < files.size() ? "," : "");
        } else if (q.status == FLT_OK) {
            std::fprintf(stdout, "%s\n", textLine(files[i], q.description).c_str());
        }
    }
    if (array) std::fputs("]\n", stdout);
    return exitCode;
}
