// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "image_formats.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "input_stream.h"
#include "png_row_writer.h"
#include "pnm_row_writer.h"
#include "sgi_format.h"
#include "system_files.h"

namespace {

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of(pathSeparators());
    const size_t dot = path.find_last_of('.');
    // The dot has to come after the last separator: "a.rgb/photo" yields an empty extension, not
    // "rgb/photo".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool sgiSignature(const uint8_t* b, size_t n) {
    return n >= 2 && b[0] == (SGI_MAGIC >> 8) && b[1] == (SGI_MAGIC & 0xFF);
}

bool pngSignature(const uint8_t* b, size_t n) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return n == 8 && std::memcmp(b, png, 8) == 0;
}

// The test for a zero byte is needed because strchr also finds the terminator of types, so "P"
// followed by a zero would otherwise match each of the lists.
bool netpbmType(const uint8_t* b, size_t n, const char* types) {
    return n >= 2 && b[0] == 'P' && b[1] != 0 && std::strchr(types, b[1]) != nullptr;
}

// P1 and P4, the bitmap types, are taken as PGM along with the grey types P2 and P5.
bool pgmSignature(const uint8_t* b, size_t n) { return netpbmType(b, n, "1245"); }
bool ppmSignature(const uint8_t* b, size_t n) { return netpbmType(b, n, "36"); }
bool pamSignature(const uint8_t* b, size_t n) { return netpbmType(b, n, "7"); }

// Expects the extension in lower case, as lowerExtension returns it; the other SGI extensions ask
// for no channel count and give 0.
int32_t sgiChannelsOfExtension(const std::string& ext) {
    if (ext == "bw") return 1;
    if (ext == "rgb") return 3;
    if (ext == "rgba") return 4;
    return 0;
}

std::unique_ptr<HostRowWriter> pngWriter(const WriterRequest& r) {
    return std::make_unique<PngRowWriter>(r.fd, r.name, r.width, r.height, r.layout, r.pngCompression, r.pool);
}

// The kind is a template argument so that each instance is a plain function whose address fits the
// table's openWriter, which passes only the request.
template <FileKind kind>
std::unique_ptr<HostRowWriter> pnmWriter(const WriterRequest& r) {
    return std::make_unique<PnmRowWriter>(r.fd, kind, r.width, r.height, r.layout);
}

std::unique_ptr<HostRowWriter> pgmOrPpmWriter(const WriterRequest& r) {
    // Exactly one channel selects PGM. A layout of two would go to the PPM writer, so grey with
    // alpha has to be reduced to one channel before the writer is opened.
    return r.layout.channels == 1 ? pnmWriter<FileKind::Pgm>(r) : pnmWriter<FileKind::Ppm>(r);
}

constexpr const char* PNG_EXTENSIONS[] = {"png"};
constexpr const char* PGM_EXTENSIONS[] = {"pgm"};
constexpr const char* PPM_EXTENSIONS[] = {"ppm"};
constexpr const char* PAM_EXTENSIONS[] = {"pam"};
constexpr const char* PNM_EXTENSIONS[] = {"pnm"};

// Takes the length from the array's type, so the SGI record's count follows its list when an
// extension is added.
template <size_t n>
constexpr size_t countOf(const char* const (&)[n]) {
    return n;
}

// In the order a first match is taken.
const ImageFormat FORMATS[] = {
    {FileKind::Sgi, "SGI", "sgi", SGI_EXTENSIONS, countOf(SGI_EXTENSIONS), ".sgi", sgiSignature, 0, false,
     sgiChannelsOfExtension, nullptr},
    {FileKind::Png, "PNG", "png", PNG_EXTENSIONS, 1, ".png", pngSignature, 0, false, nullptr, pngWriter},
    {FileKind::Pgm, "PGM", "pgm", PGM_EXTENSIONS, 1, ".pgm", pgmSignature, 1, false, nullptr,
     pnmWriter<FileKind::Pgm>},
    {FileKind::Ppm, "PPM", "ppm", PPM_EXTENSIONS, 1, ".ppm", ppmSignature, 3, false, nullptr,
     pnmWriter<FileKind::Ppm>},
    {FileKind::Pam, "PAM", "pam", PAM_EXTENSIONS, 1, ".pam", pamSignature, 0, false, nullptr,
     pnmWriter<FileKind::Pam>},
    {FileKind::Pnm, "PNM", nullptr, PNM_EXTENSIONS, 1, ".pnm", nullptr, 0, true, nullptr, pgmOrPpmWriter},
};

}  // namespace

// The kind must have a record: Unknown ends the program here, so callers test for it first.
const ImageFormat& imageFormat(FileKind kind) {
    for (const ImageFormat& f : FORMATS) {
        if (f.kind == kind) return f;
    }
    std::abort();  // Unknown has no record
}

FileKind fileKindByContent(InputStream& stream) {
    uint8_t b[8] = {};
    const size_t n = stream.look(b, sizeof b);
    for (const ImageFormat& f : FORMATS) {
        // The first bytes are looked at once and offered to each signature in turn. Pnm has none
        // and is passed over, so such input comes out as Pgm or Ppm.
        if (f.signature != nullptr && f.signature(b, n)) return f.kind;
    }
    return FileKind::Unknown;
}

FileKind fileKindByName(const std::string& path) {
    const std::string ext = lowerExtension(path);
    for (const ImageFormat& f : FORMATS) {
        for (size_t i = 0; i < f.extensionCount; ++i) {
            if (ext == f.extensions[i]) return f.kind;
        }
    }
    return FileKind::Unknown;
}

FileKind fileKindByFormatName(const std::string& name) {
    for (const ImageFormat& f : FORMATS) {
        // The null test comes first because a std::string must not be compared with a null
        // pointer. It also makes "pnm" Unknown here, although the extension .pnm is known.
        if (f.optionName != nullptr && name == f.optionName) return f.kind;
    }
    return FileKind::Unknown;
}

// The kind decides before the name does: "photo.BW" gives 1 for Sgi but 0 for Png, whose record
// has no channelsOfExtension. Unknown must not be passed, since imageFormat aborts on it.
int32_t channelsByName(FileKind kind, const std::string& path) {
    const ImageFormat& f = imageFormat(kind);
    return f.channelsOfExtension != nullptr ? f.channelsOfExtension(lowerExtension(path)) : 0;
}
