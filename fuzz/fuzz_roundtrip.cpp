// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Saving, then loading back: the encoder checked against the decoder.
//
// Input, from the front (missing bytes read as 0):
//   byte 0  bits 0-1: output bits per pixel 8, 24, 32, or 3: a request chosen
//           by bits 5-7: 0 a free request (below), 1 to 7 a fixed odd one
//           (bits per pixel 16, 0 or 48; format code 0 or 144; a width above
//           65535; a negative height); bit 2: run-length; bit 3: top-down
//           bitmap; bit 4: how the samples are generated
//   byte 1, byte 2  width (byte 1 and bit 0 of byte 2: 0 to 511), height (bits
//           1-6 of byte 2: 0 to 63); bit 7 of byte 2: through the sample
//           extension, with 1 + (bits 0-1 of byte 0) channels (bits 0-1 at 3
//           need one of bits 5-7 set, since 3 alone is a free request), two-byte
//           samples when bit 5 of byte 0 is set, and with bit 6 of byte 0 set
//           an odd request chosen by byte 4 (a record size, 0 or 5 channels,
//           3 bytes per sample, format 144, width 65536, no file name)
//   byte 3  bits 0-2: the fault of a second save (none, nth counted kernel call,
//           nth write short by bits 3-7 bytes, getRow failing on its nth call,
//           prepare failing, nth allocation, the open, nth seek); byte 4: n
//   then    the samples, generated plane by plane: bit 4 of byte 0 clear, the
//           bytes themselves, over and over; set, pairs of a run length - 1
//           and a value (two bytes make a two-byte sample)
// A free request takes its bits per pixel, format code, width and height
// from bytes 1 to 16, each any big-endian int32, then the fault from bytes
// 17 and 18 and the samples from byte 19 on; bit 2 of byte 0 is not used.
//
// A request that no SGI file can hold is refused before anything else, the
// bits per pixel first (FLT_BAD_BITS_PER_PIXEL), then the format code and
// then the size (FLT_BAD_HEADER): no callback, no kernel call, no file, and
// the request and the bitmap as they were. A free request that passes is
// saved as below when its image is small (at most 2^18 samples in at most
// 2^10 channel rows, or empty); a larger one must reach prepare, which
// refuses it, and then only finish.
//
// A clean save must succeed, lay the file out as the format says, be described
// by the information query and load back to the very samples, rows in the
// order the bitmap's orientation gives. A save with a kernel or callback fault
// must fail with the fault's status, or succeed unchanged where the fault is
// one the save may ignore, and either way release everything, close the file
// and call finish exactly once.

#include <cstring>
#include <vector>

#include "flt_entry_points.h"
#include "fuzz_support.h"
#include "memory_kernel.h"
#include "save_requests.h"
#include "sgi.h"

