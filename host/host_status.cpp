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

namespace {

struct StatusWords {
    FltStatus status;
    const char* name;
    const char* meaning;
};

constexpr StatusWords STATUS_WORDS[] = {
    {FLT_OK, "FLT_OK", "success"},
    {FLT_NO_HEADER, "FLT_NO_HEADER", "fewer than 512 header bytes could be read"},
    {FLT_OUT_OF_MEMORY, "FLT_OUT_OF_MEMORY", "the kernel's allocator returned no memory"},
    {FLT_WRITE_FAILED, "FLT_WRITE_FAILED", "a write wrote fewer bytes than asked"},
    {FLT_READ_FAILED, "FLT_READ_FAILED", "a read read fewer bytes than asked: the file is cut short"},
    {FLT_NO_FILE_NAME, "FLT_NO_FILE_NAME", "the load request has no file name"},
    {FLT_BAD_HEADER, "FLT_BAD_HEADER", "the header fails the SGI checks"},
    {FLT_OPEN_FAILED, "FLT_OPEN_FAILED", "the file could not be opened for reading"},
    {FLT_CREATE_FAILED, "FLT_CREATE_FAILED", "the file could not be opened for writing"},
    {FLT_BAD_BITS_PER_PIXEL, "FLT_BAD_BITS_PER_PIXEL", "bits per pixel other than 8, 24 or 32"},
    {FLT_BAD_ROW_LENGTH, "FLT_BAD_ROW_LENGTH", "a compressed row is longer than a row can be"},
    {HOST_STATUS_OUTPUT_FAILED, "HOST_STATUS_OUTPUT_FAILED", "the output could not be written"},
    {HOST_STATUS_IMAGE_CHANGED, "HOST_STATUS_IMAGE_CHANGED",
     "the rows disagree with the description: the file changed while it was read"},
    {HOST_STATUS_SOURCE_FAILED, "HOST_STATUS_SOURCE_FAILED", "the image being saved could not be read"},
    {HOST_STATUS_NO_MEMORY, "HOST_STATUS_NO_MEMORY", "the host could not allocate its buffers"},
    {HOST_STATUS_BAD_DEPTH, "HOST_STATUS_BAD_DEPTH", "the conversion cannot produce the depth asked for"},
};

const StatusWords* wordsOf(FltStatus status) {
    for (const StatusWords& w : STATUS_WORDS) {
        if (w.status == status) return &w;
    }
    return nullptr;
}

}  // namespace

const char* statusName(FltStatus status) {
    const StatusWords* w = wordsOf(status);
    return w != nullptr ? w->name : "";
}

const char* statusMeaning(FltStatus status) {
    const StatusWords* w = wordsOf(status);
    return w != nullptr ? w->meaning : "";
}
