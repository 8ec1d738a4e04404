// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_save.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "file_names.h"
#include "host_failure.h"
#include "host_sample_save.h"
#include "host_status.h"
#include "output_file.h"
#include "sgi_format.h"
#include "sgi_header_io.h"
#include "system_files.h"
#include "tool_error.h"

namespace {

// The caller's rows, top row first.
class ArrayRows : public HostRowSource {
public:
    // layout() is called on the half-built object, whose size functions answer from image_, so
    // image_ must stay declared before rowBytes_.
    explicit ArrayRows(const SampleArray& image)
        : image_(image), rowBytes_(hostLayoutRowBytes(layout(), image.width)) {}
    int32_t width() const override { return image_.width; }
    int32_t height() const override { return image_.height; }
    int32_t channels() const override { return image_.channels; }
    int32_t bytesPerSample() const override { return image_.bytesPerSample; }
    bool bottomUp() const override { return false; }
    // Rows must lie end to end without padding: at 100 pixels of 3 two-byte samples a row is 600
    // bytes, and row 2 starts at byte 1200.
    const uint8_t* row(int32_t index) override { return image_.pixels + rowBytes_ * static_cast<size_t>(index); }

private:
    // Held by reference, so the caller's SampleArray and its pixels must outlive this object.
    const SampleArray& image_;
    size_t rowBytes_;
};

// The permission bits a new file gets from the process's umask, read where
// reading it changes nothing (umask() sets it, and other threads create
// files meanwhile); 022 where the system does not say.
mode_t newFileMode() {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            // The space in the pattern matches the tab after the colon, and %o reads the digits as
            // octal. Other lines do not convert and are passed over.
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    // A mask of 022 gives 0644, and 077 gives 0600.
    return static_cast<mode_t>(0666 & ~mask);
}

// 0 in the options keeps the array's own sample size. The Python calls pass bits / 8, so 0 bits
// keeps it, 8 gives 1 and 16 gives 2.
int32_t fileSampleSize(const SampleArray& image, const SgiSaveOptions& options) {
    return options.bytesPerSample != 0 ? options.bytesPerSample : image.bytesPerSample;
}

// The save into the file `name` opens, then the image name into its header.
void saveNamed(const FilterModule& module, const std::string& name, const SampleArray& image,
               const SgiSaveOptions& options) {
    ArrayRows rows(image);
    // The layout of the file, which may differ from that of the rows: a two-byte array saved at 8
    // bits has one-byte samples here.
    const HostPixelLayout layout{image.channels, fileSampleSize(image, options)};
    const FltStatus status = hostSaveSamples(module.saveSamples, fileNameFromUtf8(name), &rows, layout,
                                             options.runLength ? FLT_FORMAT_SGI_RLE : FLT_FORMAT_SGI);
    if (status != FLT_OK) {
        // Copied before the message is built, which may change errno. It is passed on only for
        // create and write failures; other statuses report 0.
        const int error = errno;
        throw HostFailure(status, outputStatusMessage(status),
                          status == FLT_CREATE_FAILED || status == FLT_WRITE_FAILED ? error : 0);
    }
    // Run-length start offsets are 32-bit: a file past 4 GiB cannot be addressed.
    FileFacts written;
    // The compressed size is known only after the rows are written, so this test cannot move into
    // checkSgiSave. A throw here still comes before saveSgiFile's commit().
    if (options.runLength && factsOfPath(name, &written) &&
        static_cast<int64_t>(written.size) > RLE_ADDRESSABLE_LIMIT - 1) {
        throw HostFailure(FLT_BAD_HEADER, "too large for run-length SGI (the file passes 4 GiB)");
    }
    // Comes last because it reopens by name a file whose header the save has already written. An
    // empty name leaves that header as it is.
    if (!options.imageName.empty() && !sgiWriteImageName(name, options.imageName)) {
        throw HostFailure(FLT_WRITE_FAILED, "cannot write the image name", errno);
    }
}

}  // namespace

