#include "sgi_header_fields.h"

#include "sgi_format.h"

namespace {

uint32_t big16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

uint32_t big32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

SgiHeaderFields sgiHeaderFields(const uint8_t* header) {
    SgiHeaderFields h;
    h.magic = big16(header + SGI_OFFSET_MAGIC);
    h.storage = header[SGI_OFFSET_STORAGE];
    h.bytesPerSample = header[SGI_OFFSET_BPC];
    h.dimension = big16(header + SGI_OFFSET_DIMENSION);
    h.width = big16(header + SGI_OFFSET_XSIZE);
    h.height = big16(header + SGI_OFFSET_YSIZE);
    h.channels = big16(header + SGI_OFFSET_ZSIZE);
    h.pixmin = big32(header + SGI_OFFSET_PIXMIN);
    h.pixmax = big32(header + SGI_OFFSET_PIXMAX);
    h.colormap = big32(header + SGI_OFFSET_COLORMAP);
    const auto* name = reinterpret_cast<const char*>(header + SGI_OFFSET_IMAGENAME);
    size_t n = 0;
    while (n < SGI_IMAGENAME_SIZE && name[n] != 0) ++n;
    h.imageName.assign(name, n);
    return h;
}

std::string sgiHeaderRefusal(const SgiHeaderFields& h) {
    if (h.magic != SGI_MAGIC) {
        return "MAGIC is " + std::to_string(h.magic) + " (" + std::to_string(SGI_MAGIC) + ")";
    }
    if (h.storage != SGI_STORAGE_VERBATIM && h.storage != SGI_STORAGE_RLE) {
        return "STORAGE is " + std::to_string(h.storage) + " (0 or 1)";
    }
    if (h.bytesPerSample != SGI_BPC_8 && h.bytesPerSample != SGI_BPC_16) {
        return "BPC is " + std::to_string(h.bytesPerSample) + " (1 or 2)";
    }
    if (h.dimension < SGI_DIMENSION_MIN || h.dimension > SGI_DIMENSION_MAX) {
        return "DIMENSION is " + std::to_string(h.dimension) + " (1, 2 or 3)";
    }
    // The filter examines COLORMAP's least significant byte alone.
    if ((h.colormap & 0xFF) >= SGI_COLORMAP_LIMIT) {
        return "COLORMAP is " + std::to_string(h.colormap) + " (0 to 3)";
    }
    return "";
}

const char* sgiColormapKind(uint32_t colormap) {
    switch (colormap) {
        case SGI_COLORMAP_NORMAL: return "normal";
        case SGI_COLORMAP_DITHERED: return "dithered";
        case SGI_COLORMAP_SCREEN: return "screen";
        case SGI_COLORMAP_COLORMAP: return "colormap";
        default: return "unknown";
    }
}

uint32_t sgiLargestSample(uint32_t bytesPerSample) {
    return bytesPerSample == SGI_BPC_16 ? 0xFFFF : 0xFF;
}
