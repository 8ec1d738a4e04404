// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The information query and loading on arbitrary bytes as a file of the
// in-memory kernel, through the four entry points and through the sample
// extension.
//
// The input's last four bytes, when it has them, steer the case and are not
// part of the file, so that one corpus reaches every path:
//   byte -4  bits 0-2: requested bits per pixel, 0-3 the file's own (8 × ZSIZE),
//            4: 8, 5: 24, 6: 32, 7: 16; bit 3: no file name; bit 4: the query's
//            handle starts at the end of the file; bit 5: the query's read fails;
//            bit 6: the sample extension's requests carry a wrong record size
//   byte -3  bits 0-5: the row sink fails on that call (0: never); bits 6-7 choose
//            the status it returns
//   byte -2  bits 0-2: the kernel fault (none, nth counted call, nth allocation,
//            nth read, nth read short by bits 3-7 bytes, nth seek, the open, nth
//            seek answering -1); byte -1: n
//
// Loading runs with the channel shuffles that SGI_FUZZ_TIER chooses
// (fuzz_support.h), the detected ones by default.
//
// After every call: no block is live, the ledger saw no double or foreign
// release, no file is left open, the status is one that the call documents and
// is explained by what happened. With no kernel fault, a reference model
// written from the format's rules predicts the status and every delivered row,
// narrowed to 8 bits for the entry points and as stored for the extension.

#include <cstddef>
#include <cstring>
#include <vector>

#include "flt_entry_points.h"
#include "fuzz_support.h"
#include "kernel_services.h"
#include "memory_kernel.h"
#include "reference_codec.h"
#include "sgi.h"

namespace {

using memkernel::Op;

constexpr size_t TRAILER = 4;
constexpr uint8_t CANARY = 0xA5;
constexpr char16_t FILE_NAME[] = u"in.sgi";
constexpr uint64_t SINK_CONTEXT = 0x0123456789ABCDEFull;
constexpr uint64_t SINK_USER_VALUE = 0xFEDCBA9876543210ull;
// A load holds a pixel row, a channel row, a compressed row and two tables;
// none of them can come near this for any header.
constexpr uint64_t MAX_BLOCK = uint64_t{4} << 20;
constexpr FltStatus SINK_STATUSES[4] = {0, 2, -3, 77};

// The header as the format defines it, read independently of the filter.
struct Header {
    bool accepted = false;
    uint32_t storage = 0, bpc = 0, W = 0, H = 0, Z = 0;
};

Header parseHeader(const std::vector<uint8_t>& file) {
    Header h;
    if (file.size() < 512) return h;
    const uint8_t* p = file.data();
    const uint32_t dimension = fuzz::readBig16(p + 4);
    h.accepted = fuzz::readBig16(p) == 474 && p[2] <= 1 && (p[3] == 1 || p[3] == 2) &&
                 dimension >= 1 && dimension <= 3 && p[107] < 4;
    h.storage = p[2];
    h.bpc = p[3];
    h.W = fuzz::readBig16(p + 6);
    h.H = fuzz::readBig16(p + 8);
    h.Z = fuzz::readBig16(p + 10);
    return h;
}

uint64_t imageByteSize(const Header& h) {
    const uint64_t rowBytes = ((8 * uint64_t{h.Z} * h.W + 31) / 32) * 4;
    return rowBytes * h.H;
}

// What a load of a file that agrees with its request must do, row by row.
struct Model {
    const std::vector<uint8_t>* file;
    Header h;

