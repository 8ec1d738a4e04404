// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// SGI files built in memory for the unit tests, with an encoder and a reader
// of the tests' own (so that the filter is never checked against itself), and
// recorders for the callbacks through which a load or a save talks to the
// kernel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flt_records.h"
#include "sgi.h"

namespace sgifiles {

// Runs call() with *current set to `self`, so that the callbacks it makes
// find their recorder, and cleared after.
template <typename Recorder, typename Call>
FltStatus runAsCurrent(Recorder** current, Recorder* self, const Call& call) {
    *current = self;
    const FltStatus status = call();
    *current = nullptr;
    return status;
}

// ---------------------------------------------------------------------------
// Pictures and files

// A picture as an SGI file stores it: planar, file row 0 at the bottom.
struct Planes {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    uint32_t bytesPerSample = 1;      // 1 or 2
    std::vector<uint16_t> samples;    // index (channel × height + row) × width + x

    uint16_t& at(uint32_t c, uint32_t r, uint32_t x) { return samples[(size_t{c} * height + r) * width + x]; }
    uint16_t at(uint32_t c, uint32_t r, uint32_t x) const {
        return samples[(size_t{c} * height + r) * width + x];
    }
};

// Seeded samples mixing runs of many lengths (1 to 255) with noise.
Planes makePlanes(uint32_t width, uint32_t height, uint32_t channels, uint32_t bytesPerSample,
                  uint32_t seed);

// The 8-bit value a load delivers for a stored sample.
uint8_t delivered(uint16_t sample, uint32_t bytesPerSample);
// Picture row g (0 = bottom) as a load should deliver it: channels bytes a pixel.
std::vector<uint8_t> expectedRow(const Planes& planes, uint32_t g);

struct HeaderFields {
    uint16_t magic = 474;
    uint8_t storage = 0;
    uint8_t bpc = 1;
    uint16_t dimension = 3;
    uint16_t xsize = 0;
    uint16_t ysize = 0;
    uint16_t zsize = 0;
    uint8_t colormap = 0;  // byte 107
};
HeaderFields headerFor(const Planes& planes, uint8_t storage);
std::vector<uint8_t> header(const HeaderFields& fields);

// Header and planes, samples big-endian when two bytes wide.
std::vector<uint8_t> uncompressedFile(const Planes& planes);

// One channel row compressed in the format's items (bytes, or big-endian words
// for 16-bit samples): a run item for two or more equal samples, literal items
// otherwise, then the zero count that ends a row.
std::vector<uint8_t> encodeRow(const uint16_t* samples, uint32_t n, uint32_t bytesPerSample);
// Header, both tables, and every channel row compressed by encodeRow.
std::vector<uint8_t> rleFile(const Planes& planes);
// Header, tables and the given compressed rows (one per table entry, in index
// order) back to back behind the tables, for files that no encoder would write.
std::vector<uint8_t> rleFileFromRows(const HeaderFields& fields,
                                     const std::vector<std::vector<uint8_t>>& rows);

// Table entries of a run-length file with `entries` entries a table.
void setTableEntry(std::vector<uint8_t>* file, uint32_t entries, uint32_t index, uint32_t start,
                   uint32_t length);
uint32_t tableStart(const std::vector<uint8_t>& file, uint32_t entries, uint32_t index);
uint32_t tableLength(const std::vector<uint8_t>& file, uint32_t entries, uint32_t index);

// Reads a file of one- or two-byte samples, either storage, the way an
// independent reader does; a compressed row ends at its zero count or its
// table length.
// False when the file is too short for what its header and tables claim.
bool readFile(const std::vector<uint8_t>& file, Planes* out);

uint32_t readBig32(const uint8_t* p);

// ---------------------------------------------------------------------------
// Kernel state

// No live block, no ledger error, no file left open.
::testing::AssertionResult kernelClean();
// Position in the in-memory kernel's log, to order callbacks among kernel calls.
size_t kernelCallsSoFar();

// ---------------------------------------------------------------------------
// Loading

struct SinkCall {
    uint64_t context;
    const FltBitmapDesc* bitmap;
    int32_t flags;
    int32_t rowIndex;
    int32_t rowCount;
    uint64_t userValue;
    std::vector<uint8_t> row;  // bitsPerPixel ÷ 8 × width bytes, as the description says
    size_t kernelCallsBefore;
};

// One load: the description and the request as the kernel would pass them,
// a sink that records every row and answers as scripted.
struct Load {
    static constexpr uint64_t CONTEXT = 0x1122334455667788u;
    static constexpr uint64_t USER_VALUE = 0x99AABBCCDDEEFF00u;

