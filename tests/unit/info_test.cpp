// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The information query over the in-memory kernel: what it reports for
// accepted headers, what it answers otherwise, the bytes of the record it
// leaves alone, and the kernel calls it makes; and the sample extension's
// query, which describes the samples as the file holds them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flt_entry_points.h"
#include "kernel_services.h"
#include "memory_kernel.h"
#include "sgi.h"
#include "support/canary.h"
#include "support/info_query.h"
#include "support/sgi_header_bytes.h"
#include "support/kernel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using memkernel::Op;
using sgitest::HeaderFields;
using sgitest::headerBytes;

const std::u16string FILE_NAME = u"query.sgi";

using InfoQuery = KernelTest;

struct GoodHeader {
    const char* what;
    HeaderFields fields;
    int32_t format;
    int32_t width, height, bitsPerPixel;
    uint64_t byteSize;
    std::u16string compression;
};

// Each file is a header with nothing behind it: the query describes the image
// without its pixels.
TEST_F(InfoQuery, DescribesAcceptedHeadersAndTouchesOnlyItsFields) {
    const std::vector<GoodHeader> cases = {
        {"uncompressed RGB", {.xsize = 5, .ysize = 2, .zsize = 3}, 142, 5, 2, 24, 32, u"None"},
        {"run-length RGB", {.storage = 1, .xsize = 640, .ysize = 480, .zsize = 3}, 143, 640, 480, 24,
         640 * 3 * 480, u"Run Length"},
        {"grey, one pixel", {.dimension = 2, .xsize = 1, .ysize = 1, .zsize = 1}, 142, 1, 1, 8, 4, u"None"},
        {"RGBA", {.storage = 1, .xsize = 3, .ysize = 3, .zsize = 4}, 143, 3, 3, 32, 36, u"Run Length"},
        {"ZSIZE 0", {.xsize = 9, .ysize = 9, .zsize = 0}, 142, 9, 9, 0, 0, u"None"},
        {"ZSIZE 2", {.xsize = 3, .ysize = 2, .zsize = 2}, 142, 3, 2, 16, 16, u"None"},
        {"width 0", {.xsize = 0, .ysize = 7, .zsize = 3}, 142, 0, 7, 24, 0, u"None"},
        {"height 0", {.storage = 1, .xsize = 7, .ysize = 0, .zsize = 3}, 143, 7, 0, 24, 0, u"Run Length"},
        {"two-byte samples", {.bpc = 2, .xsize = 4, .ysize = 4, .zsize = 1}, 142, 4, 4, 8, 16, u"None"},
        {"DIMENSION 1 with three channels", {.dimension = 1, .xsize = 2, .ysize = 1, .zsize = 3}, 142, 2, 1,
         24, 8, u"None"},
        {"COLORMAP 256", {.xsize = 2, .ysize = 2, .zsize = 3, .colormap = 256}, 142, 2, 2, 24, 16, u"None"},
        {"largest sizes", {.xsize = 0xFFFF, .ysize = 0xFFFF, .zsize = 4}, 142, 65535, 65535, 32,
         17179344900ull, u"None"},
    };
    for (const GoodHeader& c : cases) {
        memkernel::reset();
        Query q(headerBytes(c.fields));
        const FltInfoRequest requestBefore = q.request;
        const FltImageInfo infoBefore = q.info;

        ASSERT_EQ(fltInfo(&q.request), FLT_OK) << c.what;
        EXPECT_EQ(q.info.format, c.format) << c.what;
        EXPECT_EQ(q.info.width, c.width) << c.what;
        EXPECT_EQ(q.info.height, c.height) << c.what;
        EXPECT_EQ(q.info.bitsPerPixel, c.bitsPerPixel) << c.what;
        EXPECT_EQ(q.info.byteSize, c.byteSize) << c.what;
        EXPECT_EQ(q.info.orientation, FLT_ORIENT_BOTTOM_UP) << c.what;
        EXPECT_EQ(q.info.colourOrder, 0) << c.what;
        EXPECT_EQ(std::u16string(q.info.compression), c.compression) << c.what;

        // The name is copied with its terminator and no further: the
        // characters behind it keep the canary.
        const size_t nameBytes = 2 * (c.compression.size() + 1);
        EXPECT_TRUE(canary::strayWrites(infoBefore, q.info,
                                        {CANARY_FIELD(FltImageInfo, format), CANARY_FIELD(FltImageInfo, width),
                                         CANARY_FIELD(FltImageInfo, height),
                                         CANARY_FIELD(FltImageInfo, bitsPerPixel),
                                         CANARY_FIELD(FltImageInfo, byteSize),
                                         {offsetof(FltImageInfo, compression), nameBytes},
                                         CANARY_FIELD(FltImageInfo, orientation),
                                         CANARY_FIELD(FltImageInfo, colourOrder)})
                        .empty())
            << c.what;
        EXPECT_TRUE(canary::strayWrites(requestBefore, q.request).empty()) << c.what;
    }
}

