// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// One conversion between SGI, PNG and PNM files, or standard input and
// output ("-"). The input's format is told from its first bytes, never from
// its name.
//
// Which way the pixels travel decides the memory it takes:
//   SGI -> PNG/PNM   streamed: each row the filter delivers is written at once
//   PNM -> SGI       streamed: the save pulls rows straight from the PNM file
//   PNM -> PNG/PNM   streamed, a row at a time
//   PNG -> anything  the decoded PNG is held in memory
//   SGI -> SGI       the image is loaded into memory, then saved
// An input from a pipe that must be read at random or more than once (SGI
// input, PNM input to an SGI save) is first copied into an unnamed temporary
// file.
// A bitmap held in memory is refused, before it is allocated, when it would
// exceed ConvertOptions::maxMemory.
#pragma once

#include <cstdint>
#include <string>

#include "image_formats.h"
#include "filter_module.h"
#include "host_save_conversions.h"
#include "png_deflate.h"

class FolderSyncs;
class TaskPool;

// Every output keeps the input's sample size (8 or 16 bits) and channels
// unless an option or the output kind says otherwise.
struct ConvertOptions {
    bool raw = false;            // uncompressed SGI output instead of run-length
    int32_t depth = 0;           // output channels as 8-bit bits per pixel: 8 grey, 24 RGB, 32 RGBA; 0 follows the input
    int32_t bits = 0;            // output bits per sample, 8 or 16; 0 follows the input
    uint64_t maxMemory = uint64_t{1} << 30;
    // The most bytes of a stream held in a temporary file (--max-spool).
    uint64_t maxSpool = uint64_t{1} << 30;
    // IMAGENAME of SGI output (--name); without it an SGI input's name is
    // kept and other inputs give none.
    bool nameGiven = false;
    std::string name;
    bool noClobber = false;      // an output that exists is left alone
    // Outputs on the disk before they count as written (--no-sync turns it
    // off); a batch's folders are synced by its FolderSyncs, once each.
    bool sync = true;
    FolderSyncs* folderSyncs = nullptr;
    PngCompression pngCompression = PngCompression::Standard;
    // Threads that PNG output compresses on; none: the converting thread.
    TaskPool* pool = nullptr;
};

enum class ConvertResult {
    Converted,
    Skipped,  // the output exists and noClobber is set
};

// Converts `input` into `output`, of kind outKind (never Unknown). Throws
// ToolError, naming the file at fault, on any failure; the output then does
// not exist, or an existing one is as it was. An output that is the same file
// as the input is refused before anything is read.
ConvertResult convertFile(const FilterModule& module, const std::string& input,
                          const std::string& output, FileKind outKind,
                          const ConvertOptions& options);

// Reads `input` of any kind the tool reads ("-": standard input) whole into
// `bitmap`, at the file's own channels and sample size (1 to 4 channels of
// one or two bytes), refusing a bitmap above maxMemory and a spool above
// maxSpool; throws ToolError, also for a missing file.
void readImage(const FilterModule& module, const std::string& input, uint64_t maxMemory,
               uint64_t maxSpool, HostBitmap* bitmap);

// Writes the rows of `source` into `output`, as convertFile writes its
// results; sourceName names the source in messages.
ConvertResult writeImage(const FilterModule& module, HostRowSource& source,
                         const std::string& sourceName, const std::string& output, FileKind outKind,
                         const ConvertOptions& options);

// The channels written for an image of `channels` (1 to 4): those that
// --depth asks for, else those of an SGI name's extension (.bw, .rgb, .rgba),
// else the image's own; PGM is always grey and PPM always RGB, and .pnm is
// PGM for grey (with or without alpha) and PPM otherwise. Throws ToolError
// when --depth contradicts the output kind.
int32_t outputChannels(FileKind outKind, int32_t depth, int32_t channels,
                       const std::string& output);

// The layout written for an image of layout `in`: outputChannels, and the
// sample size --bits asks for, else the image's own.
HostPixelLayout outputLayout(FileKind outKind, const ConvertOptions& options, const HostPixelLayout& in,
                             const std::string& output);
