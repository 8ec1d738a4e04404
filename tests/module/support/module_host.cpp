// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "module_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "file_names.h"
#include "kernel_services.h"

namespace modhost {

// Runs body in a forked child, so the limit does not touch the test process. Test failures
// recorded in the child are lost with it; body can report only through its return value. Gives -1
// if the fork or the wait fails or a signal ends the child.
int exitCodeUnderFileSizeLimit(uint64_t fileSizeLimit, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        // A body that itself returns 100 cannot be told from a failed setrlimit. _exit skips the
        // exit handlers and stdio buffers inherited from the parent.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // The exit status keeps the low eight bits, so a body returning 256 reads as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Values that the filter must carry to the callbacks untouched; chosen with
// high bits set so that a truncation to 32 bits shows.
constexpr uint64_t SINK_USER_VALUE = 0xF00DFACE12345678ull;
constexpr uint64_t CONVERSION_PARAM2 = 0xC0FFEE00DDCCBBAAull;
constexpr uint64_t AUXILIARY_VALUE = 0xA11CE5B0B0000001ull;
// prepareRows leaves this value plus one, so the later callbacks can tell what it wrote from what
// the request began with.
constexpr int32_t CONVERSION_VALUE = 0x5A5A1234;

}  // namespace

// Loaded at the first call and shared by later ones; the static's initialisation is thread-safe.
// Callers get a reference and have no failure to test, so a failed load ends the process.
const FilterModule& module() {
    static const FilterModule loaded = [] {
        FilterModule m{};
        std::string error;
        if (!filterModuleOpen(SGI_FILTER_MODULE_PATH, &m, &error)) {
            std::fprintf(stderr, "cannot load the filter module %s: %s\n", SGI_FILTER_MODULE_PATH,
                         error.c_str());
            std::abort();
        }
        return m;
    }();
    return loaded;
}

TempDir::TempDir() {
    std::string pattern = testing::TempDir() + "sgi-module-XXXXXX";
    // mkdtemp rewrites the X's in place and needs a writable, zero-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // On failure path_ stays empty, which tells the destructor that there is nothing to remove.
    if (::mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
        return;
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // The overload taking an error code reports failure without throwing, as a destructor needs.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// The same arguments give the same pixels, so a test can build its expected image again. Flat
// stretches mixed with scrambled pixels give run-length coding both runs and literals to handle.
Image patternImage(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
    Image image{width, height, channels, {}};
    image.pixels.resize(image.rowBytes() * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.row(y);
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                const auto ux = static_cast<uint32_t>(x);
                const auto uy = static_cast<uint32_t>(y);
                const auto uc = static_cast<uint32_t>(c);
                uint32_t v;
                // In row 0, channel 0, pixels 0 to 8 are flat, 9 to 26 scrambled, and 27 to 35
                // flat again. Each further row or channel shifts the pattern by one stretch.
                if ((ux / 9 + uy + uc) % 3 == 0) {
                    v = uy * 31 + uc * 67 + seed;  // flat across a stretch of 9
                } else {
                    // Unsigned arithmetic wraps by definition here, so the values are the same on
                    // every platform.
                    v = ux * 2654435761u ^ (uy * 40503u + uc * 977u + seed * 7919u);
                    // Folds higher bits into the low byte, the one part that is stored.
                    v ^= v >> 13;
                }
                row[static_cast<size_t>(x) * static_cast<size_t>(channels) + uc] =
                    static_cast<uint8_t>(v);
            }
        }
    }
    return image;
}

namespace {

// Lives on loadFile's stack and reaches collectRow as an integer in sinkContext, so it is valid
// only while the load call runs.
struct LoadContext {
    LoadResult* result;
    FltBitmapDesc* bitmap;
    std::thread::id caller;
};

// Checks what the module passes and stores the row. Faults go into the result's errors while the
// answer stays FLT_OK, so the load runs on and its status is the module's own.
FltStatus collectRow(uint64_t sinkContext, FltBitmapDesc* bitmap, const uint8_t* row,
                     int32_t flags, int32_t rowIndex, int32_t rowCount, uint64_t sinkUserValue) {
    auto* context = reinterpret_cast<LoadContext*>(sinkContext);
    LoadResult* r = context->result;
    // Recorded ahead of the checks, so a faulty call shows in the list as well.
    r->calls.push_back({flags, rowIndex, rowCount});
    if (std::this_thread::get_id() != context->caller) r->errors.push_back("row sink on another thread");
    if (bitmap != context->bitmap) r->errors.push_back("row sink got another bitmap");
    if (sinkUserValue != SINK_USER_VALUE) r->errors.push_back("row sink got another user value");
    if (rowCount != 1) r->errors.push_back("row count " + std::to_string(rowCount));
    // The copy below takes its length from the expected image, so a row described with another
    // size must not be read.
    if (bitmap->width != r->image.width || bitmap->height != r->image.height ||
        bitmap->bitsPerPixel != 8 * r->image.channels) {
        r->errors.push_back("the description disagrees with the file during the load");
        return FLT_OK;
    }
    // Keeps the copy inside the image's pixels.
    if (rowIndex < 0 || rowIndex >= r->image.height) {
        r->errors.push_back("row index " + std::to_string(rowIndex));
        return FLT_OK;
    }
    std::memcpy(r->image.row(rowIndex), row, r->image.rowBytes());
    return FLT_OK;
}

}  // namespace

// The caller states the expected size and depth; 24 bits per pixel make 3 channels. Pixels start
// at zero, so a row that is not delivered stays zero and shows up in a comparison.
LoadResult loadFile(const std::string& path, int32_t bitsPerPixel, int32_t width, int32_t height) {
    LoadResult result;
    result.image = Image{width, height, bitsPerPixel / 8, {}};
    result.image.pixels.assign(result.image.rowBytes() * static_cast<size_t>(height), 0);

    // The request holds a bare pointer to these characters, so the string must outlive the load
    // call.
    const std::u16string name = fileNameFromUtf8(path);
    FltBitmapDesc bitmap{};
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bitsPerPixel;
    LoadContext context{&result, &bitmap, std::this_thread::get_id()};
    FltLoadRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.rowSink = &collectRow;
    request.sinkUserValue = SINK_USER_VALUE;
    request.sinkContext = reinterpret_cast<uint64_t>(&context);
    result.status = module().load(&request);
    // Copied after the call, so the caller sees the description as the load left it.
    result.bitmap = bitmap;
    return result;
}

// Unlike load and save, info is given an open handle, so opening and closing the file are done
// here.
InfoResult describeFile(const std::string& path) {
    InfoResult result;
    const std::u16string name = fileNameFromUtf8(path);
    const FltFileHandle file = kernelOpen(name.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    // The result goes back with its initial values, and the recorded failure marks the test.
    if (file == FLT_NO_FILE) {
        ADD_FAILURE() << "cannot open " << path;
        return result;
    }
    FltInfoRequest request{};
    request.file = file;
    request.info = &result.info;
    result.status = module().info(&request);
    kernelClose(file);
    return result;
}

namespace {

// State shared by the three save callbacks. caller is set where the context is built, in saveFile,
// and convertRow compares its own thread with it.
struct SaveContext {
    const Image* image;
    int32_t orientation;
    std::vector<uint8_t> rowBuffer;
    int prepareCalls = 0;
    int finishCalls = 0;
    std::vector<int32_t> rowsAsked;
    std::vector<std::string>* errors;
    std::thread::id caller = std::this_thread::get_id();
};

// prepare and getRow both receive the context as param1, an integer made from its address.
SaveContext* fromParam(uint64_t param) { return reinterpret_cast<SaveContext*>(param); }

// Checks that the conversion state arrives at its starting values, then fills in its own.
// convertRow and finishRows check that exactly these come back.
FltStatus prepareRows(FltBitmapDesc* /*bitmap*/, uint64_t* conversionHandle,
                      int32_t outBitsPerPixel, int32_t* workingValue, uint8_t** rowBuffer,
                      int32_t rowCount, uint64_t param1, uint64_t param2, uint64_t* auxiliary) {
    SaveContext* c = fromParam(param1);
    ++c->prepareCalls;
    if (*conversionHandle != 0 || *rowBuffer != nullptr || *auxiliary != 0) {
        c->errors->push_back("prepare found the conversion state not at its starting values");
    }
    if (*workingValue != CONVERSION_VALUE) c->errors->push_back("prepare got another working value");
    if (outBitsPerPixel != 8 * c->image->channels) c->errors->push_back("prepare got another depth");
    if (rowCount != 1 || param2 != CONVERSION_PARAM2) c->errors->push_back("prepare arguments");
    // At least one byte is allocated, so the row buffer's pointer is not null even for an empty
    // row. The pointer is handed out after this, as the assignment may move the storage.
    c->rowBuffer.assign(c->image->rowBytes() == 0 ? 1 : c->image->rowBytes(), 0);
    *conversionHandle = reinterpret_cast<uint64_t>(c);
    *rowBuffer = c->rowBuffer.data();
    *auxiliary = AUXILIARY_VALUE;
    *workingValue = CONVERSION_VALUE + 1;
    return FLT_OK;
}

// Supplies one row on request, noting its index first so that saveFile can compare the whole
// sequence afterwards.
FltStatus convertRow(FltBitmapDesc* bitmap, uint64_t conversionHandle, uint8_t* rowBuffer,
                     int32_t rowIndex, int32_t rowCount, int32_t workingValue, uint64_t param1,
                     uint64_t param2, uint64_t auxiliary) {
    SaveContext* c = fromParam(param1);
    c->rowsAsked.push_back(rowIndex);
    if (std::this_thread::get_id() != c->caller) c->errors->push_back("getRow on another thread");
    if (conversionHandle != reinterpret_cast<uint64_t>(c) || rowBuffer != c->rowBuffer.data() ||
        auxiliary != AUXILIARY_VALUE || workingValue != CONVERSION_VALUE + 1 || rowCount != 1 ||
        param2 != CONVERSION_PARAM2) {
        // Returns without writing, because rowBuffer may not be the buffer that prepare allocated.
        c->errors->push_back("getRow did not get the conversion state that prepare left");
        return FLT_OK;
    }
    const Image& image = *c->image;
    if (rowIndex < 0 || rowIndex >= image.height || bitmap->height != image.height) {
        c->errors->push_back("getRow asked for row " + std::to_string(rowIndex));
        return FLT_OK;
    }
    // Bitmap row 0 is the bottom row only for a bottom-up bitmap.
    const int32_t fromBottom =
        c->orientation == FLT_ORIENT_BOTTOM_UP ? rowIndex : image.height - 1 - rowIndex;
    // With a height of 11, an orientation other than bottom-up turns bitmap row 0 into image row
    // 10, and row 10 into image row 0.
    std::memcpy(rowBuffer, image.row(fromBottom), image.rowBytes());
    return FLT_OK;
}

// prepare always succeeds here, so the handle leads back to the context.
int32_t finishRows(FltBitmapDesc* /*bitmap*/, uint64_t* conversionHandle, int32_t* workingValue,
                   uint8_t** rowBuffer, uint64_t* auxiliary) {
    // finish gets no param1, so the handle that prepareRows stored is its one way to the context.
    auto* c = reinterpret_cast<SaveContext*>(*conversionHandle);
    ++c->finishCalls;
    if (*rowBuffer != c->rowBuffer.data() || *auxiliary != AUXILIARY_VALUE ||
        *workingValue != CONVERSION_VALUE + 1) {
        c->errors->push_back("finish did not get the conversion state that prepare left");
    }
    return FLT_OK;
}

}  // namespace

// Saves through the module's callback protocol and appends each breach to *errors, apart from the
// status it returns. A test should look at both.
FltStatus saveFile(const std::string& path, const Image& image, int32_t format, int32_t orientation,
                   std::vector<std::string>* errors) {
    // The values follow the order of SaveContext's fields; caller, the last, takes its default.
    SaveContext context{&image, orientation, {}, 0, 0, {}, errors};
    const std::u16string name = fileNameFromUtf8(path);
    FltBitmapDesc bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = 8 * image.channels;
    bitmap.orientation = orientation;
    FltSaveRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.outBitsPerPixel = 8 * image.channels;
    request.format = format;
    request.conversionValue = CONVERSION_VALUE;
    request.conversionParam1 = reinterpret_cast<uint64_t>(&context);
    request.conversionParam2 = CONVERSION_PARAM2;
    request.prepare = &prepareRows;
    request.getRow = &convertRow;
    request.finish = &finishRows;
    const FltStatus status = module().save(&request);

    // One prepare and one finish are demanded whatever the status, so a save that fails before
    // prepare also reports errors here.
    if (context.prepareCalls != 1) errors->push_back("prepare called " + std::to_string(context.prepareCalls) + " times");
    if (context.finishCalls != 1) errors->push_back("finish called " + std::to_string(context.finishCalls) + " times");
    // prepareRows changes the working value it is given, so this shows whether the module passed a
    // copy or the request's own field.
    if (request.conversionValue != CONVERSION_VALUE) errors->push_back("the request's conversion value changed");
    if (status == FLT_OK) {
        // Every row, in ascending order, once per channel.
        std::vector<int32_t> expected;
        // An image of 2 rows and 3 channels expects 0, 1, 0, 1, 0, 1. After a failed save the
        // order is not checked, since the rows may stop anywhere.
        for (int32_t c = 0; c < image.channels; ++c) {
            for (int32_t j = 0; j < image.height; ++j) expected.push_back(j);
        }
        if (context.rowsAsked != expected) errors->push_back("getRow was not asked for every row once per channel");
    }
    return status;
}

namespace {

// Overwrites bytes already in the vector, which must reach at + 2. Bits of v above the low 16 are
// dropped: 474 is stored as 01 DA.
void putBig16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    (*out)[at] = static_cast<uint8_t>(v >> 8);
    (*out)[at + 1] = static_cast<uint8_t>(v);
}

// Needs four existing bytes from at; the shifts run 24, 16, 8, 0.
void putBig32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    for (size_t k = 0; k < 4; ++k) (*out)[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// Runs of three or more become run items, everything else literals.
std::vector<uint8_t> encodeRow(const uint8_t* s, size_t n) {
    // The bytes 5 5 5 5 7 8 become 04 05 82 07 08: a run of four, then a literal of two.
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && s[i + run] == s[i] && run < 127) ++run;
        if (run >= 3) {
            // A run is at most 127 long, so the high bit of its count stays clear and marks the
            // item as a run.
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(s[i]);
            i += run;
            continue;
        }
        size_t start = i;
        size_t length = 0;
        while (i < n && length < 127) {
            // Stops the literal where a run of three begins. It cannot stop on the first turn,
            // since run is below 3 there, so each literal holds at least one byte and i moves on.
            if (i + 2 < n && s[i] == s[i + 1] && s[i] == s[i + 2]) break;
            ++i;
            ++length;
        }
        // The set high bit marks a literal; the low seven bits are its length.
        out.push_back(static_cast<uint8_t>(0x80 | length));
        out.insert(out.end(), s + start, s + start + length);
    }
    return out;
}

}  // namespace

