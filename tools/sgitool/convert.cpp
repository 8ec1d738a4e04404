// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "file_names.h"
#include "host_row_sink.h"
#include "host_sample_conversion.h"
#include "host_sample_save.h"
#include "host_status.h"
#include "memory_limits.h"
#include "opened_input.h"
#include "output_file.h"
#include "output_safety.h"
#include "png_input_source.h"
#include "png_reader.h"
#include "pnm_format.h"
#include "pnm_row_source.h"
#include "pnm_stream_row_source.h"
#include "pnm_stream_spool.h"
#include "sgi_file.h"
#include "sgi_header_fields.h"
#include "sgi_header_io.h"
#include "sgi_format.h"
#include "sgi_stream_spool.h"
#include "system_files.h"
#include "tool_error.h"

namespace {

// SGI is the special row of the format table: it has no reader or writer of
// the tool's own. The module's load pushes an SGI input's rows into a writer
// (or a bitmap), and its save pulls an SGI output's rows from a source;
// every branch on the output's format below is this one question.
bool savedByModule(FileKind kind) { return imageFormat(kind).openWriter == nullptr; }

// The reader for an input: by its first bytes; where they match no format,
// by the name's extension, so that the reader of the format the name claims
// says what is wrong with it.
FileKind inputKind(OpenedInput& in) {
    FileKind kind = fileKindByContent(in.stream());
    if (kind == FileKind::Unknown) kind = fileKindByName(in.path());
    if (kind == FileKind::Unknown) {
        throw fileError(in.name(), "not an image this tool reads (SGI, PNG or PNM)");
    }
    return kind;
}

// A failure with a status of the filter or the host: one for want of memory
// says which limit to raise, and is a MemoryShortage.
[[noreturn]] void throwStatus(const std::string& name, const std::string& message, FltStatus status) {
    if (status == FLT_OUT_OF_MEMORY || status == HOST_STATUS_NO_MEMORY) {
        throw MemoryShortage(name + ": " + message + memoryLimitAdvice());
    }
    throw fileError(name, message);
}

[[noreturn]] void throwWriteFailure(const HostRowWriter& writer, const std::string& output) {
    const std::string message = output + ": cannot write: " + writer.errorText();
    if (writer.outOfMemory()) throw MemoryShortage(message);
    throw ToolError(message);
}

// The streaming writer of a format other than SGI.
std::unique_ptr<HostRowWriter> openWriter(OutputFile& out, FileKind kind, int32_t width,
                                          int32_t height, const HostPixelLayout& layout,
                                          const ConvertOptions& options) {
    WriterRequest request;
    request.fd = out.descriptor();
    request.name = out.target();
    request.width = width;
    request.height = height;
    request.layout = layout;
    request.pngCompression = options.pngCompression;
    request.pool = options.pool;
    return imageFormat(kind).openWriter(request);
}

void checkNotEmpty(const std::string& name, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        throw fileError(name, "empty image (" + std::to_string(width) + " x " +
                                  std::to_string(height) + ") cannot be converted");
    }
}

void checkSgiSize(const std::string& output, int32_t width, int32_t height, const HostPixelLayout& layout,
                  bool raw) {
    constexpr auto largest = static_cast<int32_t>(SGI_MAX_DIMENSION);
    if (width > largest || height > largest) {
        throw fileError(output, "too large for SGI: " + std::to_string(width) + " x " +
                                    std::to_string(height) + " (at most " + std::to_string(largest) +
                                    " x " + std::to_string(largest) + ")");
    }
    // The filter forms plane offsets in 64 bits; this limit is the tool's own,
    // so that its uncompressed files stay within the signed 32-bit offsets
    // that other readers of the format compute.
    if (raw && uint64_t(width) * uint64_t(height) * hostLayoutRowBytes(layout, 1) > (uint64_t{1} << 31)) {
        throw fileError(output, "too large for uncompressed SGI (more than 2 GiB of samples)");
    }
}