namespace {

using memkernel::Op;

constexpr char16_t FILE_NAME[] = u"out.sgi";
constexpr uint64_t PARAM1 = 0x1111222233334444ull;
constexpr uint64_t PARAM2 = 0x5555666677778888ull;
constexpr uint64_t HANDLE = 0xC0FFEEull;
constexpr uint64_t AUXILIARY = 0xA0A0A0A0ull;
constexpr int32_t CONVERSION_VALUE = 1234;
constexpr FltStatus CALLBACK_STATUS = -77;
constexpr int32_t LINE_ENCODER_ALLOCATE = 222;

struct Image {
    uint32_t W = 0, H = 0, Z = 0, S = 1;
    // Bitmap row j, pixel x, channel i at ((j × W + x) × Z + i) × S, two-byte
    // samples in the machine's order.
    std::vector<uint8_t> samples;
    size_t rowBytes() const { return size_t{W} * Z * S; }
    const uint8_t* row(uint32_t j) const { return samples.data() + j * rowBytes(); }
};

Image makeImage(uint32_t W, uint32_t H, uint32_t Z, bool runs, fuzz::ByteReader generator, uint32_t S = 1) {
    Image image;
    image.W = W;
    image.H = H;
    image.Z = Z;
    image.S = S;
    image.samples.resize(size_t{W} * H * Z * S);
    const uint8_t* bytes = generator.rest();
    const size_t count = generator.restSize();
    size_t next = 0;
    auto take = [&]() -> uint8_t {
        if (count == 0) return static_cast<uint8_t>(next++ * 31);
        return bytes[next++ % count];
    };
    auto sample = [&]() -> uint16_t {
        const uint16_t high = take();
        return S == 2 ? static_cast<uint16_t>((high << 8) | take()) : high;
    };
    uint32_t runLeft = 0;
    uint16_t value = 0;
    for (uint32_t i = 0; i < Z; ++i) {
        for (uint32_t j = 0; j < H; ++j) {
            for (uint32_t x = 0; x < W; ++x) {
                if (!runs) {
                    value = sample();
                } else if (runLeft == 0) {
                    runLeft = uint32_t{take()} + 1;
                    value = sample();
                }
                if (runs) --runLeft;
                uint8_t* at = &image.samples[((size_t{j} * W + x) * Z + i) * S];
                if (S == 2) {
                    std::memcpy(at, &value, 2);
                } else {
                    *at = static_cast<uint8_t>(value);
                }
            }
        }
    }
    return image;
}

// What the conversion callbacks see and do.
struct Conversion {
    const Image* image = nullptr;
    FltBitmapDesc* bitmap = nullptr;
    int32_t B = 0;
    std::vector<uint8_t> rowBuffer;
    int prepares = 0;
    int finishes = 0;
    uint32_t rowCalls = 0;
    FltStatus prepareStatus = FLT_OK;
    uint32_t failRowCall = 0;  // 1-based; 0 never
};

Conversion* current = nullptr;

FltStatus prepare(FltBitmapDesc* bitmap, uint64_t* handle, int32_t outBitsPerPixel,
                  int32_t* workingValue, uint8_t** rowBuffer, int32_t rowCount, uint64_t param1,
                  uint64_t param2, uint64_t* auxiliary) {
    Conversion& c = *current;
    FUZZ_CHECK(c.prepares == 0 && c.finishes == 0);
    ++c.prepares;
    FUZZ_CHECK(bitmap == c.bitmap && outBitsPerPixel == c.B && rowCount == 1);
    FUZZ_CHECK(param1 == PARAM1 && param2 == PARAM2);
    FUZZ_CHECK(*handle == 0 && *workingValue == CONVERSION_VALUE && *rowBuffer == nullptr &&
               *auxiliary == 0);
    if (c.prepareStatus != FLT_OK) return c.prepareStatus;
    // Exactly one converted row, so that reading past it is an overflow.
    c.rowBuffer.assign(size_t{c.image->W} * c.image->Z, 0);
    *handle = HANDLE;
    *workingValue = CONVERSION_VALUE + 1;
    *rowBuffer = c.rowBuffer.data();
    *auxiliary = AUXILIARY;
    return FLT_OK;
}

FltStatus getRow(FltBitmapDesc* bitmap, uint64_t handle, uint8_t* rowBuffer, int32_t rowIndex,
                 int32_t rowCount, int32_t workingValue, uint64_t param1, uint64_t param2,
                 uint64_t auxiliary) {
    Conversion& c = *current;
    const Image& image = *c.image;
    FUZZ_CHECK(c.prepares == 1 && c.finishes == 0);
    FUZZ_CHECK(bitmap == c.bitmap && handle == HANDLE && rowBuffer == c.rowBuffer.data());
    FUZZ_CHECK(rowCount == 1 && workingValue == CONVERSION_VALUE + 1);
    FUZZ_CHECK(param1 == PARAM1 && param2 == PARAM2 && auxiliary == AUXILIARY);
    // Rows 0 to H - 1 in ascending order, once per channel.
    FUZZ_CHECK(c.rowCalls < image.H * image.Z);
    FUZZ_CHECK(rowIndex == static_cast<int32_t>(c.rowCalls % image.H));
    ++c.rowCalls;
    if (c.rowCalls == c.failRowCall) return CALLBACK_STATUS;
    std::memcpy(rowBuffer, image.row(static_cast<uint32_t>(rowIndex)), c.rowBuffer.size());
    return FLT_OK;
}

int32_t finish(FltBitmapDesc* bitmap, uint64_t* handle, int32_t* workingValue,
               uint8_t** rowBuffer, uint64_t* auxiliary) {
    Conversion& c = *current;
    ++c.finishes;
    FUZZ_CHECK(c.prepares == 1 && c.finishes == 1);
    FUZZ_CHECK(bitmap == c.bitmap && handle != nullptr && workingValue != nullptr &&
               rowBuffer != nullptr && auxiliary != nullptr);
    if (c.prepareStatus == FLT_OK) {
        FUZZ_CHECK(*handle == HANDLE && *workingValue == CONVERSION_VALUE + 1 &&
                   *rowBuffer == c.rowBuffer.data() && *auxiliary == AUXILIARY);
    } else {
        FUZZ_CHECK(*handle == 0 && *workingValue == CONVERSION_VALUE && *rowBuffer == nullptr &&
                   *auxiliary == 0);
    }
    return FLT_OK;
}

struct SaveOptions {
    int32_t B = 8;
    int32_t format = FLT_FORMAT_SGI;
    int32_t width = 0;
    int32_t height = 0;
    bool bottomUp = true;
};

struct SaveRun {
    FltStatus status = FLT_OK;
    Conversion conversion;
};

SaveRun save(const SaveOptions& o, const Image& image, FltStatus prepareStatus,
             uint32_t failRowCall) {
    FltBitmapDesc bitmap;
    std::memset(&bitmap, 0xA5, sizeof bitmap);
    bitmap.width = o.width;
    bitmap.height = o.height;
    bitmap.orientation = o.bottomUp ? FLT_ORIENT_BOTTOM_UP : 0;
    const FltBitmapDesc before = bitmap;

    FltSaveRequest request =
        saveRequest(FILE_NAME, &bitmap, o.B, o.format, {CONVERSION_VALUE, PARAM1, PARAM2, prepare, getRow, finish});
    const FltSaveRequest requestBefore = request;

    SaveRun run;
    run.conversion.image = &image;
    run.conversion.bitmap = &bitmap;
    run.conversion.B = o.B;
    run.conversion.prepareStatus = prepareStatus;
    run.conversion.failRowCall = failRowCall;
    current = &run.conversion;
    run.status = fltSave(&request);
    current = nullptr;

    FUZZ_CHECK(std::memcmp(&request, &requestBefore, sizeof request) == 0);
    FUZZ_CHECK(std::memcmp(&bitmap, &before, sizeof bitmap) == 0);
    FUZZ_CHECK(memkernel::liveBlocks().empty());
    FUZZ_CHECK(memkernel::ledgerErrors().empty());
    FUZZ_CHECK(memkernel::openFileCount() == 0);
    FUZZ_CHECK(run.conversion.finishes == run.conversion.prepares);
    for (const memkernel::Call& c : memkernel::calls()) {
        if (c.op == Op::Open) FUZZ_CHECK(c.access == 0x302 && c.permission == 0x80);
        FUZZ_CHECK(c.op != Op::Read && c.op != Op::Prepare8Bit);
    }
    return run;
}

// The rows of a run-length file of samples of S bytes lie back to back after
// the tables, in the order they were produced (bottom row first when
// bottomUp), each ended by its zero count, and the file ends with the last.
void checkRowsBackToBack(const std::vector<uint8_t>& file, uint32_t W, uint32_t H, uint32_t Z, uint32_t S,
                         bool bottomUp) {
    const uint64_t m = 4 * uint64_t{H} * Z;
    uint64_t position = 512 + 2 * m;
    for (uint32_t i = 0; i < Z; ++i) {
        for (uint32_t j = 0; j < H; ++j) {
            const uint32_t r = bottomUp ? j : H - 1 - j;
            const uint64_t index = uint64_t{i} * H + r;
            const uint32_t start = fuzz::readBig32(&file[512 + 4 * index]);
            const uint32_t length = fuzz::readBig32(&file[512 + m + 4 * index]);
            FUZZ_CHECK(start == position);
            FUZZ_CHECK(length >= S && length % S == 0 && length <= rleEncodedRowCapacity(W, S));
            for (uint32_t k = 1; k <= S; ++k) FUZZ_CHECK(file[start + length - k] == 0);
            position += length;
        }
    }
    FUZZ_CHECK(position == file.size());
}

// The tables say where each compressed row lies: the rows follow the tables
// back to back in the order they were produced, and the file ends with the last.
void checkRunLengthLayout(const std::vector<uint8_t>& file, const SaveOptions& o, uint32_t Z) {
    const auto W = static_cast<uint32_t>(o.width);
    const auto H = static_cast<uint32_t>(o.height);
    FUZZ_CHECK(file.size() >= 512 + 2 * (4 * uint64_t{H} * Z));
    checkRowsBackToBack(file, W, H, Z, 1, o.bottomUp);
}

struct Loaded {
    const Image* image = nullptr;
    bool bottomUp = true;
    uint32_t calls = 0;
};

FltStatus compareRow(uint64_t context, FltBitmapDesc* /*bitmap*/, const uint8_t* row,
                     int32_t /*flags*/, int32_t rowIndex, int32_t /*rowCount*/,
                     uint64_t /*userValue*/) {
    auto* l = reinterpret_cast<Loaded*>(static_cast<uintptr_t>(context));
    const Image& image = *l->image;
    FUZZ_CHECK(rowIndex == static_cast<int32_t>(image.H - 1 - l->calls));
    ++l->calls;
    const auto g = static_cast<uint32_t>(rowIndex);
    const uint32_t j = l->bottomUp ? g : image.H - 1 - g;
    const size_t rowBytes = size_t{image.W} * image.Z;
    FUZZ_CHECK(rowBytes == 0 || std::memcmp(row, image.row(j), rowBytes) == 0);
    return FLT_OK;
}

void checkLoadsBack(const SaveOptions& o, const Image& image) {
    const FltFileHandle handle = memkernel::openHandle(FILE_NAME);
    FltImageInfo info{};
    FltInfoRequest infoRequest{};
    infoRequest.file = handle;
    infoRequest.info = &info;
    FUZZ_CHECK(fltInfo(&infoRequest) == FLT_OK);
    memkernel::closeHandle(handle);
    FUZZ_CHECK(info.format == o.format && info.width == o.width && info.height == o.height &&
               info.bitsPerPixel == o.B);

    FltBitmapDesc bitmap{};
    bitmap.width = o.width;
    bitmap.height = o.height;
    bitmap.bitsPerPixel = o.B;
    Loaded loaded;
    loaded.image = &image;
    loaded.bottomUp = o.bottomUp;
    FltLoadRequest request{};
    request.fileName = FILE_NAME;
    request.bitmap = &bitmap;
    request.rowSink = compareRow;
    request.sinkContext = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&loaded));
    FUZZ_CHECK(fltLoad(&request) == FLT_OK);
    FUZZ_CHECK(loaded.calls == image.H);
    FUZZ_CHECK(memkernel::liveBlocks().empty());
    FUZZ_CHECK(memkernel::openFileCount() == 0);
}

