#include "convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "file_names.h"
#include "host_pixel_conversion.h"
#include "host_row_sink.h"
#include "host_status.h"
#include "output_file.h"
#include "png_reader.h"
#include "png_row_writer.h"
#include "pnm_format.h"
#include "pnm_row_source.h"
#include "pnm_row_writer.h"
#include "sgi_file.h"
#include "sgi_header_io.h"
#include "sgi_format.h"
#include "system_files.h"
#include "tool_error.h"

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) closeDescriptor(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The input looked at once: the one stat, the name converted for the kernel.
InputFile examineInput(const std::string& path) {
    InputFile input;
    std::string error;
    if (!inputFileExamine(path, &input, &error)) throw fileError(path, error);
    return input;
}

// The streaming writer for a PNG or PNM output.
std::unique_ptr<HostRowWriter> openWriter(OutputFile& out, FileKind kind, int32_t width,
                                          int32_t height, int32_t channels,
                                          const ConvertOptions& options) {
    if (kind == FileKind::Png) {
        return std::make_unique<PngRowWriter>(out.descriptor(), out.target(), width, height,
                                              channels, options.pngCompression, options.pool);
    }
    FileKind pnmKind = kind;
    if (kind == FileKind::Pnm) pnmKind = channels == 1 ? FileKind::Pgm : FileKind::Ppm;
    return std::make_unique<PnmRowWriter>(out.descriptor(), pnmKind, width, height, channels);
}

void checkNotEmpty(const std::string& name, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        throw fileError(name, "empty image (" + std::to_string(width) + " x " +
                                  std::to_string(height) + ") cannot be converted");
    }
}

void checkSgiSize(const std::string& output, int32_t width, int32_t height, int32_t channels,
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
    if (raw && uint64_t(width) * uint64_t(height) * uint64_t(channels) > (uint64_t{1} << 31)) {
        throw fileError(output, "too large for uncompressed SGI (more than 2 GiB of samples)");
    }
}

// imageName, when not empty, goes into the header after the filter's save,
// which writes none.
void saveSgi(const FilterModule& module, HostRowSource& source, const std::string& sourceName,
             OutputFile& out, int32_t channels, bool raw, const std::string& imageName) {
    checkSgiSize(out.target(), source.width(), source.height(), channels, raw);
    out.closeDescriptor();  // the filter's save opens the file by name
    const std::u16string name = fileNameFromUtf8(out.temporaryPath());
    const FltStatus status =
        hostSave(module.save, name, &source, 8 * channels, raw ? FLT_FORMAT_SGI : FLT_FORMAT_SGI_RLE);
    if (status == HOST_STATUS_SOURCE_FAILED) {
        throw fileError(sourceName, inputStatusMessage(status, 0));
    }
    if (status != FLT_OK) throw fileError(out.target(), outputStatusMessage(status));
    // Run-length start offsets are 32-bit: a file past 4 GiB cannot be addressed.
    PathInfo written;
    if (!raw && pathInfo(out.temporaryPath(), &written) &&
        static_cast<int64_t>(written.size) > RLE_ADDRESSABLE_LIMIT - 1) {
        throw fileError(out.target(), "too large for run-length SGI (the file passes 4 GiB)");
    }
    if (!imageName.empty() && !sgiWriteImageName(out.temporaryPath(), imageName)) {
        throw fileError(out.target(), "cannot write the image name");
    }
}

// Pulls every row of `source`, top row first, into the writer.
void copyRows(HostRowSource& source, const std::string& sourceName, HostRowWriter& writer,
              const std::string& output, int32_t channels) {
    std::vector<uint8_t> converted(static_cast<size_t>(source.width()) *
                                   static_cast<size_t>(channels));
    const int32_t h = source.height();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source.row(source.bottomUp() ? h - 1 - y : y);
        if (row == nullptr) throw fileError(sourceName, "file is truncated or cannot be read");
        if (source.channels() != channels) {
            hostConvertPixels(row, source.channels(), converted.data(), channels, source.width());
            row = converted.data();
        }
        if (!writer.writeRow(row)) {
            throw fileError(output, "cannot write: " + writer.errorText());
        }
    }
}

void finishWriter(HostRowWriter& writer, OutputFile& out) {
    if (!writer.finish()) throw fileError(out.target(), "cannot write: " + writer.errorText());
}