// One seek to the start and one 512-byte read on the kernel's handle: no
// allocation, no open, no close, nothing read behind the header.
TEST_F(InfoQuery, SeeksToTheStartReadsTheHeaderAndNothingElse) {
    Bytes file = headerBytes({.storage = 1, .xsize = 4, .ysize = 4, .zsize = 3});
    file.resize(4000, 0x5A);
    for (int64_t position : {int64_t{0}, int64_t{700}, int64_t{4000}, int64_t{9999}}) {
        memkernel::reset();
        Query q(file, position);
        ASSERT_EQ(fltInfo(&q.request), FLT_OK) << "handle at " << position;

        const auto& log = memkernel::calls();
        ASSERT_EQ(log.size(), 2u) << "handle at " << position;
        EXPECT_EQ(log[0].op, Op::Seek);
        EXPECT_EQ(log[0].handle, q.file);
        EXPECT_EQ(log[0].offset, 0);
        EXPECT_EQ(log[0].origin, KERNEL_SEEK_START);
        EXPECT_EQ(log[1].op, Op::Read);
        EXPECT_EQ(log[1].handle, q.file);
        EXPECT_EQ(log[1].offset, 0) << "read from where";
        EXPECT_EQ(log[1].count, 512);
        // The handle is still open and sits right behind the header.
        EXPECT_EQ(kernelSeek(q.file, 0, KERNEL_SEEK_CURRENT), 512);
    }
}

struct KernelFault {
    const char* what;
    int64_t position;  // of the handle before the query
    Op op;
    int32_t shortCount;  // < 0: the call fails outright
    int64_t seekResult;  // for Op::Seek with shortCount 0: reported instead of the position
    FltStatus status;
};

// The seek's result is never examined; only the read decides the answer.
TEST_F(InfoQuery, TheReadDecidesTheAnswerWhateverTheSeekDid) {
    const Bytes good = headerBytes({.xsize = 5, .ysize = 2, .zsize = 3});
    const std::vector<KernelFault> cases = {
        {"read fails", 0, Op::Read, -1, 0, FLT_NO_HEADER},
        {"read brings 511 bytes", 0, Op::Read, 511, 0, FLT_NO_HEADER},
        {"read brings nothing", 0, Op::Read, 0, 0, FLT_NO_HEADER},
        {"seek fails at the start", 0, Op::Seek, -1, 0, FLT_OK},
        {"seek fails at the end", 512, Op::Seek, -1, 0, FLT_NO_HEADER},
        {"seek reports -1 but moves", 512, Op::Seek, 0, -1, FLT_OK},
        {"seek reports a wrong position", 300, Op::Seek, 0, 123456, FLT_OK},
    };
    for (const KernelFault& c : cases) {
        memkernel::reset();
        Query q(good, c.position);
        if (c.op == Op::Seek && c.shortCount == 0) {
            memkernel::seekResultOp(1, c.seekResult);
        } else if (c.shortCount >= 0) {
            memkernel::shortOp(c.op, 1, c.shortCount);
        } else {
            memkernel::failOp(c.op, 1);
        }
        const FltImageInfo infoBefore = q.info;
        EXPECT_EQ(fltInfo(&q.request), c.status) << c.what;
        EXPECT_EQ(memkernel::callsOf(Op::Read).size(), 1u) << c.what;
        if (c.status != FLT_OK) {
            EXPECT_TRUE(canary::strayWrites(infoBefore, q.info).empty()) << c.what;
        } else {
            EXPECT_EQ(q.info.width, 5) << c.what;
        }
    }
}