// A request the save refuses before anything else.
bool oddRequest(uint8_t choice, SaveOptions* o, FltStatus* expected) {
    switch (choice) {
        case 1: o->B = 16; *expected = FLT_BAD_BITS_PER_PIXEL; return true;
        case 2: o->B = 0; *expected = FLT_BAD_BITS_PER_PIXEL; return true;
        case 3: o->B = 48; *expected = FLT_BAD_BITS_PER_PIXEL; return true;
        case 4: o->format = 0; *expected = FLT_BAD_HEADER; return true;
        case 5: o->format = 144; *expected = FLT_BAD_HEADER; return true;
        case 6: o->width = 65536; *expected = FLT_BAD_HEADER; return true;
        case 7: o->height = -1; *expected = FLT_BAD_HEADER; return true;
        default: return false;
    }
}

// What the save must answer before it begins: FLT_OK when it may go on. The
// bits per pixel are checked first, then the format code, then the size,
// which the header's 16-bit fields must hold.
FltStatus refusal(const SaveOptions& o) {
    if (o.B != 8 && o.B != 24 && o.B != 32) return FLT_BAD_BITS_PER_PIXEL;
    if (o.format != FLT_FORMAT_SGI && o.format != FLT_FORMAT_SGI_RLE) return FLT_BAD_HEADER;
    if (o.width < 0 || o.height < 0 || o.width > 0xFFFF || o.height > 0xFFFF) return FLT_BAD_HEADER;
    return FLT_OK;
}