// SGI input described and checked, ready to load.
SgiDescription describeSgi(const FilterModule& module, const InputFile& in) {
    const std::string& input = in.path;
    const SgiQuery q = sgiQueryInput(module, in);
    if (q.status != FLT_OK) throw fileError(input, q.message);
    const SgiDescription& d = q.description;
    if (d.bitsPerPixel != 8 && d.bitsPerPixel != 24 && d.bitsPerPixel != 32) {
        throw fileError(input, inputStatusMessage(FLT_BAD_BITS_PER_PIXEL, d.bitsPerPixel));
    }
    if (d.fileSize < sgiMinimumFileSize(d)) throw fileError(input, "file is truncated");
    checkNotEmpty(input, d.width, d.height);
    return d;
}

void throwLoadFailure(FltStatus status, const HostLoadTarget& target, const std::string& input,
                      const HostRowWriter* writer, const std::string& output) {
    if (status == HOST_STATUS_OUTPUT_FAILED && writer != nullptr) {
        throw fileError(output, "cannot write: " + writer->errorText());
    }
    throw fileError(input, inputStatusMessage(status, 8 * target.channels));
}

// The whole image of an SGI file so described, bottom row first.
void loadSgiBitmap(const FilterModule& module, const InputFile& in, const SgiDescription& d,
                   uint64_t maxMemory, HostBitmap* bitmap) {
    std::string error;
    if (!hostBitmapCreate(bitmap, d.width, d.height, d.bitsPerPixel / 8, true, maxMemory, &error)) {
        throw fileError(in.path, error);
    }
    HostLoadTarget target;
    target.width = d.width;
    target.height = d.height;
    target.channels = d.bitsPerPixel / 8;
    target.bitmap = bitmap;
    const FltStatus status = hostLoad(module.load, in.kernelName, &target);
    if (status != FLT_OK) throwLoadFailure(status, target, in.path, nullptr, "");
}

void convertFromSgi(const FilterModule& module, const InputFile& in, const std::string& output,
                    FileKind outKind, const ConvertOptions& options) {
    const std::string& input = in.path;
    const SgiDescription d = describeSgi(module, in);
    const int32_t channels = d.bitsPerPixel / 8;
    const int32_t outCh = outputChannels(outKind, options.depth, channels, output);
    SgiHeaderFields header;
    if (!sgiReadHeaderFields(input, &header)) throw fileError(input, "file is truncated");
    if (header.colormap != SGI_COLORMAP_NORMAL) {
        std::fprintf(stderr, "sgitool: %s: warning: COLORMAP is %u (%s): its samples are converted as ordinary ones\n",
                     input.c_str(), static_cast<unsigned>(header.colormap), sgiColormapKind(header.colormap));
    }

    if (outKind == FileKind::Sgi) {
        HostBitmap bitmap;
        loadSgiBitmap(module, in, d, options.maxMemory, &bitmap);
        OutputFile out(output);
        HostBitmapRowSource source(bitmap);
        saveSgi(module, source, input, out, outCh, options.raw,
                options.nameGiven ? options.name : header.imageName.substr(0, SGI_IMAGENAME_SIZE - 1));
        out.commit();
        return;
    }

    HostLoadTarget target;
    target.width = d.width;
    target.height = d.height;
    target.channels = channels;
    OutputFile out(output);
    const std::unique_ptr<HostRowWriter> writer = openWriter(out, outKind, d.width, d.height, outCh, options);
    target.writer = writer.get();
    target.writerChannels = outCh;
    const FltStatus status = hostLoad(module.load, in.kernelName, &target);
    if (status != FLT_OK) throwLoadFailure(status, target, input, writer.get(), output);
    finishWriter(*writer, out);
    out.commit();
}

// A PNM input opened, its header read and its rows checked against the
// file's size.
struct PnmInput {
    explicit PnmInput(const std::string& input)
        : fd(openForReading(input)) {
        if (fd.get() < 0) throw fileError(input, std::string("cannot open: ") + std::strerror(errno));
        header = pnmReadHeader(fd.get(), input);
        // The size of the file as opened, which the row source maps, rather
        // than that of the first look at the name.
        PathInfo opened;
        descriptorInfo(fd.get(), &opened);
        // Rows times row size can pass 2^64 for sizes a header may claim, so the
        // rows are counted against what the file holds instead.
        const uint64_t fileBytes = opened.size;
        const uint64_t dataBytes = fileBytes > header.dataOffset ? fileBytes - header.dataOffset : 0;
        if (header.rowBytes() != 0 && uint64_t(header.height) > dataBytes / header.rowBytes()) {
            throw fileError(input, "file is truncated");
        }
    }
    Descriptor fd;
    PnmHeader header;
};