    // The status of reading channel row (g, i), and its W samples into out
    // when out is given: scaled to 8 bits, or with stored set as the file
    // holds them (2W bytes for two-byte samples). Samples that a compressed
    // row does not supply are 0.
    FltStatus channelRow(uint32_t g, uint32_t i, uint8_t* out, bool stored = false) const {
        const std::vector<uint8_t>& f = *file;
        const uint32_t W = h.W;
        const uint32_t H = h.H;
        if (h.storage == 0) {
            const uint64_t offset = 512 + uint64_t{h.bpc} * (uint64_t{i} * W * H + uint64_t{g} * W);
            if (offset + uint64_t{W} * h.bpc > f.size()) return FLT_READ_FAILED;
            if (out == nullptr) return FLT_OK;
            if (stored) {
                std::memcpy(out, &f[offset], size_t{W} * h.bpc);
                return FLT_OK;
            }
            for (uint32_t j = 0; j < W; ++j) {
                out[j] = h.bpc == 1 ? f[offset + j]
                                    : refcodec::sampleTo8(fuzz::readBig16(&f[offset + 2 * j]));
            }
            return FLT_OK;
        }
        const uint64_t m = uint64_t{h.Z} * H * 4;
        const uint64_t index = uint64_t{i} * H + g;
        const uint32_t start = fuzz::readBig32(&f[512 + 4 * index]);
        const uint32_t length = fuzz::readBig32(&f[512 + m + 4 * index]);
        const uint64_t longest = h.bpc == 1 ? 2 * uint64_t{W} + 1 : 4 * uint64_t{W} + 2;
        if (length > longest) return FLT_BAD_ROW_LENGTH;
        if (length > 0 && uint64_t{start} + length > f.size()) return FLT_READ_FAILED;
        if (out == nullptr) return FLT_OK;
        std::memset(out, 0, stored ? size_t{W} * h.bpc : W);
        if (length > 0) {
            if (h.bpc == 1) {
                refcodec::expand8(&f[start], length, out, W);
            } else if (stored) {
                refcodec::expandWords(&f[start], length, out, W);
            } else {
                refcodec::expand16(&f[start], length, out, W);
            }
        }
        return FLT_OK;
    }