// A refused request: the status, and nothing called, opened or made.
void checkRefused(const SaveOptions& o, FltStatus expected) {
    memkernel::reset();
    const Image none;
    const SaveRun run = save(o, none, FLT_OK, 0);
    FUZZ_CHECK(run.status == expected);
    FUZZ_CHECK(run.conversion.prepares == 0 && run.conversion.finishes == 0);
    FUZZ_CHECK(memkernel::calls().empty());
    FUZZ_CHECK(!memkernel::hasFile(FILE_NAME));
}

// An accepted request too large to save here: prepare is reached with its
// arguments (save's callbacks check them) and refuses, and nothing follows
// but finish.
void checkReachesPrepare(const SaveOptions& o) {
    memkernel::reset();
    const Image none;
    const SaveRun run = save(o, none, CALLBACK_STATUS, 0);
    FUZZ_CHECK(run.status == CALLBACK_STATUS);
    FUZZ_CHECK(run.conversion.prepares == 1 && run.conversion.finishes == 1);
    FUZZ_CHECK(run.conversion.rowCalls == 0);
    FUZZ_CHECK(memkernel::calls().empty());
    FUZZ_CHECK(!memkernel::hasFile(FILE_NAME));
}

void planFault(uint8_t kind, int nth, FltStatus* prepareStatus, uint32_t* failRowCall) {
    switch (kind & 7) {
        case 1: memkernel::failCall(nth); break;
        case 2: memkernel::shortOp(Op::Write, nth, kind >> 3); break;
        case 3: *failRowCall = static_cast<uint32_t>(nth); break;
        case 4: *prepareStatus = CALLBACK_STATUS; break;
        case 5: memkernel::failOp(Op::Allocate, nth); break;
        case 6: memkernel::failOp(Op::Open, 1); break;
        case 7: memkernel::failOp(Op::Seek, nth); break;
        default: break;
    }
}