// Both saves call this before anything is written, so a refused argument leaves the target
// untouched. The order matters too: the sides are bounded before they are multiplied.
void checkSgiSave(const SampleArray& image, const SgiSaveOptions& options) {
    if (image.channels < 1 || image.channels > 4) {
        throw HostFailure(FLT_BAD_CHANNELS, "unsupported channel count " + std::to_string(image.channels) +
                                                " (1 to 4 channels are written)");
    }
    if (image.bytesPerSample != 1 && image.bytesPerSample != 2) {
        throw HostFailure(FLT_BAD_SAMPLE_SIZE, "unsupported sample size of " +
                                                   std::to_string(image.bytesPerSample) +
                                                   " bytes (8 or 16 bits are written)");
    }
    // 0 is allowed, meaning the array's own size, which was checked just above.
    if (options.bytesPerSample != 0 && options.bytesPerSample != 1 && options.bytesPerSample != 2) {
        throw HostFailure(FLT_BAD_SAMPLE_SIZE, "unsupported file sample size of " +
                                                   std::to_string(options.bytesPerSample) + " bytes (8 or 16 bits)");
    }
    const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
    // An array with a side of 0 reaches this point and is refused here. Past it both sides are
    // positive, so the casts to unsigned below keep their values.
    if (image.width <= 0 || image.height <= 0) {
        throw HostFailure(FLT_BAD_HEADER, "empty image (" + size + ") cannot be saved");
    }
    constexpr auto largest = static_cast<int32_t>(SGI_MAX_DIMENSION);
    if (image.width > largest || image.height > largest) {
        throw HostFailure(FLT_BAD_HEADER, "too large for SGI: " + size + " (at most " + std::to_string(largest) +
                                              " x " + std::to_string(largest) + ")");
    }
    // As the tool: uncompressed files stay within the signed 32-bit offsets
    // that other readers of the format compute.
    const uint64_t samples = uint64_t(image.width) * uint64_t(image.height) * uint64_t(image.channels);
    // Counted at the file's sample size, not the array's: 40000 x 40000 grey is 1.6 billion bytes
    // at 8 bits and passes, but 3.2 billion at 16 bits and is refused. Run-length files skip this,
    // since their size is tested after the save.
    if (!options.runLength && samples * uint64_t(fileSampleSize(image, options)) > (uint64_t{1} << 31)) {
        throw HostFailure(FLT_BAD_HEADER, "too large for uncompressed SGI (more than 2 GiB of samples)");
    }
    // One byte stays free for the closing zero. The length is in bytes, so an accented letter in
    // UTF-8 takes two or more.
    if (options.imageName.size() >= SGI_IMAGENAME_SIZE) {
        throw HostFailure(FLT_BAD_HEADER, "the image name is " + std::to_string(options.imageName.size()) +
                                              " bytes, longer than the header's " +
                                              std::to_string(SGI_IMAGENAME_SIZE - 1));
    }
}

// Checks the arguments, opens the output, saves under the name it gives, then commits. A
// HostFailure from saveNamed passes through with its own status, while a ToolError becomes a
// create or write failure depending on the step that threw it.
void saveSgiFile(const FilterModule& module, const std::string& path, const SampleArray& image,
                 const SgiSaveOptions& options) {
    checkSgiSave(image, options);
    FileFacts existing;
    // Asked before OutputFile is made, so that the answer describes the path as the caller left
    // it.
    const bool replacing = factsOfPath(path, &existing);
    std::unique_ptr<OutputFile> out;
    try {
        OutputPolicy policy;
        policy.sync = options.sync;
        // The tool reads the umask once at start; a library reads it here.
        policy.newFileMode = newFileMode();
        out = std::make_unique<OutputFile>(path, policy);
    } catch (const ToolError& e) {
        // The folder's fault, told by the system, unless the target is there.
        const int saved = errno;
        // For a new file a second lookup would only say ENOENT and hide the real cause, such as
        // EACCES on the folder. For an existing target it can tell a directory (EISDIR).
        const int error = replacing ? pathError(path, saved) : saved;
        throw HostFailure(FLT_CREATE_FAILED, messageWithoutName(e, path), error);
    }
    try {
        const std::string name = out->nameForSave();
        saveNamed(module, name, image, options);
        // Must follow saveNamed, which also writes the image name; any throw before this line
        // skips the commit.
        out->commit();
    } catch (const ToolError& e) {
        const int error = errno;
        throw HostFailure(FLT_WRITE_FAILED, messageWithoutName(e, path), error);
    }
}

// The spool is written through its name, not append(), and there is no commit step: on failure the
// caller drops the spool. Call map() only after this returns, since its first call fixes the
// length.
void saveSgiSpool(const FilterModule& module, const MemorySpool& spool, const SampleArray& image,
                  const SgiSaveOptions& options) {
    checkSgiSave(image, options);
    saveNamed(module, spool.name(), image, options);
}
