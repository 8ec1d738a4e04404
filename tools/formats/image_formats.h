// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The table of the image formats the tool reads and writes: one record a
// format, with lookups by content (an input's first bytes), by extension (an
// output's name, case-insensitive) and by name (--to).
//
// SGI is the special row: the filter module reads and writes it, so it has
// no writer of its own here; its rows are pushed out by the module's load
// and pulled in by the module's save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "file_kind.h"
#include "host_row_sink.h"
#include "host_sample_conversion.h"
#include "png_deflate.h"

class InputStream;
class TaskPool;

// What a writer is opened on: a descriptor, and the image it will be given.
struct WriterRequest {
    int fd = -1;
    std::string name;  // the output, for messages
    int32_t width = 0;
    int32_t height = 0;
    HostPixelLayout layout;
    PngCompression pngCompression = PngCompression::Standard;
    TaskPool* pool = nullptr;  // where PNG strips are compressed; none: the calling thread
};

struct ImageFormat {
    FileKind kind;
    const char* name;                    // in messages: "PGM"
    const char* optionName;              // what --to calls it, or nullptr
    const char* const* extensions;       // the names it is known by, lower case, without the dot
    size_t extensionCount;
    const char* batchExtension;          // what a batch names its outputs, with the dot
    // Whether the first bytes of a file (8, or fewer where it is shorter)
    // are this format's; nullptr for a format no input is read as.
    bool (*signature)(const uint8_t* first, size_t count);
    // The channels every file of the format has (PGM 1, PPM 3), or 0.
    int32_t fixedChannels;
    // Grey, with or without alpha, written with one channel, anything else
    // with three (PNM: PGM or PPM).
    bool greyOrColour;
    // The channels an extension of the name asks for (SGI's .bw, .rgb,
    // .rgba), 0 for none; nullptr where names ask for none.
    int32_t (*channelsOfExtension)(const std::string& extension);
    // The streaming writer; nullptr for SGI, which the module's save writes.
    std::unique_ptr<HostRowWriter> (*openWriter)(const WriterRequest& request);
};

// The record of a known kind (not Unknown).
const ImageFormat& imageFormat(FileKind kind);

// By the stream's first bytes, which stay in it; Unknown when none matches.
FileKind fileKindByContent(InputStream& stream);
// By the extension of the path's last name.
FileKind fileKindByName(const std::string& path);
// By what --to calls it.
FileKind fileKindByFormatName(const std::string& name);

// The channels that the name of an output of `kind` asks for, 0 for none.
int32_t channelsByName(FileKind kind, const std::string& path);