void convertFromPnm(const FilterModule& module, const std::string& input,
                    const std::string& output, FileKind outKind, const ConvertOptions& options) {
    PnmInput pnm(input);
    PnmRowSource source(pnm.fd.get(), pnm.header);
    writeImage(module, source, input, output, outKind, options);
}

void convertFromPng(const FilterModule& module, const std::string& input,
                    const std::string& output, FileKind outKind, const ConvertOptions& options) {
    // An SGI output is refused from the PNG's header when it cannot hold the
    // picture, before the decoder sizes rows of the header's width.
    const PngHeaderCheck check = [&](int32_t width, int32_t height, int32_t channels) {
        if (outKind != FileKind::Sgi) return;
        checkSgiSize(output, width, height, outputChannels(outKind, options.depth, channels, output),
                     options.raw);
    };
    HostBitmap bitmap;
    pngReadImage(input, options.maxMemory, check, &bitmap);
    HostBitmapRowSource source(bitmap);
    writeImage(module, source, input, output, outKind, options);
}

}  // namespace

FileKind inputFileKind(const std::string& path) {
    FileKind kind = fileKindByName(path);
    if (kind == FileKind::Unknown || kind == FileKind::Pnm) kind = fileKindByContent(path);
    if (kind == FileKind::Unknown) {
        throw fileError(path, "not an image this tool reads (SGI, PNG, PGM, PPM or PAM)");
    }
    return kind;
}

void readImage(const FilterModule& module, const std::string& input, uint64_t maxMemory,
               HostBitmap* bitmap) {
    const InputFile in = examineInput(input);
    switch (inputFileKind(input)) {
        case FileKind::Sgi:
            return loadSgiBitmap(module, in, describeSgi(module, in), maxMemory, bitmap);
        case FileKind::Png:
            // compare takes any size, so the header needs no check of its own.
            return pngReadImage(input, maxMemory, [](int32_t, int32_t, int32_t) {}, bitmap);
        default:
            break;
    }
    PnmInput pnm(input);
    PnmRowSource source(pnm.fd.get(), pnm.header);
    std::string error;
    if (!hostBitmapCreate(bitmap, source.width(), source.height(), source.channels(), false, maxMemory,
                          &error)) {
        throw fileError(input, error);
    }
    const size_t rowBytes = static_cast<size_t>(source.width()) * static_cast<size_t>(source.channels());
    for (int32_t y = 0; y < source.height(); ++y) {
        const uint8_t* row = source.row(y);
        if (row == nullptr) throw fileError(input, "file is truncated or cannot be read");
        std::memcpy(bitmap->row(y), row, rowBytes);
    }
}

int32_t outputChannels(FileKind outKind, int32_t depth, int32_t channels,
                       const std::string& output) {
    const int32_t wanted = depth != 0 ? depth / 8 : channels;
    if (outKind == FileKind::Pgm || outKind == FileKind::Ppm) {
        const int32_t fixed = outKind == FileKind::Pgm ? 1 : 3;
        if (depth != 0 && wanted != fixed) {
            throw fileError(output, std::string(fileKindName(outKind)) + " holds " +
                                        std::to_string(8 * fixed) + " bits per pixel, not " +
                                        std::to_string(depth) + " (use .pam or .png)");
        }
        return fixed;
    }
    if (outKind == FileKind::Pnm) return wanted == 1 ? 1 : 3;
    return wanted;
}

void writeImage(const FilterModule& module, HostRowSource& source, const std::string& sourceName,
                const std::string& output, FileKind outKind, const ConvertOptions& options) {
    checkNotEmpty(sourceName, source.width(), source.height());
    const int32_t outCh = outputChannels(outKind, options.depth, source.channels(), output);
    OutputFile out(output);
    if (outKind == FileKind::Sgi) {
        saveSgi(module, source, sourceName, out, outCh, options.raw, options.nameGiven ? options.name : "");
    } else {
        const std::unique_ptr<HostRowWriter> writer =
            openWriter(out, outKind, source.width(), source.height(), outCh, options);
        copyRows(source, sourceName, *writer, output, outCh);
        finishWriter(*writer, out);
    }
    out.commit();
}

void convertFile(const FilterModule& module, const std::string& input, const std::string& output,
                 FileKind outKind, const ConvertOptions& options) {
    const InputFile in = examineInput(input);
    switch (inputFileKind(input)) {
        case FileKind::Sgi:
            return convertFromSgi(module, in, output, outKind, options);
        case FileKind::Png:
            return convertFromPng(module, input, output, outKind, options);
        default:
            return convertFromPnm(module, input, output, outKind, options);
    }
}
