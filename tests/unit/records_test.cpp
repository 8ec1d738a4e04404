// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The boundary beyond the field offsets and sizes that the record headers
// pin: the argument lists of the callbacks, the entries and the kernel
// services, and the shared numeric codes, the sample extension's among them.

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "flt_entry_points.h"
#include "flt_records.h"
#include "kernel_services.h"

namespace {

// Checked as tests rather than static_asserts so that a mismatch is reported
// as a failure instead of breaking every other target's build.
TEST(BoundaryRecords, CallbackEntryAndServiceArgumentListsAreTheContractsOwn) {
    using RowSink = FltStatus (*)(uint64_t, FltBitmapDesc*, const uint8_t*, int32_t, int32_t, int32_t,
                                  uint64_t);
    using Prepare = FltStatus (*)(FltBitmapDesc*, uint64_t*, int32_t, int32_t*, uint8_t**, int32_t,
                                  uint64_t, uint64_t, uint64_t*);
    using GetRow = FltStatus (*)(FltBitmapDesc*, uint64_t, uint8_t*, int32_t, int32_t, int32_t, uint64_t,
                                 uint64_t, uint64_t);
    using Finish = int32_t (*)(FltBitmapDesc*, uint64_t*, int32_t*, uint8_t**, uint64_t*);
    // The expected types are written out above instead of being taken from the headers, so a
    // change there shows up here. The match is exact: int32_t turned into uint32_t would still
    // compile at most call sites but fails this test. The extra parentheses keep the comma in
    // is_same_v from splitting the macro's arguments.
    EXPECT_TRUE((std::is_same_v<FltRowSink, RowSink>));
    EXPECT_TRUE((std::is_same_v<FltSavePrepare, Prepare>));
    EXPECT_TRUE((std::is_same_v<FltSaveGetRow, GetRow>));
    EXPECT_TRUE((std::is_same_v<FltSaveFinish, Finish>));
    // The aliases above use FltStatus themselves, so a change of its width would alter both sides
    // of those comparisons and go unnoticed. This line ties it down separately, and the next does
    // the same for the file handle used in the kernel signatures below.
    EXPECT_TRUE((std::is_same_v<FltStatus, int32_t>));
    EXPECT_TRUE((std::is_same_v<FltFileHandle, int64_t>));
    // Only the size is fixed, not the type: names are passed as pointers to two-byte units, and
    // another width would change how they are stepped through.
    EXPECT_EQ(sizeof(FltChar), 2u);

    // decltype does not evaluate its operand, so nothing is called here. Adding noexcept to an
    // entry would also fail the check, because it is part of a function's type since C++17.
    EXPECT_TRUE((std::is_same_v<decltype(&fltInfo), FltStatus (*)(FltInfoRequest*)>));
    EXPECT_TRUE((std::is_same_v<decltype(&fltLoad), FltStatus (*)(FltLoadRequest*)>));
    EXPECT_TRUE((std::is_same_v<decltype(&fltSave), FltStatus (*)(FltSaveRequest*)>));

    using SampleRowSink = FltStatus (*)(uint64_t, const FltSampleImage*, const void*, int32_t, int32_t);
    using SampleRowSource = FltStatus (*)(uint64_t, int32_t, const void**);
    // The sample callbacks are separate types and not variants of FltRowSink: this sink takes five
    // arguments instead of seven and an untyped row pointer.
    EXPECT_TRUE((std::is_same_v<FltSampleRowSink, SampleRowSink>));
    EXPECT_TRUE((std::is_same_v<FltSampleRowSource, SampleRowSource>));
    EXPECT_TRUE((std::is_same_v<decltype(&fltInfoSamples), FltStatus (*)(FltSampleInfoRequest*)>));
    EXPECT_TRUE((std::is_same_v<decltype(&fltLoadSamples), FltStatus (*)(FltSampleLoadRequest*)>));
    EXPECT_TRUE((std::is_same_v<decltype(&fltSaveSamples), FltStatus (*)(FltSampleSaveRequest*)>));
    // Ties each pointer alias to the function it stands for. If the two drifted apart, code that
    // calls an entry through the alias would pass the wrong arguments without a compiler error
    // once a cast is involved.
    EXPECT_TRUE((std::is_same_v<FltInfoSamplesEntry, decltype(&fltInfoSamples)>));
    EXPECT_TRUE((std::is_same_v<FltLoadSamplesEntry, decltype(&fltLoadSamples)>));
    EXPECT_TRUE((std::is_same_v<FltSaveSamplesEntry, decltype(&fltSaveSamples)>));

    // Sizes and positions differ in width: an allocation takes an unsigned 64-bit byte count and a
    // seek a signed 64-bit offset, but a read or write counts in int32_t, so one call can move at
    // most 2^31 - 1 bytes.
    EXPECT_TRUE((std::is_same_v<decltype(&kernelAllocate), void* (*)(int32_t, uint64_t, int32_t, const FltChar*)>));
    EXPECT_TRUE((std::is_same_v<decltype(&kernelRelease), void (*)(void*, int32_t, const FltChar*)>));
    EXPECT_TRUE((std::is_same_v<decltype(&kernelOpen), FltFileHandle (*)(const FltChar*, int32_t, int32_t)>));
    EXPECT_TRUE((std::is_same_v<decltype(&kernelClose), void (*)(FltFileHandle)>));
    EXPECT_TRUE((std::is_same_v<decltype(&kernelRead), int32_t (*)(FltFileHandle, void*, int32_t)>));
    EXPECT_TRUE((std::is_same_v<decltype(&kernelWrite), int32_t (*)(FltFileHandle, const void*, int32_t)>));
    EXPECT_TRUE((std::is_same_v<decltype(&kernelSeek), int64_t (*)(FltFileHandle, int64_t, int32_t)>));
    // Returns nothing, so a caller has no failure to handle after the 8-bit preparation.
    EXPECT_TRUE((std::is_same_v<decltype(&kernelPrepare8BitBitmap), void (*)(FltBitmapDesc*)>));
}

// Pairs the constant from the headers with the number it must have. The name is kept as text
// because all entries pass through one expectation, whose message could not otherwise tell which
// of them is wrong.
struct Code {
    const char* name;
    int32_t value;
    int32_t expected;
};

TEST(BoundaryRecords, SharedCodesHaveTheirFixedValues) {
    // FLT_OK is 1 and FLT_NO_HEADER is 0, so callers have to compare with FLT_OK and not test for
    // zero or for a negative value. The open flags are distinct bits and can be joined:
    // read-write, create and truncate give 0x302. KERNEL_OPEN_CREATE and KERNEL_PERMIT_READ share
    // the value 0x100, so a mix-up of the two would not show in the number.
    const std::vector<Code> codes = {
        {"FLT_OK", FLT_OK, 1},
        {"FLT_NO_HEADER", FLT_NO_HEADER, 0},
        {"FLT_OUT_OF_MEMORY", FLT_OUT_OF_MEMORY, -1},
        {"FLT_WRITE_FAILED", FLT_WRITE_FAILED, -5},
        {"FLT_READ_FAILED", FLT_READ_FAILED, -7},
        {"FLT_NO_FILE_NAME", FLT_NO_FILE_NAME, -8},
        {"FLT_BAD_HEADER", FLT_BAD_HEADER, -9},
        {"FLT_OPEN_FAILED", FLT_OPEN_FAILED, -10},
        {"FLT_CREATE_FAILED", FLT_CREATE_FAILED, -14},
        {"FLT_BAD_BITS_PER_PIXEL", FLT_BAD_BITS_PER_PIXEL, -27},
        {"FLT_BAD_ROW_LENGTH", FLT_BAD_ROW_LENGTH, -62},
        {"FLT_BAD_CHANNELS", FLT_BAD_CHANNELS, -28},
        {"FLT_BAD_SAMPLE_SIZE", FLT_BAD_SAMPLE_SIZE, -29},
        {"FLT_BAD_RECORD_SIZE", FLT_BAD_RECORD_SIZE, -30},
        {"FLT_FORMAT_SGI", FLT_FORMAT_SGI, 142},
        {"FLT_FORMAT_SGI_RLE", FLT_FORMAT_SGI_RLE, 143},
        {"FLT_ORIENT_BOTTOM_UP", FLT_ORIENT_BOTTOM_UP, 4},
        {"FLT_ROWS_FIRST", FLT_ROWS_FIRST, 5},
        {"FLT_ROWS_LAST", FLT_ROWS_LAST, 10},
        {"FLT_NO_FILE", static_cast<int32_t>(FLT_NO_FILE), -1},
        {"FLT_ORDINAL_INFO", FLT_ORDINAL_INFO, 1},
        {"FLT_ORDINAL_LOAD", FLT_ORDINAL_LOAD, 2},
        {"FLT_ORDINAL_SAVE", FLT_ORDINAL_SAVE, 3},
        {"FLT_ORDINAL_VEXA_LOAD", FLT_ORDINAL_VEXA_LOAD, 4},
        {"KERNEL_OPEN_READ_ONLY", KERNEL_OPEN_READ_ONLY, 0},
        {"KERNEL_OPEN_READ_WRITE", KERNEL_OPEN_READ_WRITE, 2},
        {"KERNEL_OPEN_CREATE", KERNEL_OPEN_CREATE, 0x100},
        {"KERNEL_OPEN_TRUNCATE", KERNEL_OPEN_TRUNCATE, 0x200},
        {"KERNEL_PERMIT_READ", KERNEL_PERMIT_READ, 0x100},
        {"KERNEL_PERMIT_WRITE", KERNEL_PERMIT_WRITE, 0x80},
        {"KERNEL_SEEK_START", KERNEL_SEEK_START, 0},
        {"KERNEL_SEEK_CURRENT", KERNEL_SEEK_CURRENT, 1},
        {"KERNEL_ORDINAL_PREPARE_8BIT_BITMAP", KERNEL_ORDINAL_PREPARE_8BIT_BITMAP, 39},
        {"KERNEL_ORDINAL_ALLOCATE", KERNEL_ORDINAL_ALLOCATE, 135},
        {"KERNEL_ORDINAL_RELEASE", KERNEL_ORDINAL_RELEASE, 137},
        {"KERNEL_ORDINAL_CLOSE", KERNEL_ORDINAL_CLOSE, 183},
        {"KERNEL_ORDINAL_OPEN", KERNEL_ORDINAL_OPEN, 184},
        {"KERNEL_ORDINAL_READ", KERNEL_ORDINAL_READ, 185},
        {"KERNEL_ORDINAL_SEEK", KERNEL_ORDINAL_SEEK, 187},
        {"KERNEL_ORDINAL_WRITE", KERNEL_ORDINAL_WRITE, 188},
        {"KERNEL_ORDINAL_LOADER_ENTRY", KERNEL_ORDINAL_LOADER_ENTRY, 1402},
    };
    // EXPECT carries on after a mismatch, so one run lists all the codes that differ.
    for (const Code& c : codes) EXPECT_EQ(c.value, c.expected) << c.name;
}

}  // namespace
