/*
 * Tells image formats apart by a stream's first bytes, by a path's extension or by an option's
 * name, and turns a kind back into an extension or a display name. The functions share no state
 * and can be called in any order; those that take a path compare its extension in lower case.
 * Input that matches nothing gives Unknown, 0 or an empty string, not an error, so the caller has
 * to test for it.
 */
#include "file_kinds.h"

#include <cctype>
#include <cstring>

#include "input_stream.h"
#include "sgi_format.h"
#include "system_files.h"

namespace {

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of(pathSeparators());
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: "out.v2/image" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of UTF-8 names can be.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

FileKind fileKindByContent(InputStream& stream) {
    uint8_t b[8] = {};
    const size_t n = stream.look(b, sizeof b);
    if (n >= 2 && b[0] == (SGI_MAGIC >> 8) && b[1] == (SGI_MAGIC & 0xFF)) return FileKind::Sgi;
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n == 8 && std::memcmp(b, png, 8) == 0) return FileKind::Png;
    if (n >= 2 && b[0] == 'P') {
        // The bitmap types P1 and P4 count as PGM too, so they need no kind of their own.
        if (b[1] == '1' || b[1] == '2' || b[1] == '4' || b[1] == '5') return FileKind::Pgm;
        if (b[1] == '3' || b[1] == '6') return FileKind::Ppm;
        if (b[1] == '7') return FileKind::Pam;
    }
    return FileKind::Unknown;
}

FileKind fileKindByName(const std::string& path) {
    const std::string ext = lowerExtension(path);
    for (const char* sgi : SGI_EXTENSIONS) {
        if (ext == sgi) return FileKind::Sgi;
    }
    if (ext == "png") return FileKind::Png;
    if (ext == "pgm") return FileKind::Pgm;
    if (ext == "ppm") return FileKind::Ppm;
    if (ext == "pam") return FileKind::Pam;
    // Only a file name leads to Pnm; neither the content nor the format name lookup returns it.
    if (ext == "pnm") return FileKind::Pnm;
    return FileKind::Unknown;
}

int32_t sgiChannelsByName(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "bw") return 1;
    if (ext == "rgb") return 3;
    if (ext == "rgba") return 4;
    return 0;
}

FileKind fileKindByFormatName(const std::string& name) {
    if (name == "sgi") return FileKind::Sgi;
    if (name == "png") return FileKind::Png;
    if (name == "pgm") return FileKind::Pgm;
    if (name == "ppm") return FileKind::Ppm;
    if (name == "pam") return FileKind::Pam;
    return FileKind::Unknown;
}

const char* fileKindExtension(FileKind kind) {
    switch (kind) {
        case FileKind::Sgi: return ".sgi";
        case FileKind::Png: return ".png";
        case FileKind::Pgm: return ".pgm";
        case FileKind::Ppm: return ".ppm";
        case FileKind::Pam: return ".pam";
        case FileKind::Pnm: return ".pnm";
        // With no default label, a compiler can warn when a new kind is not handled here.
        case FileKind::Unknown: break;
    }
    return "";
}

const char* fileKindName(FileKind kind) {
    switch (kind) {
        case FileKind::Sgi: return "SGI";
        case FileKind::Png: return "PNG";
        case FileKind::Pgm: return "PGM";
        case FileKind::Ppm: return "PPM";
        case FileKind::Pam: return "PAM";
        case FileKind::Pnm: return "PNM";
        case FileKind::Unknown: break;
    }
    return "unknown";
}
