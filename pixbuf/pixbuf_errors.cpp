// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "pixbuf_errors.h"

#include "host_status.h"
#include "sgi_header_fields.h"

// Reports failures in gdk-pixbuf's error domain. pixbufSetLoadError() chooses a code and composes
// the words for a status, then ends here, where callers with a ready message come directly. The
// message is set literally, since it can carry option values and environment text in which a
// percent sign must not act as a format.
void pixbufSetError(GError** error, GdkPixbufError code, const std::string& message) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message.c_str());
}

void pixbufSetLoadError(GError** error, FltStatus status, const uint8_t* header, int32_t channels) {
    // Stays for every status the switch does not name, such as FLT_OPEN_FAILED.
    GdkPixbufError code = GDK_PIXBUF_ERROR_FAILED;
    switch (status) {
        case FLT_NO_HEADER:
        case FLT_BAD_HEADER:
        case FLT_READ_FAILED:
        case FLT_BAD_ROW_LENGTH:
        case HOST_STATUS_IMAGE_CHANGED:
            code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
            break;
        case FLT_OUT_OF_MEMORY:
        case HOST_STATUS_NO_MEMORY:
            code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
            break;
        case FLT_BAD_CHANNELS:
        case FLT_BAD_BITS_PER_PIXEL:
        case FLT_BAD_SAMPLE_SIZE:
            code = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
            break;
        default:
            break;
    }
    std::string message = inputStatusMessage(status, 8 * channels, channels);
    if (status == FLT_BAD_HEADER && header != nullptr) {
        const std::string why = sgiHeaderRefusal(header);
        if (!why.empty()) message += ": " + why;
    }
    pixbufSetError(error, code, message);
}