    // The status of the whole load and how many rows it delivers before it.
    FltStatus walk(uint32_t* rowsDelivered) const {
        *rowsDelivered = 0;
        if (h.W == 0 || h.H == 0) {
            *rowsDelivered = h.H;
            return FLT_OK;
        }
        if (h.storage == 1 && 512 + 8 * uint64_t{h.Z} * h.H > file->size()) return FLT_READ_FAILED;
        for (uint32_t g = h.H; g-- > 0;) {
            for (uint32_t i = 0; i < h.Z; ++i) {
                const FltStatus status = channelRow(g, i, nullptr);
                if (status != FLT_OK) return status;
            }
            ++*rowsDelivered;
        }
        return FLT_OK;
    }
};

struct SinkState {
    const FltLoadRequest* request = nullptr;
    Header h;
    const Model* model = nullptr;  // rows are compared only when set
    uint32_t calls = 0;
    uint32_t failAt = 0;
    FltStatus failStatus = FLT_OK;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> channel;
};

FltStatus sink(uint64_t context, FltBitmapDesc* bitmap, const uint8_t* row, int32_t flags,
               int32_t rowIndex, int32_t rowCount, uint64_t userValue) {
    // The context carries the address of the harness's state.
    auto* s = reinterpret_cast<SinkState*>(static_cast<uintptr_t>(context ^ SINK_CONTEXT));
    FUZZ_CHECK(userValue == SINK_USER_VALUE);
    FUZZ_CHECK(bitmap == s->request->bitmap);
    FUZZ_CHECK(rowCount == 1);
    const Header& h = s->h;
    FUZZ_CHECK(bitmap->width == static_cast<int32_t>(h.W));
    FUZZ_CHECK(bitmap->height == static_cast<int32_t>(h.H));
    FUZZ_CHECK(bitmap->bitsPerPixel == static_cast<int32_t>(8 * h.Z));
    FUZZ_CHECK(bitmap->orientation == FLT_ORIENT_BOTTOM_UP && bitmap->colourOrder == 0);
    FUZZ_CHECK(s->calls < h.H);
    const uint32_t g = h.H - 1 - s->calls;
    FUZZ_CHECK(rowIndex == static_cast<int32_t>(g));
    const int32_t expectedFlags = g == 0 ? FLT_ROWS_LAST : g == h.H - 1 ? FLT_ROWS_FIRST : 0;
    FUZZ_CHECK(flags == expectedFlags);
    ++s->calls;

    // Every byte of the row must be readable; the sanitizer checks the reads.
    const size_t rowBytes = size_t{h.Z} * h.W;
    unsigned sum = 0;
    for (size_t k = 0; k < rowBytes; ++k) sum += row[k];
    volatile unsigned sink = sum;
    (void)sink;

    if (s->model != nullptr && rowBytes > 0) {
        s->expected.resize(rowBytes);
        s->channel.resize(h.W);
        for (uint32_t i = 0; i < h.Z; ++i) {
            FUZZ_CHECK(s->model->channelRow(g, i, s->channel.data()) == FLT_OK);
            for (uint32_t j = 0; j < h.W; ++j) s->expected[i + size_t{j} * h.Z] = s->channel[j];
        }
        FUZZ_CHECK(std::memcmp(row, s->expected.data(), rowBytes) == 0);
    }
    return s->calls == s->failAt ? s->failStatus : FLT_OK;
}

bool untouched(const void* record, size_t size, size_t from, size_t to) {
    const auto* b = static_cast<const uint8_t*>(record);
    for (size_t k = from; k < to && k < size; ++k) {
        if (b[k] != CANARY) return false;
    }
    return true;
}

void checkNoResourcesLeft() {
    FUZZ_CHECK(memkernel::liveBlocks().empty());
    FUZZ_CHECK(memkernel::ledgerErrors().empty());
    FUZZ_CHECK(memkernel::openFileCount() == 0);
}

// The query answers from the header alone, through the handle it is given.
void checkInfo(const std::vector<uint8_t>& file, uint8_t control) {
    const bool atEnd = (control & 0x10) != 0;
    const bool readFails = (control & 0x20) != 0;
    memkernel::reset();
    memkernel::setFile(FILE_NAME, file);
    if (readFails) memkernel::failOp(Op::Read, 1);
    const FltFileHandle handle =
        memkernel::openHandle(FILE_NAME, atEnd ? static_cast<int64_t>(file.size()) : 0);

    FltImageInfo info;
    std::memset(&info, CANARY, sizeof info);
    FltInfoRequest request;
    std::memset(&request, CANARY, sizeof request);
    request.file = handle;
    request.info = &info;
    const FltStatus status = fltInfo(&request);

    for (const memkernel::Call& c : memkernel::calls()) {
        FUZZ_CHECK(c.op == Op::Seek || c.op == Op::Read);
        FUZZ_CHECK(c.handle == handle);
    }
    checkNoResourcesLeft();

    const Header h = parseHeader(file);
    FltStatus expected = FLT_NO_HEADER;
    if (!readFails && file.size() >= 512) expected = h.accepted ? FLT_OK : FLT_BAD_HEADER;
    FUZZ_CHECK(status == expected);
    if (status != FLT_OK) {
        FUZZ_CHECK(untouched(&info, sizeof info, 0, sizeof info));
    } else {
        FUZZ_CHECK(info.format == (h.storage == 1 ? FLT_FORMAT_SGI_RLE : FLT_FORMAT_SGI));
        FUZZ_CHECK(info.width == static_cast<int32_t>(h.W));
        FUZZ_CHECK(info.height == static_cast<int32_t>(h.H));
        FUZZ_CHECK(info.bitsPerPixel == static_cast<int32_t>(8 * h.Z));
        FUZZ_CHECK(info.byteSize == imageByteSize(h));
        FUZZ_CHECK(info.orientation == FLT_ORIENT_BOTTOM_UP && info.colourOrder == 0);
        const char16_t* name = h.storage == 1 ? u"Run Length" : u"None";
        size_t k = 0;
        for (; name[k] != 0; ++k) FUZZ_CHECK(info.compression[k] == name[k]);
        FUZZ_CHECK(info.compression[k] == 0);
        FUZZ_CHECK(untouched(&info, sizeof info, 0, offsetof(FltImageInfo, format)));
        FUZZ_CHECK(untouched(&info, sizeof info, offsetof(FltImageInfo, format) + 4,
                             offsetof(FltImageInfo, width)));
        FUZZ_CHECK(untouched(&info, sizeof info, offsetof(FltImageInfo, bitsPerPixel) + 4,
                             offsetof(FltImageInfo, byteSize)));
        FUZZ_CHECK(untouched(&info, sizeof info, offsetof(FltImageInfo, compression) + 2 * (k + 1),
                             offsetof(FltImageInfo, orientation)));
    }
    // The handle stays the kernel's, open, and behind the header once it was read.
    if (status != FLT_NO_HEADER) FUZZ_CHECK(kernelSeek(handle, 0, 1) == 512);
    memkernel::closeHandle(handle);
}

int32_t requestedBitsPerPixel(const std::vector<uint8_t>& file, uint8_t control) {
    switch (control & 7) {
        case 4: return 8;
        case 5: return 24;
        case 6: return 32;
        case 7: return 16;
        default: return file.size() >= 12 ? static_cast<int32_t>(8 * fuzz::readBig16(&file[10])) : 24;
    }
}

void planFault(uint8_t kind, uint8_t nthByte) {
    const int nth = nthByte == 0 ? 1 : nthByte;
    switch (kind & 7) {
        case 1: memkernel::failCall(nth); break;
        case 2: memkernel::failOp(Op::Allocate, nth); break;
        case 3: memkernel::failOp(Op::Read, nth); break;
        case 4: memkernel::shortOp(Op::Read, nth, kind >> 3); break;
        case 5: memkernel::failOp(Op::Seek, nth); break;
        case 6: memkernel::failOp(Op::Open, 1); break;
        case 7: memkernel::seekResultOp(nth, -1); break;
        default: break;
    }
}

bool isLoadStatus(FltStatus s) {
    return s == FLT_OK || s == FLT_OUT_OF_MEMORY || s == FLT_READ_FAILED || s == FLT_NO_FILE_NAME ||
           s == FLT_BAD_HEADER || s == FLT_OPEN_FAILED || s == FLT_BAD_BITS_PER_PIXEL ||
           s == FLT_BAD_ROW_LENGTH;
}

void checkLoad(const std::vector<uint8_t>& file, const uint8_t* control) {
    const int32_t bitsPerPixel = requestedBitsPerPixel(file, control[0]);
    const bool noName = (control[0] & 0x08) != 0;
    // A seek that answers -1 but moves as asked changes nothing: the load
    // never looks at seek results.
    const bool faulted = (control[2] & 7) != 0 && (control[2] & 7) != 7;
    memkernel::reset();
    memkernel::setFile(FILE_NAME, file);
    planFault(control[2], control[3]);

    const Header h = parseHeader(file);
    FltBitmapDesc bitmap;
    std::memset(&bitmap, CANARY, sizeof bitmap);
    bitmap.width = static_cast<int32_t>(h.W);
    bitmap.height = static_cast<int32_t>(h.H);
    bitmap.bitsPerPixel = bitsPerPixel;
    const FltBitmapDesc before = bitmap;

    FltLoadRequest request;
    std::memset(&request, CANARY, sizeof request);
    request.fileName = noName ? nullptr : FILE_NAME;
    request.bitmap = &bitmap;
    request.rowSink = sink;
    request.sinkUserValue = SINK_USER_VALUE;
    SinkState s;
    request.sinkContext = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&s)) ^ SINK_CONTEXT;
    s.request = &request;
    s.h = h;
    s.failAt = control[1] & 0x3F;
    s.failStatus = SINK_STATUSES[control[1] >> 6];
    const bool agrees = h.accepted && bitsPerPixel == static_cast<int32_t>(8 * h.Z);
    const Model model{&file, h};
    if (!faulted && agrees) s.model = &model;

    const FltStatus status = sgiLoadWithTier(&request, fuzz::shuffleTier());
    checkNoResourcesLeft();
    const bool sinkFailed = s.failAt != 0 && s.calls == s.failAt;
    FUZZ_CHECK(isLoadStatus(status) || (sinkFailed && status == s.failStatus));
    FUZZ_CHECK(memkernel::fileBytes(FILE_NAME) == file);

    bool allocationFailed = false;
    bool readShort = false;
    int opens = 0;
    int closes = 0;
    int prepares = 0;
    for (const memkernel::Call& c : memkernel::calls()) {
        FUZZ_CHECK(c.op != Op::Write);
        if (c.op == Op::Allocate) {
            FUZZ_CHECK(c.count >= 1 && static_cast<uint64_t>(c.count) * c.size <= MAX_BLOCK);
            allocationFailed = allocationFailed || c.block == nullptr;
        }
        if (c.op == Op::Read) readShort = readShort || c.result != c.count;
        if (c.op == Op::Open) {
            ++opens;
            FUZZ_CHECK(c.access == 0 && c.permission == 0x100);
        }
        closes += c.op == Op::Close;
        prepares += c.op == Op::Prepare8Bit;
    }
    FUZZ_CHECK(prepares == (bitsPerPixel == 8 ? 1 : 0));

    const bool validDepth = bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
    if (!validDepth || noName) {
        FUZZ_CHECK(status == (validDepth ? FLT_NO_FILE_NAME : FLT_BAD_BITS_PER_PIXEL));
        FUZZ_CHECK(opens == 0 && s.calls == 0);
        FUZZ_CHECK(std::memcmp(&bitmap, &before, sizeof bitmap) == 0);
        return;
    }
    FUZZ_CHECK(opens == 1);
    if (status == FLT_OPEN_FAILED) {
        FUZZ_CHECK(closes == 0 && memkernel::calls().back().op == Op::Open);
        return;
    }
    FUZZ_CHECK(closes == 1 && memkernel::calls().back().op == Op::Close);

    // Every status must be explained by what happened, and what happened must
    // show in the status.
    if (sinkFailed) FUZZ_CHECK(status == s.failStatus);
    if (status == FLT_OK) FUZZ_CHECK(s.calls == h.H);
    FUZZ_CHECK((status == FLT_OUT_OF_MEMORY) == allocationFailed);
    FUZZ_CHECK((status == FLT_READ_FAILED) == readShort);
    if (status == FLT_BAD_ROW_LENGTH) FUZZ_CHECK(h.storage == 1);

    // The header is read first, from offset 0 of the new handle; once it is in,
    // its check and the depth check decide at once.
    const std::vector<memkernel::Call> reads = memkernel::callsOf(Op::Read);
    const bool headerIn = !reads.empty() && reads[0].count == 512 && reads[0].result == 512;
    if (headerIn && !h.accepted) FUZZ_CHECK(status == FLT_BAD_HEADER);
    if (headerIn && h.accepted && !agrees) FUZZ_CHECK(status == FLT_BAD_BITS_PER_PIXEL);
    if (!headerIn) FUZZ_CHECK(status == FLT_READ_FAILED);

    // The description is rewritten from an accepted header that agrees with
    // the request, and nothing else of it is ever touched.
    FltBitmapDesc rewritten = before;
    if (headerIn && agrees) {
        rewritten.width = static_cast<int32_t>(h.W);
        rewritten.height = static_cast<int32_t>(h.H);
        rewritten.bitsPerPixel = static_cast<int32_t>(8 * h.Z);
        rewritten.colourOrder = 0;
        rewritten.orientation = FLT_ORIENT_BOTTOM_UP;
        rewritten.byteSize = imageByteSize(h);
    }
    FUZZ_CHECK(std::memcmp(&bitmap, &rewritten, sizeof bitmap) == 0);

    if (s.model != nullptr) {
        uint32_t rows = 0;
        const FltStatus predicted = model.walk(&rows);
        if (s.failAt != 0 && s.failAt <= rows) {
            FUZZ_CHECK(status == s.failStatus && s.calls == s.failAt);
        } else {
            FUZZ_CHECK(status == predicted && s.calls == rows);
        }
        // One read for the header, two for the tables, one seek and one read
        // for each channel row.
        if (status == FLT_OK && h.W > 0 && h.H > 0) {
            const size_t rowReads = size_t{h.H} * h.Z;
            FUZZ_CHECK(reads.size() == 1 + (h.storage == 1 ? 2 : 0) + rowReads);
            FUZZ_CHECK(memkernel::callsOf(Op::Seek).size() == rowReads);
        }
    }
}

