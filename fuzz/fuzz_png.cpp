// The tool's PNG reader on arbitrary bytes as a file, in process.
//
// The bytes are read from memory as the tool reads a regular file, their
// size known, with a memory limit of 64 MiB. An input of
// odd length is read as for an SGI output, whose header check refuses a
// width or height above 65535; one of even length as for PNG or PNM, where
// only the memory limit bounds the size. Run under libFuzzer with
// -malloc_limit_mb and -rss_limit_mb above the limit, any allocation or
// resident memory that the limit did not bound is a crash.
//
// After every call: the read either succeeded or threw ToolError naming the
// input; the most memory it held, as counted against the limit, is within
// the limit; the header check ran at most once, before success, and a
// refusal from it ends the read with that refusal. On success the bitmap has
// the size that the check was given, the size in the IHDR chunk (read here
// from the bytes), top row first, with the channels the colour type allows:
// grey 1 (4 with a transparent colour), RGB and palette 3 (4 with
// transparency), grey with alpha and RGBA 4.

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "png_reader.h"
#include "tool_error.h"

namespace {

constexpr uint64_t MEMORY_LIMIT = uint64_t{64} << 20;
constexpr int32_t SGI_MAX_SIZE = 65535;
constexpr const char* NAME = "fuzz.png";

// The input's bytes as the reader's source, ending where they end.
class MemorySource : public PngByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool read(uint8_t* out, size_t n) override {
        if (n > size_ - at_) {
            at_ = size_;
            return false;
        }
        if (n != 0) std::memcpy(out, data_ + at_, n);
        at_ += n;
        return true;
    }
    bool endReached() const override { return at_ == size_; }
    uint64_t size() const override { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct HeaderSeen {
    int calls = 0;
    int32_t width = 0, height = 0, channels = 0;
};

// IHDR as the format lays it out: the signature, then a chunk of length 13
// and type IHDR whose data starts with the width and the height.
bool readIhdr(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, int* colourType) {
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 33 || std::memcmp(data, SIGNATURE, 8) != 0) return false;
    if (fuzz::readBig32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    *width = fuzz::readBig32(data + 16);
    *height = fuzz::readBig32(data + 20);
    *colourType = data[25];
    return true;
}

bool channelsFitColourType(int channels, int colourType) {
    switch (colourType) {
        case 0: return channels == 1 || channels == 4;
        case 2:
        case 3: return channels == 3 || channels == 4;
        case 4:
        case 6: return channels == 4;
        default: return false;
    }
}

}  // namespace

// The address sanitizer keeps released blocks in a quarantine, 256 MiB by
// default, all of it resident; a small one leaves -rss_limit_mb to measure
// what the reader holds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool sgiOutput = (size & 1) != 0;
    MemorySource source(data, size);

    HeaderSeen seen;
    bool refusedByCheck = false;
    const PngHeaderCheck check = [&](int32_t width, int32_t height, int32_t channels) {
        ++seen.calls;
        seen.width = width;
        seen.height = height;
        seen.channels = channels;
        if (sgiOutput && (width > SGI_MAX_SIZE || height > SGI_MAX_SIZE)) {
            refusedByCheck = true;
            throw ToolError("too large for SGI");
        }
    };

    HostBitmap bitmap;
    bool read = false;
    uint64_t peak = 0;
    try {
        peak = pngReadStream(source, NAME, MEMORY_LIMIT, check, &bitmap);
        read = true;
    } catch (const ToolError& e) {
        const std::string message = e.what();
        FUZZ_CHECK(refusedByCheck ? message == "too large for SGI"
                                  : message.rfind(std::string(NAME) + ": ", 0) == 0);
    }
    FUZZ_CHECK(seen.calls <= 1);
    FUZZ_CHECK(peak <= MEMORY_LIMIT);
    if (!read) return 0;

    FUZZ_CHECK(!refusedByCheck && seen.calls == 1);
    FUZZ_CHECK(bitmap.width == seen.width && bitmap.height == seen.height);
    FUZZ_CHECK(bitmap.channels == seen.channels);
    FUZZ_CHECK(!bitmap.bottomUp);
    FUZZ_CHECK(hostBitmapByteSize(bitmap.width, bitmap.height, bitmap.channels) <= MEMORY_LIMIT);
    uint32_t width = 0, height = 0;
    int colourType = -1;
    FUZZ_CHECK(readIhdr(data, size, &width, &height, &colourType));
    FUZZ_CHECK(uint32_t(bitmap.width) == width && uint32_t(bitmap.height) == height);
    FUZZ_CHECK(channelsFitColourType(bitmap.channels, colourType));
    if (sgiOutput) FUZZ_CHECK(bitmap.width <= SGI_MAX_SIZE && bitmap.height <= SGI_MAX_SIZE);
    return 0;
}