struct SampleHeader {
    const char* what;
    HeaderFields fields;
    uint32_t pixelMin, pixelMax;
    FltSampleImage expected;
};

TEST_F(InfoQuery, SampleQueryDescribesTheSamplesAsTheFileHoldsThem) {
    // expected: format, width, height, channels, bytesPerSample, bitsPerPixel,
    // pixelMin, pixelMax, rowBytes, imageBytes.
    const std::vector<SampleHeader> cases = {
        {"16-bit RGB, run-length", {.storage = 1, .bpc = 2, .xsize = 640, .ysize = 480, .zsize = 3}, 0, 65535,
         {143, 640, 480, 3, 2, 48, 0, 65535, 3840, 1843200}},
        {"16-bit grey with alpha", {.bpc = 2, .xsize = 5, .ysize = 2, .zsize = 2}, 0, 65535,
         {142, 5, 2, 2, 2, 32, 0, 65535, 20, 40}},
        {"8-bit grey with alpha", {.storage = 1, .xsize = 3, .ysize = 7, .zsize = 2}, 0, 255,
         {143, 3, 7, 2, 1, 16, 0, 255, 6, 42}},
        {"12 bits in two bytes", {.bpc = 2, .dimension = 2, .xsize = 1, .ysize = 1, .zsize = 1}, 16, 4095,
         {142, 1, 1, 1, 2, 16, 16, 4095, 2, 2}},
        {"ZSIZE 0", {.xsize = 4, .ysize = 4, .zsize = 0}, 0, 0, {142, 4, 4, 0, 1, 0, 0, 0, 0, 0}},
        {"ZSIZE 65535 at 16 bits", {.bpc = 2, .xsize = 65535, .ysize = 65535, .zsize = 65535}, 7, 0xFFFFFFFFu,
         {142, 65535, 65535, 65535, 2, 1048560, 7, 0xFFFFFFFFu, 8589672450u, 562924184010750u}},
    };
    for (const SampleHeader& c : cases) {
        SCOPED_TRACE(c.what);
        memkernel::reset();
        Bytes file = headerBytes(c.fields);
        sgitest::putBig32(file, 12, c.pixelMin);
        sgitest::putBig32(file, 16, c.pixelMax);
        memkernel::setFile(FILE_NAME, file);
        FltSampleImage image;
        canary::fill(&image);
        FltSampleInfoRequest request;
        canary::fill(&request);
        request.recordSize = sizeof request;
        request.file = memkernel::openHandle(FILE_NAME, 100);
        request.image = &image;
        const FltSampleInfoRequest requestBefore = request;
        ASSERT_EQ(fltInfoSamples(&request), FLT_OK);
        EXPECT_EQ(std::memcmp(&image, &c.expected, sizeof image), 0)
            << "channels " << image.channels << ", bits per pixel " << image.bitsPerPixel << ", row bytes "
            << image.rowBytes << ", image bytes " << image.imageBytes;
        EXPECT_TRUE(canary::strayWrites(requestBefore, request).empty());
        // As fltInfo: one seek to the start, one read, the handle left behind the header.
        ASSERT_EQ(memkernel::calls().size(), 2u);
        EXPECT_EQ(memkernel::calls()[0].op, Op::Seek);
        EXPECT_EQ(memkernel::calls()[1].count, 512);
        EXPECT_EQ(kernelSeek(request.file, 0, KERNEL_SEEK_CURRENT), 512);
    }
}

}  // namespace
