// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_header_fields.h"

#include "sgi_format.h"

// Decodes without judging: a STORAGE of 7 comes back as 7, which lets sgiHeaderRefusal print the
// value that was refused. The caller must supply the full 512 bytes.
SgiHeaderFields sgiHeaderFields(const uint8_t* header) {
    SgiHeaderFields h;
    h.magic = sgiReadBig16(header + SGI_OFFSET_MAGIC);
    h.storage = header[SGI_OFFSET_STORAGE];
    h.bytesPerSample = header[SGI_OFFSET_BPC];
    h.dimension = sgiReadBig16(header + SGI_OFFSET_DIMENSION);
    h.width = sgiReadBig16(header + SGI_OFFSET_XSIZE);
    h.height = sgiReadBig16(header + SGI_OFFSET_YSIZE);
    h.channels = sgiReadBig16(header + SGI_OFFSET_ZSIZE);
    h.pixmin = sgiReadBig32(header + SGI_OFFSET_PIXMIN);
    h.pixmax = sgiReadBig32(header + SGI_OFFSET_PIXMAX);
    h.colormap = sgiReadBig32(header + SGI_OFFSET_COLORMAP);
    const auto* name = reinterpret_cast<const char*>(header + SGI_OFFSET_IMAGENAME);
    // Bounded by the field's size, since a name may fill it and leave no zero.
    size_t n = 0;
    while (n < SGI_IMAGENAME_SIZE && name[n] != 0) ++n;
    h.imageName.assign(name, n);
    return h;
}

// sgiHeaderFault picks the fault; the fields are decoded only to quote the value, so a BPC of 3
// gives "BPC is 3 (1 or 2)".
std::string sgiHeaderRefusal(const uint8_t* header) {
    const SgiHeaderFields h = sgiHeaderFields(header);
    switch (sgiHeaderFault(header)) {
        case SgiHeaderFault::None: return "";
        case SgiHeaderFault::Magic:
            return "MAGIC is " + std::to_string(h.magic) + " (" + std::to_string(SGI_MAGIC) + ")";
        case SgiHeaderFault::Storage: return "STORAGE is " + std::to_string(h.storage) + " (0 or 1)";
        case SgiHeaderFault::Bpc: return "BPC is " + std::to_string(h.bytesPerSample) + " (1 or 2)";
        case SgiHeaderFault::Dimension: return "DIMENSION is " + std::to_string(h.dimension) + " (1, 2 or 3)";
        // The filter examines COLORMAP's least significant byte alone.
        case SgiHeaderFault::Colormap: return "COLORMAP is " + std::to_string(h.colormap) + " (0 to 3)";
    }
    // Reached only by a fault that has no case above; sgiReport then adds no reason to its
    // message.
    return "";
}

// The whole 32-bit value is compared, so 256 is "unknown" although its least significant byte is
// 0.
const char* sgiColormapKind(uint32_t colormap) {
    switch (colormap) {
        case SGI_COLORMAP_NORMAL: return "normal";
        case SGI_COLORMAP_DITHERED: return "dithered";
        case SGI_COLORMAP_SCREEN: return "screen";
        case SGI_COLORMAP_COLORMAP: return "colormap";
        default: return "unknown";
    }
}

// Any BPC other than SGI_BPC_16 gives 255, an invalid one included.
uint32_t sgiLargestSample(uint32_t bytesPerSample) {
    return bytesPerSample == SGI_BPC_16 ? 0xFFFF : 0xFF;
}