void checkFaultedSave(const SaveOptions& o, const Image& image, uint8_t kind, int nth,
                      const std::vector<uint8_t>& cleanFile) {
    memkernel::reset();
    FltStatus prepareStatus = FLT_OK;
    uint32_t failRowCall = 0;
    planFault(kind, nth, &prepareStatus, &failRowCall);
    const SaveRun run = save(o, image, prepareStatus, failRowCall);
    const FltStatus s = run.status;

    bool allocationFailed = false;
    bool writeShort = false;
    bool openFailed = false;
    bool onlyIgnorable = true;  // every failed call is one the save may ignore
    const std::vector<memkernel::Call>& calls = memkernel::calls();
    for (size_t k = 0; k < calls.size(); ++k) {
        const memkernel::Call& c = calls[k];
        if (c.op == Op::Allocate && c.block == nullptr) {
            if (c.line != LINE_ENCODER_ALLOCATE) allocationFailed = true;
        } else if (c.op == Op::Write && c.result != c.count) {
            // The one-byte pre-extension of an uncompressed file is not checked.
            const bool preExtension = o.format == FLT_FORMAT_SGI && c.count == 1 &&
                                      k > 0 && calls[k - 1].op == Op::Seek &&
                                      calls[k - 1].origin == 1;
            if (!preExtension) writeShort = true;
            onlyIgnorable = onlyIgnorable && preExtension;
        } else if (c.op == Op::Open && c.result == FLT_NO_FILE) {
            openFailed = true;
        } else if (c.failed && c.op != Op::Allocate) {
            onlyIgnorable = false;
        }
    }
    if (allocationFailed || writeShort || openFailed) onlyIgnorable = false;

    if (prepareStatus != FLT_OK) {
        FUZZ_CHECK(s == prepareStatus && memkernel::callsOf(Op::Open).empty());
        return;
    }
    FUZZ_CHECK(run.conversion.prepares == 1);
    if (openFailed) {
        FUZZ_CHECK(s == FLT_CREATE_FAILED && memkernel::calls().size() == 1);
        return;
    }
    FUZZ_CHECK(memkernel::calls().back().op == Op::Close);
    if (failRowCall != 0 && run.conversion.rowCalls == failRowCall) {
        FUZZ_CHECK(s == CALLBACK_STATUS);
        return;
    }
    FUZZ_CHECK((s == FLT_OUT_OF_MEMORY) == allocationFailed);
    if (writeShort) FUZZ_CHECK(s == FLT_WRITE_FAILED);
    FUZZ_CHECK(s == FLT_OK || s == FLT_OUT_OF_MEMORY || s == FLT_WRITE_FAILED);
    if (onlyIgnorable) {
        FUZZ_CHECK(s == FLT_OK);
        FUZZ_CHECK(memkernel::fileBytes(FILE_NAME) == cleanFile);
    }
}