// Header bytes not written below stay zero. Sizes are stored in 16 bits, so a value above 65535
// loses its upper part.
std::vector<uint8_t> sgiHeaderBytes(int32_t width, int32_t height, int32_t channels, bool runLength) {
    std::vector<uint8_t> h(512, 0);
    putBig16(&h, 0, 474);
    h[2] = runLength ? 1 : 0;
    h[3] = 1;
    putBig16(&h, 4, channels == 1 ? 2 : 3);
    putBig16(&h, 6, static_cast<uint32_t>(width));
    putBig16(&h, 8, static_cast<uint32_t>(height));
    putBig16(&h, 10, static_cast<uint32_t>(channels));
    putBig32(&h, 16, 255);
    return h;
}

// An encoder independent of the module, for building test files. Image pixels are interleaved,
// while the file holds one channel's rows after another's.
std::vector<uint8_t> sgiBytes(const Image& image, bool runLength) {
    std::vector<uint8_t> out = sgiHeaderBytes(image.width, image.height, image.channels, runLength);
    const auto W = static_cast<size_t>(image.width);
    const auto H = static_cast<size_t>(image.height);
    const auto Z = static_cast<size_t>(image.channels);
    std::vector<uint8_t> channelRow(W);
    // Fills the shared channelRow, so each call replaces the row taken before.
    auto takeChannel = [&](size_t c, size_t r) {
        const uint8_t* row = image.row(static_cast<int32_t>(r));
        for (size_t x = 0; x < W; ++x) channelRow[x] = row[x * Z + c];
    };
    if (!runLength) {
        for (size_t c = 0; c < Z; ++c) {
            for (size_t r = 0; r < H; ++r) {
                takeChannel(c, r);
                out.insert(out.end(), channelRow.begin(), channelRow.end());
            }
        }
        return out;
    }
    // Bytes in one table, four for each row of each channel. With 11 rows and 3 channels that is
    // 132, so row data starts at 512 + 264 = 776.
    const size_t m = 4 * H * Z;
    // Both tables get their room before any row is added, so out.size() is then the file offset of
    // the next row.
    out.resize(512 + 2 * m, 0);
    // Rows are stored last channel and last row first, so a reader must follow the offset table
    // instead of assuming ascending order. Testing before the decrement lets the unsigned counters
    // reach 0 without wrapping.
    for (size_t c = Z; c-- > 0;) {
        for (size_t r = H; r-- > 0;) {
            takeChannel(c, r);
            const std::vector<uint8_t> encoded = encodeRow(channelRow.data(), W);
            // With 11 rows, channel 2, row 4 has index 26: its offset goes to byte 616 and its
            // length to byte 748.
            const size_t index = c * H + r;
            // Must come before the insert below, while the size is still the row's start.
            putBig32(&out, 512 + 4 * index, static_cast<uint32_t>(out.size()));
            putBig32(&out, 512 + m + 4 * index, static_cast<uint32_t>(encoded.size()));
            out.insert(out.end(), encoded.begin(), encoded.end());
        }
    }
    return out;
}

// A file that cannot be opened reads as empty and records no failure.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the contents of an existing file.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// Describes the first mismatch, or returns an empty string for equal images. Sizes are compared
// first, so the pixel loop deals with images of one shape.
std::string firstDifference(const Image& expected, const Image& actual) {
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.channels != actual.channels) {
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + "x" +
               std::to_string(actual.channels) + ", expected " + std::to_string(expected.width) +
               "x" + std::to_string(expected.height) + "x" + std::to_string(expected.channels);
    }
    const size_t rowBytes = expected.rowBytes();
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        if (expected.pixels[i] == actual.pixels[i]) continue;
        // With 111-byte rows of 3 channels, byte 230 is row 2, pixel 2, channel 2.
        const size_t y = i / rowBytes;
        const size_t x = (i % rowBytes) / static_cast<size_t>(expected.channels);
        const size_t c = i % static_cast<size_t>(expected.channels);
        return "pixel (" + std::to_string(x) + ", row " + std::to_string(y) + " from the bottom), channel " +
               std::to_string(c) + ": " + std::to_string(actual.pixels[i]) + ", expected " +
               std::to_string(expected.pixels[i]);
    }
    return {};
}

}  // namespace modhost
