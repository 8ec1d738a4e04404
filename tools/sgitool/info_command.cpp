#include "info_command.h"

#include <cstdio>

#include "json_text.h"
#include "sgi_file.h"
#include "sgi_header_fields.h"

namespace {

const char* formatName(int32_t format) {
    if (format == FLT_FORMAT_SGI_RLE) return "SGI run-length";
    if (format == FLT_FORMAT_SGI) return "SGI uncompressed";
    return "SGI";
}

// What the header says beyond the queries' records.
SgiHeaderFields headerFields(const std::string& file) {
    SgiHeaderFields fields;
    sgiReadHeaderFields(file, &fields);
    return fields;
}

// The samples as the file holds them.
std::string fileFieldsJson(const SgiDescription& d, const SgiHeaderFields& h) {
    std::string s;
    s += ", \"channels\": " + std::to_string(d.channels);
    s += ", \"bytesPerSample\": " + std::to_string(d.bytesPerSample);
    s += ", \"fileBitsPerPixel\": " + std::to_string(d.sampleBitsPerPixel);
    s += ", \"storage\": " + jsonString(d.format == FLT_FORMAT_SGI_RLE ? "run-length" : "uncompressed");
    s += ", \"dimension\": " + std::to_string(h.dimension);
    s += ", \"pixelMin\": " + std::to_string(d.pixelMin);
    s += ", \"pixelMax\": " + std::to_string(d.pixelMax);
    s += ", \"colourMap\": " + std::to_string(h.colourMap);
    s += ", \"colourMapKind\": " + jsonString(sgiColourMapKind(h.colourMap));
    s += ", \"imageName\": " + jsonString(h.imageName);
    s += ", \"fileSize\": " + std::to_string(d.fileSize);
    return s;
}

// The first keys are the information record's own field names, as the four
// entry points report them; the rest describe the samples as the file holds them.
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
    return s + fileFieldsJson(d, headerFields(file)) + "}";
}

// The file as it holds its samples, then, on a line of its own, what a host of
// the four entry points is told about it.
std::string textLines(const std::string& file, const SgiDescription& d) {
    const SgiHeaderFields h = headerFields(file);
    const std::string channels = std::to_string(d.channels) + (d.channels == 1 ? " channel" : " channels");
    const std::string sample = std::to_string(d.bytesPerSample) + (d.bytesPerSample == 1 ? " byte" : " bytes");
    return file + ": " + formatName(d.format) + ", " + std::to_string(d.width) + " x " +
           std::to_string(d.height) + ", " + channels + ", " + sample + " per sample, " +
           std::to_string(d.sampleBitsPerPixel) + " bits per pixel, dimension " + std::to_string(h.dimension) +
           ", PIXMIN " + std::to_string(d.pixelMin) + ", PIXMAX " + std::to_string(d.pixelMax) +
           ", colour map " + sgiColourMapKind(h.colourMap) + ", image name " + jsonString(h.imageName) +
           ", file size " + std::to_string(d.fileSize) + "\n" + file + ": to the 8-bit entry points: " +
           std::to_string(d.bitsPerPixel) + " bits per pixel, compression \"" + d.compression +
           "\", byte size " + std::to_string(d.byteSize);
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
            std::fprintf(stdout, "%s\n", textLines(files[i], q.description).c_str());
        }
    }
    if (array) std::fputs("]\n", stdout);
    return exitCode;
}