// A request that passed: a clean save, its layout, the load back, then the
// planned fault in a second save.
void checkSave(const SaveOptions& o, bool runs, uint8_t faultKind, uint8_t faultNth,
               fuzz::ByteReader samples) {
    const auto Z = static_cast<uint32_t>(o.B / 8);
    const Image image = makeImage(static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height),
                                  Z, runs, samples);

    memkernel::reset();
    const SaveRun clean = save(o, image, FLT_OK, 0);
    FUZZ_CHECK(clean.status == FLT_OK);
    const std::vector<uint8_t> file = memkernel::fileBytes(FILE_NAME);
    const uint64_t W = image.W;
    const uint64_t H = image.H;
    if (W == 0 || H == 0) {
        // An empty image is its header alone.
        FUZZ_CHECK(file.size() == 512 && clean.conversion.rowCalls == 0);
    } else {
        FUZZ_CHECK(clean.conversion.rowCalls == H * Z);
        if (o.format == FLT_FORMAT_SGI) {
            FUZZ_CHECK(file.size() == 512 + W * H * Z);
        } else {
            checkRunLengthLayout(file, o, Z);
        }
    }
    checkLoadsBack(o, image);

    if ((faultKind & 7) != 0) {
        checkFaultedSave(o, image, faultKind, faultNth == 0 ? 1 : faultNth, file);
    }
    memkernel::reset();
}

// Whether an accepted free request is small enough to save here: at most
// 2^18 samples in at most 2^10 channel rows, or an empty image, whose file
// is its header alone.
bool savedHere(const SaveOptions& o) {
    const uint64_t W = static_cast<uint32_t>(o.width);
    const uint64_t rows = uint64_t{static_cast<uint32_t>(o.height)} * static_cast<uint32_t>(o.B / 8);
    return W == 0 || rows == 0 || (W * rows <= (uint64_t{1} << 18) && rows <= (uint64_t{1} << 10));
}

// ---------------------------------------------------------------------------
// The sample extension

constexpr uint64_t SOURCE_CONTEXT = 0x0DDBA11CAFEull;
constexpr FltStatus SOURCE_STATUS = -78;

struct SampleOptions {
    int32_t format = FLT_FORMAT_SGI;
    int32_t width = 0, height = 0, channels = 1, bytesPerSample = 1;
    bool bottomUp = true;
    uint32_t recordSize = sizeof(FltSampleSaveRequest);
    bool noName = false;
};

struct Source {
    const Image* image = nullptr;
    uint32_t calls = 0;
    uint32_t failCall = 0;  // 1-based; 0 never
};

Source* currentSource = nullptr;

FltStatus handOut(uint64_t context, int32_t rowIndex, const void** row) {
    Source& src = *currentSource;
    const Image& image = *src.image;
    FUZZ_CHECK(context == SOURCE_CONTEXT);
    FUZZ_CHECK(src.calls < image.H * image.Z);
    FUZZ_CHECK(rowIndex == static_cast<int32_t>(src.calls % image.H));
    ++src.calls;
    if (src.calls == src.failCall) return SOURCE_STATUS;
    *row = image.row(static_cast<uint32_t>(rowIndex));
    return FLT_OK;
}

struct SampleSaveRun {
    FltStatus status = FLT_OK;
    uint32_t sourceCalls = 0;
};

SampleSaveRun saveSamples(const SampleOptions& o, const Image& image, uint32_t failCall) {
    FltSampleSaveRequest request = sampleSaveRequest(
        o.noName ? nullptr : FILE_NAME,
        {o.format, o.width, o.height, o.channels, o.bytesPerSample, o.bottomUp ? FLT_ORIENT_BOTTOM_UP : 0}, handOut,
        SOURCE_CONTEXT, o.recordSize);
    const FltSampleSaveRequest before = request;
    Source source;
    source.image = &image;
    source.failCall = failCall;
    currentSource = &source;
    SampleSaveRun run;
    run.status = fltSaveSamples(&request);
    currentSource = nullptr;
    run.sourceCalls = source.calls;
    FUZZ_CHECK(std::memcmp(&request, &before, sizeof request) == 0);
    FUZZ_CHECK(memkernel::liveBlocks().empty());
    FUZZ_CHECK(memkernel::ledgerErrors().empty());
    FUZZ_CHECK(memkernel::openFileCount() == 0);
    for (const memkernel::Call& c : memkernel::calls()) {
        if (c.op == Op::Open) FUZZ_CHECK(c.access == 0x302 && c.permission == 0x80);
        FUZZ_CHECK(c.op != Op::Read && c.op != Op::Prepare8Bit);
    }
    return run;
}

void checkSampleLayout(const std::vector<uint8_t>& file, const SampleOptions& o) {
    const auto W = static_cast<uint32_t>(o.width);
    const auto H = static_cast<uint32_t>(o.height);
    const auto Z = static_cast<uint32_t>(o.channels);
    const auto S = static_cast<uint32_t>(o.bytesPerSample);
    FUZZ_CHECK(file.size() >= 512 && file[3] == S && fuzz::readBig16(&file[10]) == Z);
    FUZZ_CHECK(fuzz::readBig32(&file[16]) == (S == 2 ? 65535u : 255u));
    if (W == 0 || H == 0) {
        FUZZ_CHECK(file.size() == 512);
        return;
    }
    if (o.format == FLT_FORMAT_SGI) {
        FUZZ_CHECK(file.size() == 512 + uint64_t{W} * H * Z * S);
        return;
    }
    checkRowsBackToBack(file, W, H, Z, S, o.bottomUp);
}