// ---------------------------------------------------------------------------
// The sample extension

FltSampleImage expectedImage(const Header& h, const std::vector<uint8_t>& file) {
    FltSampleImage e;
    e.format = h.storage == 1 ? FLT_FORMAT_SGI_RLE : FLT_FORMAT_SGI;
    e.width = static_cast<int32_t>(h.W);
    e.height = static_cast<int32_t>(h.H);
    e.channels = static_cast<int32_t>(h.Z);
    e.bytesPerSample = static_cast<int32_t>(h.bpc);
    e.bitsPerPixel = static_cast<int32_t>(8 * h.bpc * h.Z);
    e.pixelMin = fuzz::readBig32(&file[12]);
    e.pixelMax = fuzz::readBig32(&file[16]);
    e.rowBytes = uint64_t{h.W} * h.Z * h.bpc;
    e.imageBytes = e.rowBytes * h.H;
    return e;
}

void checkSampleInfo(const std::vector<uint8_t>& file, uint8_t control) {
    const bool wrongSize = (control & 0x40) != 0;
    const bool readFails = (control & 0x20) != 0;
    memkernel::reset();
    memkernel::setFile(FILE_NAME, file);
    if (readFails) memkernel::failOp(Op::Read, 1);
    FltSampleImage image;
    std::memset(&image, CANARY, sizeof image);
    FltSampleInfoRequest request{};
    request.recordSize = wrongSize ? sizeof(FltInfoRequest) : sizeof request;
    request.file = memkernel::openHandle(FILE_NAME, (control & 0x10) != 0 ? static_cast<int64_t>(file.size()) : 0);
    request.image = &image;
    const FltStatus status = fltInfoSamples(&request);
    checkNoResourcesLeft();
    for (const memkernel::Call& c : memkernel::calls()) FUZZ_CHECK(c.op == Op::Seek || c.op == Op::Read);

    const Header h = parseHeader(file);
    FltStatus expected = FLT_NO_HEADER;
    if (wrongSize) {
        expected = FLT_BAD_RECORD_SIZE;
    } else if (!readFails && file.size() >= 512) {
        expected = h.accepted ? FLT_OK : FLT_BAD_HEADER;
    }
    FUZZ_CHECK(status == expected);
    if (status == FLT_OK) {
        const FltSampleImage e = expectedImage(h, file);
        FUZZ_CHECK(std::memcmp(&image, &e, sizeof e) == 0);
    } else {
        FUZZ_CHECK(untouched(&image, sizeof image, 0, sizeof image));
    }
    memkernel::closeHandle(request.file);
}