// imageName, when not empty, goes into the header after the filter's save,
// which writes none.
void saveSgi(const FilterModule& module, HostRowSource& source, const std::string& sourceName,
             OutputFile& out, const HostPixelLayout& layout, bool raw, const std::string& imageName) {
    checkSgiSize(out.target(), source.width(), source.height(), layout, raw);
    // The filter's save opens the file by name.
    const std::u16string name = fileNameFromUtf8(out.nameForSave());
    const FltStatus status = hostSaveSamples(module.saveSamples, name, &source, layout,
                                             raw ? FLT_FORMAT_SGI : FLT_FORMAT_SGI_RLE);
    if (status == HOST_STATUS_SOURCE_FAILED) {
        const std::string why = source.errorText();
        throw fileError(sourceName, why.empty() ? inputStatusMessage(status, 0) : why);
    }
    if (status == FLT_OK) {
        const std::string late = source.failureAfterUse();
        if (!late.empty()) throw fileError(sourceName, late);
    }
    if (status != FLT_OK) throwStatus(out.target(), outputStatusMessage(status), status);
    // Run-length start offsets are 32-bit: a file past 4 GiB cannot be addressed.
    FileFacts written;
    if (!raw && out.factsOfSaved(&written) &&
        static_cast<int64_t>(written.size) > RLE_ADDRESSABLE_LIMIT - 1) {
        throw fileError(out.target(), "too large for run-length SGI (the file passes 4 GiB)");
    }
    if (!imageName.empty() && !sgiWriteImageName(out.temporaryPath(), imageName)) {
        throw fileError(out.target(), "cannot write the image name");
    }
}

// Pulls every row of `source`, top row first, into the writer.
void copyRows(HostRowSource& source, const std::string& sourceName, HostRowWriter& writer,
              const std::string& output, const HostPixelLayout& layout) {
    std::vector<uint8_t> converted(hostLayoutRowBytes(layout, source.width()));
    const int32_t h = source.height();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source.row(source.bottomUp() ? h - 1 - y : y);
        if (row == nullptr) {
            const std::string why = source.errorText();
            throw fileError(sourceName, why.empty() ? "file is truncated or cannot be read" : why);
        }
        if (!(source.layout() == layout)) {
            hostConvertSamples(row, source.layout(), converted.data(), layout, source.width());
            row = converted.data();
        }
        if (!writer.writeRow(row)) throwWriteFailure(writer, output);
    }
    if (const std::string late = source.failureAfterUse(); !late.empty()) throw fileError(sourceName, late);
}

void finishWriter(HostRowWriter& writer, OutputFile& out) {
    if (!writer.finish()) throwWriteFailure(writer, out.target());
}

// SGI input described and checked, ready to load.
SgiDescription describeSgi(const FilterModule& module, const InputFile& in) {
    const std::string& input = in.path;
    const SgiQuery q = sgiQueryInput(module, in);
    if (q.status != FLT_OK) throw fileError(input, q.message);
    const SgiDescription& d = q.description;
    if (d.channels < 1 || d.channels > 4) {
        throw fileError(input, inputStatusMessage(FLT_BAD_CHANNELS, d.sampleBitsPerPixel, d.channels));
    }
    if (d.fileSize < sgiMinimumFileSize(d)) throw fileError(input, "file is truncated");
    checkNotEmpty(input, d.width, d.height);
    return d;
}

void throwLoadFailure(FltStatus status, const HostLoadTarget& target, const std::string& input,
                      const HostRowWriter* writer, const std::string& output) {
    if (status == HOST_STATUS_OUTPUT_FAILED && writer != nullptr) throwWriteFailure(*writer, output);
    throwStatus(input, inputStatusMessage(status, 8 * target.bytesPerSample * target.channels, target.channels),
                status);
}

OutputPolicy outputPolicy(const ConvertOptions& options) {
    OutputPolicy policy;
    policy.noClobber = options.noClobber;
    policy.sync = options.sync;
    policy.folderSyncs = options.folderSyncs;
    return policy;
}

ConvertResult committed(OutputFile& out) {
    return out.commit() ? ConvertResult::Converted : ConvertResult::Skipped;
}

// A load of the file's samples at their own size and channels, into a bitmap.
HostLoadTarget loadTarget(const SgiDescription& d) {
    HostLoadTarget target;
    target.width = d.width;
    target.height = d.height;
    target.channels = d.channels;
    target.bytesPerSample = d.bytesPerSample;
    return target;
}

// The whole image of an SGI file so described, bottom row first, in the
// file's own layout.
void loadSgiBitmap(const FilterModule& module, const InputFile& in, const SgiDescription& d,
                   uint64_t maxMemory, HostBitmap* bitmap) {
    std::string error;
    if (!hostBitmapCreate(bitmap, d.width, d.height, HostPixelLayout{d.channels, d.bytesPerSample}, true, maxMemory,
                          &error)) {
        throw fileError(in.path, error);
    }
    HostLoadTarget target = loadTarget(d);
    target.bitmap = bitmap;
    const FltStatus status = hostLoadSamples(module.loadSamples, in.kernelName, &target);
    if (status != FLT_OK) throwLoadFailure(status, target, in.path, nullptr, "");
}