struct LoadedSamples {
    const Image* image = nullptr;
    bool bottomUp = true;
    uint32_t calls = 0;
};

FltStatus compareSampleRow(uint64_t context, const FltSampleImage* image, const void* row, int32_t /*flags*/,
                           int32_t rowIndex) {
    auto* l = reinterpret_cast<LoadedSamples*>(static_cast<uintptr_t>(context));
    const Image& want = *l->image;
    FUZZ_CHECK(image->rowBytes == want.rowBytes());
    FUZZ_CHECK(rowIndex == static_cast<int32_t>(want.H - 1 - l->calls));
    ++l->calls;
    const auto g = static_cast<uint32_t>(rowIndex);
    const uint32_t j = l->bottomUp ? g : want.H - 1 - g;
    FUZZ_CHECK(want.rowBytes() == 0 || std::memcmp(row, want.row(j), want.rowBytes()) == 0);
    return FLT_OK;
}

void checkSamplesLoadBack(const SampleOptions& o, const Image& image) {
    FltSampleImage described{};
    FltSampleLoadRequest request{sizeof(FltSampleLoadRequest), FILE_NAME, &described, compareSampleRow, 0};
    LoadedSamples loaded;
    loaded.image = &image;
    loaded.bottomUp = o.bottomUp;
    request.sinkContext = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&loaded));
    FUZZ_CHECK(fltLoadSamples(&request) == FLT_OK);
    FUZZ_CHECK(loaded.calls == image.H);
    FUZZ_CHECK(described.width == o.width && described.height == o.height && described.channels == o.channels &&
               described.bytesPerSample == o.bytesPerSample && described.format == o.format);
    FUZZ_CHECK(memkernel::liveBlocks().empty());
    FUZZ_CHECK(memkernel::openFileCount() == 0);
}

void checkFaultedSampleSave(const SampleOptions& o, const Image& image, uint8_t kind, int nth,
                            const std::vector<uint8_t>& cleanFile) {
    memkernel::reset();
    FltStatus unusedPrepare = FLT_OK;
    uint32_t failCall = 0;
    // Kind 4 (prepare) has no counterpart here: the save runs clean.
    planFault(kind, nth, &unusedPrepare, &failCall);
    const SampleSaveRun run = saveSamples(o, image, failCall);
    const FltStatus s = run.status;
    bool allocationFailed = false, writeShort = false, openFailed = false, otherFailed = false;
    for (const memkernel::Call& c : memkernel::calls()) {
        if (c.op == Op::Allocate && c.block == nullptr) {
            if (c.line != LINE_ENCODER_ALLOCATE) allocationFailed = true;
        } else if (c.op == Op::Write && c.result != c.count) {
            writeShort = true;
        } else if (c.op == Op::Open && c.result == FLT_NO_FILE) {
            openFailed = true;
        } else if (c.failed && c.op != Op::Allocate) {
            otherFailed = true;
        }
    }
    if (openFailed) {
        FUZZ_CHECK(s == FLT_CREATE_FAILED && memkernel::calls().size() == 1 && run.sourceCalls == 0);
        return;
    }
    FUZZ_CHECK(memkernel::calls().back().op == Op::Close);
    if (failCall != 0 && run.sourceCalls == failCall) {
        FUZZ_CHECK(s == SOURCE_STATUS);
        return;
    }
    FUZZ_CHECK((s == FLT_OUT_OF_MEMORY) == allocationFailed);
    if (writeShort) FUZZ_CHECK(s == FLT_WRITE_FAILED);
    FUZZ_CHECK(s == FLT_OK || s == FLT_OUT_OF_MEMORY || s == FLT_WRITE_FAILED);
    if (!allocationFailed && !writeShort && !otherFailed) {
        FUZZ_CHECK(s == FLT_OK);
        FUZZ_CHECK(memkernel::fileBytes(FILE_NAME) == cleanFile);
    }
}