struct SampleSinkState {
    const FltSampleLoadRequest* request = nullptr;
    Header h;
    const Model* model = nullptr;  // rows are compared only when set
    uint32_t calls = 0;
    uint32_t failAt = 0;
    FltStatus failStatus = FLT_OK;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> channel;
};

FltStatus sampleSink(uint64_t context, const FltSampleImage* image, const void* row, int32_t flags,
                     int32_t rowIndex) {
    auto* s = reinterpret_cast<SampleSinkState*>(static_cast<uintptr_t>(context ^ SINK_CONTEXT));
    const Header& h = s->h;
    const size_t rowBytes = size_t{h.Z} * h.W * h.bpc;
    const uint32_t g =
        fuzz::checkSampleRowArrival(image, s->request->image, flags, rowIndex, h.H, rowBytes, &s->calls);
    const auto* bytes = static_cast<const uint8_t*>(row);
    unsigned sum = 0;
    for (size_t k = 0; k < rowBytes; ++k) sum += bytes[k];
    volatile unsigned sink = sum;
    (void)sink;
    if (s->model != nullptr && rowBytes > 0) {
        // Stored big-endian in the file, in the machine's order in the row.
        s->expected.resize(rowBytes);
        s->channel.resize(size_t{h.W} * h.bpc);
        for (uint32_t i = 0; i < h.Z; ++i) {
            FUZZ_CHECK(s->model->channelRow(g, i, s->channel.data(), true) == FLT_OK);
            for (uint32_t j = 0; j < h.W; ++j) {
                uint8_t* at = &s->expected[(size_t{j} * h.Z + i) * h.bpc];
                if (h.bpc == 1) {
                    *at = s->channel[j];
                } else {
                    const auto v = static_cast<uint16_t>(fuzz::readBig16(&s->channel[2 * size_t{j}]));
                    std::memcpy(at, &v, 2);
                }
            }
        }
        FUZZ_CHECK(std::memcmp(bytes, s->expected.data(), rowBytes) == 0);
    }
    return s->calls == s->failAt ? s->failStatus : FLT_OK;
}