ConvertResult convertFromSgi(const FilterModule& module, OpenedInput& opened,
                             const std::string& output, FileKind outKind,
                             const ConvertOptions& options) {
    // The filter reads through the kernel, which opens the file by name.
    const InputFile in = sgiInputForKernel(opened, SgiReach::Rows, options.maxSpool);
    const std::string& input = in.path;
    const SgiDescription d = describeSgi(module, in);
    const HostPixelLayout outLayout =
        outputLayout(outKind, options, HostPixelLayout{d.channels, d.bytesPerSample}, output);
    // COLORMAP and IMAGENAME from the header bytes already held, not read again.
    uint8_t held[SGI_HEADER_SIZE];
    if (!sgiHeldHeader(opened, held)) throw fileError(input, "file is truncated");
    const SgiHeaderFields header = sgiHeaderFields(held);
    if (header.colormap != SGI_COLORMAP_NORMAL) {
        std::fprintf(stderr, "sgitool: %s: warning: COLORMAP is %u (%s): its samples are converted as ordinary ones\n",
                     named(input).text.c_str(), static_cast<unsigned>(header.colormap),
                     sgiColormapKind(header.colormap));
    }

    if (savedByModule(outKind)) {
        HostBitmap bitmap;
        loadSgiBitmap(module, in, d, options.maxMemory, &bitmap);
        OutputFile out(output, outputPolicy(options));
        HostBitmapRowSource source(bitmap);
        saveSgi(module, source, input, out, outLayout, options.raw,
                options.nameGiven ? options.name : header.imageName.substr(0, SGI_IMAGENAME_SIZE - 1));
        return committed(out);
    }

    OutputFile out(output, outputPolicy(options));
    const std::unique_ptr<HostRowWriter> writer = openWriter(out, outKind, d.width, d.height, outLayout, options);
    HostLoadTarget target =
        hostWriterTarget(d.width, d.height, {d.channels, d.bytesPerSample}, writer.get(), outLayout);
    const FltStatus status = hostLoadSamples(module.loadSamples, in.kernelName, &target);
    if (status != FLT_OK) throwLoadFailure(status, target, input, writer.get(), out.target());
    finishWriter(*writer, out);
    return committed(out);
}

// Rows times row size can pass 2^64 for sizes a header may claim, so the
// rows are counted against what the file holds instead.
void checkRowsFit(const PnmHeader& header, uint64_t fileBytes, const std::string& name) {
    const uint64_t dataBytes = fileBytes > header.dataOffset ? fileBytes - header.dataOffset : 0;
    if (header.rowBytes() != 0 && uint64_t(header.height) > dataBytes / header.rowBytes()) {
        throw fileError(name, "file is truncated");
    }
}

ConvertResult convertFromPnm(const FilterModule& module, OpenedInput& in,
                             const std::string& output, FileKind outKind,
                             const ConvertOptions& options) {
    const PnmHeader header = pnmReadHeader(in.stream());
    const bool mappable = !header.plain && !header.bitmap;
    if (in.regular()) {
        checkRowsFit(header, in.facts().size, in.name());
        if (mappable) {
            PnmRowSource source(in.descriptor(), header);
            return writeImage(module, source, in.name(), output, outKind, options);
        }
        PnmStreamRowSource source(in.stream(), header);
        return writeImage(module, source, in.name(), output, outKind, options);
    }
    if (!savedByModule(outKind)) {  // one pass, front to back
        PnmStreamRowSource source(in.stream(), header);
        return writeImage(module, source, in.name(), output, outKind, options);
    }
    // A save reads every row once per output channel: the raster is held
    // in the spool and served from there.
    const PnmHeader held = pnmHoldStream(in, header, options.maxSpool);
    const int spool = in.spoolDescriptor();
    if (!held.plain && !held.bitmap) {
        PnmRowSource source(spool, held);
        return writeImage(module, source, in.name(), output, outKind, options);
    }
    InputStream again(spool, true, in.name());
    PnmStreamRowSource source(again, held);
    return writeImage(module, source, in.name(), output, outKind, options);
}

ConvertResult convertFromPng(const FilterModule& module, OpenedInput& in,
                             const std::string& output, FileKind outKind,
                             const ConvertOptions& options) {
    // An SGI output is refused from the PNG's header when it cannot hold the
    // picture, before the decoder sizes rows of the header's width.
    const PngHeaderCheck check = [&](int32_t width, int32_t height, int32_t channels) {
        if (!savedByModule(outKind)) return;
        // Two bytes a sample at most: the bound the uncompressed limit needs.
        checkSgiSize(output, width, height,
                     HostPixelLayout{outputChannels(outKind, options.depth, channels, output),
                                     options.bits == 8 ? 1 : 2},
                     options.raw);
    };
    // Read front to back from the stream, a pipe's as a file's.
    PngInputSource bytes(in.stream(), in.regular() ? in.facts().size : UINT64_MAX);
    HostBitmap bitmap;
    pngReadStream(bytes, in.name(), options.maxMemory, check, &bitmap);
    HostBitmapRowSource source(bitmap);
    return writeImage(module, source, in.name(), output, outKind, options);
}

}  // namespace