    std::u16string name;
    FltBitmapDesc bitmap{};
    FltBitmapDesc bitmapBefore{};  // the description as passed, for stray-write checks
    FltLoadRequest request{};
    std::map<size_t, FltStatus> sinkResults;  // by call number from 1; FLT_OK otherwise
    std::vector<SinkCall> rows;

    // The description asks for bitsPerPixel and, unless given, no particular size.
    Load(std::u16string fileName, int32_t bitsPerPixel, int32_t width = 0, int32_t height = 0);
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    void nullFileName() { request.fileName = nullptr; }
    // The description as it was passed: nothing written into it.
    bool descriptionUntouched() const;
    // Through fltLoad, or with the channel shuffles of a chosen tier.
    FltStatus run();
    FltStatus runWithTier(SgiShuffleTier tier);
};

// ---------------------------------------------------------------------------
// Saving

struct PrepareCall {
    const FltBitmapDesc* bitmap;
    uint64_t handle;
    int32_t outBitsPerPixel;
    int32_t workingValue;
    const uint8_t* rowBuffer;
    int32_t rowCount;
    uint64_t param1;
    uint64_t param2;
    uint64_t auxiliary;
    size_t kernelCallsBefore;
};

struct GetRowCall {
    const FltBitmapDesc* bitmap;
    uint64_t handle;
    const uint8_t* rowBuffer;
    int32_t rowIndex;
    int32_t rowCount;
    int32_t workingValue;
    uint64_t param1;
    uint64_t param2;
    uint64_t auxiliary;
    size_t kernelCallsBefore;
};

struct FinishCall {
    const FltBitmapDesc* bitmap;
    uint64_t handle;  // the values behind the pointers finish received
    int32_t workingValue;
    const uint8_t* rowBuffer;
    uint64_t auxiliary;
    bool pointersToSaveState;  // the same addresses that prepare received
    size_t kernelCallsBefore;
};

// One save: a bitmap whose rows are already in the output layout (so that the
// conversion is a copy), the request, and callbacks that record their calls
// and answer as scripted.
struct Save {
    static constexpr uint64_t PARAM1 = 0x0102030405060708u;
    static constexpr uint64_t PARAM2 = 0x1020304050607080u;
    static constexpr int32_t CONVERSION_VALUE = 77;
    // What prepare leaves in the conversion state on success.
    static constexpr uint64_t HANDLE = 0xABCD0001u;
    static constexpr int32_t WORKING_VALUE = 5150;
    static constexpr uint64_t AUXILIARY = 0xABCD0002u;

    std::u16string name;
    FltBitmapDesc bitmap{};
    FltSaveRequest request{};
    // Bitmap row j (in the bitmap's own row order) at j × width × B/8; empty
    // for pictures of more than 4 Mi pixels.
    std::vector<uint8_t> pixels;

    FltStatus prepareResult = FLT_OK;
    std::map<size_t, FltStatus> getRowResults;  // by call number from 1
    int32_t finishResult = FLT_OK;

    std::vector<PrepareCall> prepares;
    std::vector<GetRowCall> getRows;
    std::vector<FinishCall> finishes;

    // Pixels from makePlanes: seeded, with runs.
    Save(std::u16string fileName, int32_t width, int32_t height, int32_t outBitsPerPixel,
         int32_t format, int32_t orientation = FLT_ORIENT_BOTTOM_UP, uint32_t seed = 1);
    ~Save();
    Save(const Save&) = delete;
    Save& operator=(const Save&) = delete;

    // Through fltSave, or with the channel shuffles of a chosen tier.
    FltStatus run();
    FltStatus runWithTier(SgiShuffleTier tier);

    // The picture as the file must hold it: file row 0 at the bottom.
    Planes expectedPlanes() const;

    // Internal to the callbacks.
    std::vector<uint8_t> rowBuffer;
    uint64_t* handleAddress = nullptr;
    int32_t* workingValueAddress = nullptr;
    uint8_t** rowBufferAddress = nullptr;
    uint64_t* auxiliaryAddress = nullptr;
};

}  // namespace sgifiles
