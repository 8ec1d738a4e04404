#include "host_status.h"

std::string inputStatusMessage(FltStatus status, int32_t bitsPerPixel) {
    switch (status) {
        case FLT_NO_HEADER: return "not an SGI image (shorter than the 512-byte header)";
        case FLT_BAD_HEADER: return "not an SGI image";
        case FLT_READ_FAILED: return "file is truncated";
        case FLT_BAD_ROW_LENGTH: return "compressed row too long";
        case FLT_BAD_BITS_PER_PIXEL:
            return "unsupported bits per pixel " + std::to_string(bitsPerPixel);
        case FLT_OPEN_FAILED: return "cannot open";
        case FLT_OUT_OF_MEMORY:
        case HOST_STATUS_NO_MEMORY: return "out of memory";
        case HOST_STATUS_IMAGE_CHANGED: return "the file changed while it was being read";
        case HOST_STATUS_SOURCE_FAILED: return "file is truncated or cannot be read";
        default: break;
    }
    return "failed with status " + std::to_string(status);
}

std::string outputStatusMessage(FltStatus status) {
    switch (status) {
        case FLT_CREATE_FAILED: return "cannot create";
        case FLT_WRITE_FAILED: return "write failed (is the disk full?)";
        case FLT_OUT_OF_MEMORY:
        case HOST_STATUS_NO_MEMORY: return "out of memory";
        case FLT_BAD_BITS_PER_PIXEL:
        case HOST_STATUS_BAD_DEPTH: return "unsupported output depth";
        default: break;
    }
    return "failed with status " + std::to_string(status);
}