void readImage(const FilterModule& module, const std::string& input, uint64_t maxMemory,
               uint64_t maxSpool, HostBitmap* bitmap) {
    OpenedInput in(input);
    switch (inputKind(in)) {
        case FileKind::Sgi: {
            const InputFile f = sgiInputForKernel(in, SgiReach::Rows, maxSpool);
            return loadSgiBitmap(module, f, describeSgi(module, f), maxMemory, bitmap);
        }
        case FileKind::Png: {
            // compare takes any size, so the header needs no check of its own.
            PngInputSource bytes(in.stream(), in.regular() ? in.facts().size : UINT64_MAX);
            pngReadStream(bytes, in.name(), maxMemory, [](int32_t, int32_t, int32_t) {}, bitmap);
            return;
        }
        default:
            break;
    }
    // One pass, front to back, for a file as for a pipe.
    const PnmHeader header = pnmReadHeader(in.stream());
    if (in.regular()) checkRowsFit(header, in.facts().size, in.name());
    PnmStreamRowSource source(in.stream(), header);
    std::string error;
    if (!hostBitmapCreate(bitmap, source.width(), source.height(), source.layout(), false, maxMemory, &error)) {
        throw fileError(in.name(), error);
    }
    const size_t rowBytes = hostLayoutRowBytes(source.layout(), source.width());
    for (int32_t y = 0; y < source.height(); ++y) {
        const uint8_t* row = source.row(y);
        if (row == nullptr) {
            const std::string why = source.errorText();
            throw fileError(in.name(), why.empty() ? "file is truncated or cannot be read" : why);
        }
        std::memcpy(bitmap->row(y), row, rowBytes);
    }
}

int32_t outputChannels(FileKind outKind, int32_t depth, int32_t channels,
                       const std::string& output) {
    const ImageFormat& format = imageFormat(outKind);
    int32_t wanted = depth != 0 ? depth / 8 : channels;
    if (depth == 0 && channelsByName(outKind, output) != 0) wanted = channelsByName(outKind, output);
    if (const int32_t fixed = format.fixedChannels; fixed != 0) {
        if (depth != 0 && wanted != fixed) {
            throw fileError(output, std::string(format.name) + " holds " + std::to_string(8 * fixed) +
                                        " bits per pixel, not " + std::to_string(depth) + " (use .pam or .png)");
        }
        return fixed;
    }
    if (format.greyOrColour) return wanted <= 2 ? 1 : 3;
    return wanted;
}

HostPixelLayout outputLayout(FileKind outKind, const ConvertOptions& options, const HostPixelLayout& in,
                             const std::string& output) {
    return {outputChannels(outKind, options.depth, in.channels, output),
            options.bits != 0 ? options.bits / 8 : in.bytesPerSample};
}

ConvertResult writeImage(const FilterModule& module, HostRowSource& source,
                         const std::string& sourceName, const std::string& output, FileKind outKind,
                         const ConvertOptions& options) {
    checkNotEmpty(sourceName, source.width(), source.height());
    const HostPixelLayout layout = outputLayout(outKind, options, source.layout(), output);
    OutputFile out(output, outputPolicy(options));
    if (savedByModule(outKind)) {
        saveSgi(module, source, sourceName, out, layout, options.raw, options.nameGiven ? options.name : "");
    } else {
        const std::unique_ptr<HostRowWriter> writer =
            openWriter(out, outKind, source.width(), source.height(), layout, options);
        copyRows(source, sourceName, *writer, out.target(), layout);
        finishWriter(*writer, out);
    }
    return committed(out);
}

ConvertResult convertFile(const FilterModule& module, const std::string& input,
                          const std::string& output, FileKind outKind,
                          const ConvertOptions& options) {
    // Decided from the names alone, before the input is opened: a FIFO
    // whose output is skipped or refused is never waited on.
    if (options.noClobber && !OutputFile::isStandardOutput(output) && nameExists(output)) {
        return ConvertResult::Skipped;
    }
    const std::unique_ptr<OpenedInput> opened = openInputFor(input, output);
    OpenedInput& in = *opened;
    switch (inputKind(in)) {
        case FileKind::Sgi:
            return convertFromSgi(module, in, output, outKind, options);
        case FileKind::Png:
            return convertFromPng(module, in, output, outKind, options);
        default:
            return convertFromPnm(module, in, output, outKind, options);
    }
}
