// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// An SGI file that the kernel opens by name, made into a pixbuf: described
// from its header through the module's information query, measured against
// the memory bound, and loaded through the module's sample extension into 8-bit
// RGB or RGBA rows, top row first. Grey is spread to RGB and grey with alpha to
// RGBA, and 16-bit samples are narrowed by the host's sample conversion, as
// `sgitool convert --bits 8` converts them.
#pragma once

#include <cstdint>
#include <string>

#include "filter_module.h"
#include "gdk_pixbuf_backend.h"

struct SgiPixbufImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;        // the file's: 1 to 4
    int32_t bytesPerSample = 0;  // the file's: 1 or 2
    int32_t format = 0;          // FLT_FORMAT_SGI or FLT_FORMAT_SGI_RLE
    std::string name;            // IMAGENAME up to its zero, made valid UTF-8

    bool alpha() const { return channels == 2 || channels == 4; }
    int32_t pixbufChannels() const { return alpha() ? 4 : 3; }
};

// Describes the file; false with the error set when the module refuses its
// header, or it holds a kind of image that is not read (more than four
// channels), or no pixels (a width or height of 0).
bool sgiPixbufDescribe(const FilterModule& module, const std::u16string& kernelName, SgiPixbufImage* image,
                       GError** error);

// False with CORRUPT_IMAGE when `fileSize` bytes cannot hold the image (its
// samples, or its offset tables): the file is truncated whatever its rows say.
bool sgiPixbufFileHolds(const SgiPixbufImage& image, uint64_t fileSize, GError** error);

// The bytes of the image's pixbuf, gdk-pixbuf's rows padded as it pads them;
// UINT64_MAX when gdk-pixbuf cannot make one of that size.
uint64_t sgiPixbufBytes(const SgiPixbufImage& image);

// False with INSUFFICIENT_MEMORY when the pixbuf would need more than `limit`.
bool sgiPixbufFits(const SgiPixbufImage& image, uint64_t limit, GError** error);

// The image's rows in a new pixbuf, with the image name as its option "name";
// null with the error set when the load fails (no pixbuf is handed out half
// filled).
GdkPixbuf* sgiPixbufLoad(const FilterModule& module, const std::u16string& kernelName,
                         const SgiPixbufImage& image, GError** error);