void runSampleCase(uint8_t mode, const SampleOptions& given, uint8_t faultKind, uint8_t faultNth,
                   fuzz::ByteReader generator) {
    SampleOptions o = given;
    const Image image = makeImage(static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height),
                                  static_cast<uint32_t>(o.channels), (mode & 0x10) != 0, generator,
                                  static_cast<uint32_t>(o.bytesPerSample));
    memkernel::reset();
    if ((mode & 0x40) != 0) {
        FltStatus refused = FLT_OK;
        switch (faultNth % 7) {
            case 0: o.recordSize = sizeof(FltSaveRequest); refused = FLT_BAD_RECORD_SIZE; break;
            case 1: o.channels = 0; refused = FLT_BAD_CHANNELS; break;
            case 2: o.channels = 5; refused = FLT_BAD_CHANNELS; break;
            case 3: o.bytesPerSample = 3; refused = FLT_BAD_SAMPLE_SIZE; break;
            case 4: o.format = 144; refused = FLT_BAD_HEADER; break;
            case 5: o.width = 65536; refused = FLT_BAD_HEADER; break;
            default: o.noName = true; refused = FLT_NO_FILE_NAME; break;
        }
        const SampleSaveRun run = saveSamples(o, image, 0);
        FUZZ_CHECK(run.status == refused && run.sourceCalls == 0 && memkernel::calls().empty());
        FUZZ_CHECK(!memkernel::hasFile(FILE_NAME));
        return;
    }
    const SampleSaveRun clean = saveSamples(o, image, 0);
    FUZZ_CHECK(clean.status == FLT_OK);
    const std::vector<uint8_t> file = memkernel::fileBytes(FILE_NAME);
    FUZZ_CHECK(clean.sourceCalls == (o.width == 0 ? 0u : image.H * image.Z));
    checkSampleLayout(file, o);
    checkSamplesLoadBack(o, image);
    if ((faultKind & 7) != 0) checkFaultedSampleSave(o, image, faultKind, faultNth == 0 ? 1 : faultNth, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ByteReader in(data, size);
    const uint8_t mode = in.byte();
    const bool runs = (mode & 0x10) != 0;
    const auto choice = static_cast<uint8_t>(mode >> 5);

    SaveOptions o;
    o.bottomUp = (mode & 0x08) == 0;
    if ((mode & 3) == 3 && choice == 0) {
        o.B = static_cast<int32_t>(in.big32());
        o.format = static_cast<int32_t>(in.big32());
        o.width = static_cast<int32_t>(in.big32());
        o.height = static_cast<int32_t>(in.big32());
        const uint8_t faultKind = in.byte();
        const uint8_t faultNth = in.byte();
        const FltStatus refused = refusal(o);
        if (refused != FLT_OK) {
            checkRefused(o, refused);
        } else if (savedHere(o)) {
            checkSave(o, runs, faultKind, faultNth, in);
        } else {
            checkReachesPrepare(o);
        }
        memkernel::reset();
        return 0;
    }

    const uint8_t w = in.byte();
    const uint8_t wh = in.byte();
    const uint8_t faultKind = in.byte();
    const uint8_t faultNth = in.byte();
    if ((wh & 0x80) != 0) {
        SampleOptions s;
        s.format = (mode & 0x04) != 0 ? FLT_FORMAT_SGI_RLE : FLT_FORMAT_SGI;
        s.bottomUp = (mode & 0x08) == 0;
        s.width = static_cast<int32_t>(w | ((wh & 1u) << 8));
        s.height = static_cast<int32_t>((wh >> 1) & 0x3F);
        s.channels = 1 + (mode & 3);
        s.bytesPerSample = (mode & 0x20) != 0 ? 2 : 1;
        runSampleCase(mode, s, faultKind, faultNth, in);
        memkernel::reset();
        return 0;
    }
    o.format = (mode & 0x04) != 0 ? FLT_FORMAT_SGI_RLE : FLT_FORMAT_SGI;
    o.width = static_cast<int32_t>(w | ((wh & 1u) << 8));
    o.height = static_cast<int32_t>((wh >> 1) & 0x3F);
    static constexpr int32_t DEPTHS[3] = {8, 24, 32};
    o.B = (mode & 3) == 3 ? 24 : DEPTHS[mode & 3];
    FltStatus refused = FLT_OK;
    if ((mode & 3) == 3 && oddRequest(choice, &o, &refused)) {
        checkRefused(o, refused);
        memkernel::reset();
        return 0;
    }
    checkSave(o, runs, faultKind, faultNth, in);
    return 0;
}