bool isSampleLoadStatus(FltStatus s) {
    return s == FLT_OK || s == FLT_OUT_OF_MEMORY || s == FLT_READ_FAILED || s == FLT_NO_FILE_NAME ||
           s == FLT_BAD_HEADER || s == FLT_OPEN_FAILED || s == FLT_BAD_CHANNELS || s == FLT_BAD_ROW_LENGTH ||
           s == FLT_BAD_RECORD_SIZE;
}

void checkSampleLoad(const std::vector<uint8_t>& file, const uint8_t* control) {
    const bool noName = (control[0] & 0x08) != 0;
    const bool wrongSize = (control[0] & 0x40) != 0;
    const bool faulted = (control[2] & 7) != 0 && (control[2] & 7) != 7;
    memkernel::reset();
    memkernel::setFile(FILE_NAME, file);
    planFault(control[2], control[3]);

    const Header h = parseHeader(file);
    FltSampleImage image;
    std::memset(&image, CANARY, sizeof image);
    FltSampleLoadRequest request;
    std::memset(&request, CANARY, sizeof request);
    request.recordSize = wrongSize ? sizeof(FltLoadRequest) : sizeof request;
    request.fileName = noName ? nullptr : FILE_NAME;
    request.image = &image;
    request.rowSink = sampleSink;
    SampleSinkState s;
    request.sinkContext = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&s)) ^ SINK_CONTEXT;
    s.request = &request;
    s.h = h;
    s.failAt = control[1] & 0x3F;
    s.failStatus = SINK_STATUSES[control[1] >> 6];
    const bool loadable = h.accepted && h.Z >= 1 && h.Z <= 4;
    const Model model{&file, h};
    if (!faulted && loadable) s.model = &model;

    const FltStatus status = sgiLoadSamplesWithTier(&request, fuzz::shuffleTier());
    checkNoResourcesLeft();
    const bool sinkFailed = s.failAt != 0 && s.calls == s.failAt;
    FUZZ_CHECK(isSampleLoadStatus(status) || (sinkFailed && status == s.failStatus));
    FUZZ_CHECK(memkernel::fileBytes(FILE_NAME) == file);

    bool allocationFailed = false;
    bool readShort = false;
    int opens = 0;
    for (const memkernel::Call& c : memkernel::calls()) {
        FUZZ_CHECK(c.op != Op::Write && c.op != Op::Prepare8Bit);
        if (c.op == Op::Allocate) {
            FUZZ_CHECK(c.count >= 1 && static_cast<uint64_t>(c.count) * c.size <= MAX_BLOCK);
            allocationFailed = allocationFailed || c.block == nullptr;
        }
        if (c.op == Op::Read) readShort = readShort || c.result != c.count;
        opens += c.op == Op::Open;
    }
    if (wrongSize || noName) {
        FUZZ_CHECK(status == (wrongSize ? FLT_BAD_RECORD_SIZE : FLT_NO_FILE_NAME));
        FUZZ_CHECK(memkernel::calls().empty() && s.calls == 0);
        FUZZ_CHECK(untouched(&image, sizeof image, 0, sizeof image));
        return;
    }
    FUZZ_CHECK(opens == 1);
    if (status == FLT_OPEN_FAILED) return;
    FUZZ_CHECK(memkernel::calls().back().op == Op::Close);
    if (sinkFailed) FUZZ_CHECK(status == s.failStatus);
    if (status == FLT_OK) FUZZ_CHECK(s.calls == h.H);
    FUZZ_CHECK((status == FLT_OUT_OF_MEMORY) == allocationFailed);
    FUZZ_CHECK((status == FLT_READ_FAILED) == readShort);

    const std::vector<memkernel::Call> reads = memkernel::callsOf(Op::Read);
    const bool headerIn = !reads.empty() && reads[0].count == 512 && reads[0].result == 512;
    if (headerIn && !h.accepted) FUZZ_CHECK(status == FLT_BAD_HEADER);
    if (headerIn && h.accepted && !loadable) FUZZ_CHECK(status == FLT_BAD_CHANNELS);
    if (headerIn && loadable) {
        const FltSampleImage e = expectedImage(h, file);
        FUZZ_CHECK(std::memcmp(&image, &e, sizeof e) == 0);
    } else {
        FUZZ_CHECK(untouched(&image, sizeof image, 0, sizeof image));
    }
    if (s.model != nullptr) {
        uint32_t rows = 0;
        const FltStatus predicted = model.walk(&rows);
        if (s.failAt != 0 && s.failAt <= rows) {
            FUZZ_CHECK(status == s.failStatus && s.calls == s.failAt);
        } else {
            FUZZ_CHECK(status == predicted && s.calls == rows);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t control[TRAILER] = {0, 0, 0, 0};
    size_t fileSize = size;
    if (size >= TRAILER) {
        fileSize = size - TRAILER;
        std::memcpy(control, data + fileSize, TRAILER);
    }
    const std::vector<uint8_t> file(data, data + fileSize);
    checkInfo(file, control[0]);
    checkLoad(file, control);
    checkSampleInfo(file, control[0]);
    checkSampleLoad(file, control);
    memkernel::reset();
    return 0;
}
