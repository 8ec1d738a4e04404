// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "support/sgi_files.h"

#include <algorithm>
#include <cstring>

#include "flt_entry_points.h"
#include "memory_kernel.h"
#include "save_requests.h"
#include "support/sgi_header_bytes.h"

namespace sgifiles {
namespace {

// Builds and reads back SGI files as bytes, and drives fltLoad and fltSave with callbacks that
// record their arguments. makePlanes turns a seed into a picture; headerFor, encodeRow and
// rleFileFromRows turn planes into a file, and readFile reverses this for comparison. A Load's row
// sink finds its object through a thread-local pointer that is set for the run, while a Save
// registers its bitmap's address for its whole lifetime. Callbacks record first and then answer as
// scripted, and they note how many kernel calls came before them.
uint32_t nextRandom(uint64_t* state) {
    // splitmix64: the same sequence on every machine.
    uint64_t z = (*state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
}

using sgitest::putBig32;

// Writes the high byte first and uses the same width for counts and samples: 0x1234 becomes 12 34
// at two bytes, and only 34 at one.
void appendItem(std::vector<uint8_t>* out, uint32_t v, uint32_t bytesPerSample) {
    if (bytesPerSample == 2) out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
}

// All start offsets come first, then all lengths, four bytes each, after the 512-byte header. With
// 6 entries, index 2 has its start at byte 520 and its length at 512 + 24 + 8 = 544.
size_t tableEntryOffset(uint32_t entries, uint32_t index, bool length) {
    return 512 + (length ? size_t{entries} * 4 : 0) + size_t{index} * 4;
}

}  // namespace

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not shift
// into a sign bit. The bytes 00 00 02 30 give 560.
uint32_t readBig32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The picture depends only on the arguments. Any change to the number or order of the nextRandom
// calls changes the picture for every seed. Samples are filled as one sequence, so a run may cross
// from one row or channel into the next.
Planes makePlanes(uint32_t width, uint32_t height, uint32_t channels, uint32_t bytesPerSample,
                  uint32_t seed) {
    Planes p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.bytesPerSample = bytesPerSample;
    p.samples.resize(size_t{width} * height * channels);
    uint64_t state = seed;
    const uint32_t maxValue = bytesPerSample == 2 ? 0xFFFF : 0xFF;
    // Run lengths around the item limits of the format, and short ones.
    static const uint32_t runLengths[] = {1, 1, 2, 2, 3, 4, 126, 127, 128, 129, 254, 255};
    // Each pass writes at least one sample, so the loop ends; the min with left cuts the last
    // group at the end of the picture.
    for (size_t at = 0; at < p.samples.size();) {
        const uint32_t kind = nextRandom(&state) % 3;
        const size_t left = p.samples.size() - at;
        if (kind == 0) {  // noise
            const size_t n = std::min<size_t>(left, 1 + nextRandom(&state) % 40);
            for (size_t k = 0; k < n; ++k) p.samples[at++] = static_cast<uint16_t>(nextRandom(&state) % (maxValue + 1));
        } else {  // a run
            const uint32_t len = runLengths[nextRandom(&state) % std::size(runLengths)];
            const size_t n = std::min<size_t>(left, len);
            const auto v = static_cast<uint16_t>(nextRandom(&state) % (maxValue + 1));
            for (size_t k = 0; k < n; ++k) p.samples[at++] = v;
        }
    }
    return p;
}

// Scales 0..65535 to 0..255 with rounding to nearest, as 257 * 255 is 65535. A sample of 128 gives
// 256 / 257 = 0, 129 gives 1, and 65535 gives 255.
uint8_t delivered(uint16_t sample, uint32_t bytesPerSample) {
    return bytesPerSample == 2 ? static_cast<uint8_t>((uint32_t{sample} + 128) / 257)
                               : static_cast<uint8_t>(sample);
}

std::vector<uint8_t> expectedRow(const Planes& planes, uint32_t g) {
    std::vector<uint8_t> row(size_t{planes.width} * planes.channels);
    for (uint32_t x = 0; x < planes.width; ++x)
        for (uint32_t c = 0; c < planes.channels; ++c)
            row[size_t{x} * planes.channels + c] = delivered(planes.at(c, g, x), planes.bytesPerSample);
    return row;
}

// A single channel is written as dimension 2, more as 3. The sizes are cut to 16 bits, so a side
// above 65535 would not be described correctly.
HeaderFields headerFor(const Planes& planes, uint8_t storage) {
    HeaderFields f;
    f.storage = storage;
    f.bpc = static_cast<uint8_t>(planes.bytesPerSample);
    f.dimension = planes.channels == 1 ? 2 : 3;
    f.xsize = static_cast<uint16_t>(planes.width);
    f.ysize = static_cast<uint16_t>(planes.height);
    f.zsize = static_cast<uint16_t>(planes.channels);
    return f;
}

// Fields are taken as given, so a header with unusual values can be built. A bpc other than 2 gets
// the one-byte maximum of 255.
std::vector<uint8_t> header(const HeaderFields& f) {
    std::vector<uint8_t> h = sgitest::headerBytes({.magic = f.magic,
                                                   .storage = f.storage,
                                                   .bpc = f.bpc,
                                                   .dimension = f.dimension,
                                                   .xsize = f.xsize,
                                                   .ysize = f.ysize,
                                                   .zsize = f.zsize,
                                                   .colormap = f.colormap});
    putBig32(h, 16, f.bpc == 2 ? 0xFFFF : 0xFF);  // PIXMAX
    return h;
}

// Samples follow the header in plane order, one whole channel after another. A 4 x 3 picture with
// 3 channels of 2 bytes takes 512 + 72 = 584 bytes.
std::vector<uint8_t> uncompressedFile(const Planes& planes) {
    std::vector<uint8_t> file = header(headerFor(planes, 0));
    for (uint16_t s : planes.samples) appendItem(&file, s, planes.bytesPerSample);
    return file;
}

// Writes repeats as a count and one value, and other stretches as a count with 0x80 set and the
// values themselves. The one-byte samples 5 5 5 7 8 8 become 03 05 81 07 02 08 00.
std::vector<uint8_t> encodeRow(const uint16_t* s, uint32_t n, uint32_t bytesPerSample) {
    std::vector<uint8_t> out;
    uint32_t x = 0;
    while (x < n) {
        // A run stops at 127, the most that seven bits hold; 128 would set the bit that marks a
        // literal. Of 128 equal samples, the last one is therefore left for the next item.
        uint32_t run = 1;
        while (x + run < n && run < 127 && s[x + run] == s[x]) ++run;
        if (run >= 2) {
            appendItem(&out, run, bytesPerSample);
            appendItem(&out, s[x], bytesPerSample);
            x += run;
            continue;
        }
        // A literal up to the next pair of equal samples.
        uint32_t len = 1;
        while (x + len < n && len < 127 && !(x + len + 1 < n && s[x + len] == s[x + len + 1])) ++len;
        appendItem(&out, 0x80 | len, bytesPerSample);
        for (uint32_t k = 0; k < len; ++k) appendItem(&out, s[x + k], bytesPerSample);
        x += len;
    }
    // The zero count ends the row and has the item's width, so an empty row is one zero byte or
    // two.
    appendItem(&out, 0, bytesPerSample);
    return out;
}

std::vector<uint8_t> rleFileFromRows(const HeaderFields& fields,
                                     const std::vector<std::vector<uint8_t>>& rows) {
    const uint32_t entries = uint32_t{fields.zsize} * fields.ysize;
    std::vector<uint8_t> file = header(fields);
    // Space for both tables is reserved before any row is added, because each start offset is the
    // file size at that moment. With 6 entries, the first row starts at 512 + 48 = 560.
    file.resize(512 + size_t{entries} * 8, 0);
    // Entries without a row keep start and length 0, and rows beyond the entry count are ignored.
    for (uint32_t index = 0; index < entries && index < rows.size(); ++index) {
        setTableEntry(&file, entries, index, static_cast<uint32_t>(file.size()),
                      static_cast<uint32_t>(rows[index].size()));
        file.insert(file.end(), rows[index].begin(), rows[index].end());
    }
    return file;
}

// Rows are pushed channel by channel, so row r of channel c gets index c * height + r: at height
// 4, row 1 of channel 2 is entry 9.
std::vector<uint8_t> rleFile(const Planes& planes) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t c = 0; c < planes.channels; ++c)
        for (uint32_t r = 0; r < planes.height; ++r)
            rows.push_back(encodeRow(planes.samples.data() + (size_t{c} * planes.height + r) * planes.width,
                                     planes.width, planes.bytesPerSample));
    return rleFileFromRows(headerFor(planes, 1), rows);
}

// Changes only the two table values and moves no row data. The entry count must be the one the
// file was laid out with, because it decides where the length table begins.
void setTableEntry(std::vector<uint8_t>* file, uint32_t entries, uint32_t index, uint32_t start,
                   uint32_t length) {
    putBig32(*file, tableEntryOffset(entries, index, false), start);
    putBig32(*file, tableEntryOffset(entries, index, true), length);
}

uint32_t tableStart(const std::vector<uint8_t>& file, uint32_t entries, uint32_t index) {
    return readBig32(file.data() + tableEntryOffset(entries, index, false));
}

uint32_t tableLength(const std::vector<uint8_t>& file, uint32_t entries, uint32_t index) {
    return readBig32(file.data() + tableEntryOffset(entries, index, true));
}

// Decodes into a local picture and assigns *out only at the end, so a false return leaves *out as
// it was. The magic is not checked, and any bpc other than 2 is read as one byte per sample.
bool readFile(const std::vector<uint8_t>& file, Planes* out) {
    if (file.size() < 512) return false;
    const uint8_t* h = file.data();
    Planes p;
    p.bytesPerSample = h[3] == 2 ? 2 : 1;
    const uint32_t size = p.bytesPerSample;
    p.width = (uint32_t{h[6]} << 8) | h[7];
    p.height = (uint32_t{h[8]} << 8) | h[9];
    p.channels = (uint32_t{h[10]} << 8) | h[11];
    p.samples.assign(size_t{p.width} * p.height * p.channels, 0);
    // One sample, or one count, of the file's size at byte k.
    auto item = [&](size_t k) -> uint32_t {
        return size == 2 ? (uint32_t{file[k]} << 8) | file[k + 1] : file[k];
    };
    const uint32_t entries = p.channels * p.height;
    if (h[2] == 0) {
        // Only a file that is too short fails; extra bytes after the samples are accepted.
        if (file.size() < 512 + p.samples.size() * size) return false;
        for (size_t k = 0; k < p.samples.size(); ++k) p.samples[k] = static_cast<uint16_t>(item(512 + k * size));
    } else {
        // The tables must be complete before tableStart and tableLength read from them, as neither
        // checks the file size.
        if (file.size() < 512 + size_t{entries} * 8) return false;
        for (uint32_t index = 0; index < entries; ++index) {
            const size_t start = tableStart(file, entries, index);
            const size_t length = tableLength(file, entries, index);
            if (start + length > file.size()) return false;
            uint16_t* dst = p.samples.data() + size_t{index} * p.width;
            size_t pos = start;
            uint32_t x = 0;
            // The loop also ends when no whole count is left, so a row without a closing zero
            // passes if it is already full.
            while (pos + size <= start + length) {
                const uint32_t count = item(pos);
                pos += size;
                // The low seven bits are the count and 0x80 selects the kind: 0x83 copies three
                // samples, 0x03 repeats one sample three times. Both 0 and 0x80 end the row.
                const uint32_t m = count & 0x7F;
                if (m == 0) break;
                // Tested before any sample is written; otherwise a row that is too long would
                // spill into the next one.
                if (x + m > p.width) return false;
                if (count & 0x80) {
                    if (pos + m * size > start + length) return false;
                    for (uint32_t k = 0; k < m; ++k, pos += size) dst[x++] = static_cast<uint16_t>(item(pos));
                } else {
                    if (pos + size > start + length) return false;
                    for (uint32_t k = 0; k < m; ++k) dst[x++] = static_cast<uint16_t>(item(pos));
                    pos += size;
                }
            }
            // A row that ends early fails too, so missing samples cannot pass as the zeros that
            // the buffer was filled with.
            if (x != p.width) return false;
        }
    }
    *out = p;
    return true;
}

::testing::AssertionResult kernelClean() {
    // Collects all three kinds of leftover before it reports, so one failure message names every
    // live block, every ledger error and the open file count.
    const auto live = memkernel::liveBlocks();
    const auto& errors = memkernel::ledgerErrors();
    const int open = memkernel::openFileCount();
    if (live.empty() && errors.empty() && open == 0) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const auto& b : live) failure << "live block of " << b.bytes << " bytes from line " << b.line << "; ";
    for (const auto& e : errors) failure << e << "; ";
    if (open != 0) failure << open << " file(s) left open";
    return failure;
}

// Callbacks store this count, which places them among the kernel calls: a value of 5 means that
// five calls were logged before the callback ran.
size_t kernelCallsSoFar() { return memkernel::calls().size(); }

// ---------------------------------------------------------------------------
// Loading

namespace {

// The load in progress on this thread, so that the sink's context and user
// value stay free to be checked as plain values.
thread_local Load* currentLoad = nullptr;

FltStatus recordRow(uint64_t context, FltBitmapDesc* bitmap, const uint8_t* row, int32_t flags,
                    int32_t rowIndex, int32_t rowCount, uint64_t userValue) {
    Load* load = currentLoad;
    SinkCall call{context, bitmap, flags, rowIndex, rowCount, userValue, {}, kernelCallsSoFar()};
    // The length comes from the bitmap as it is at the time of the call. At 24 bits and width 5,
    // 15 bytes are recorded, without any padding.
    const size_t bytes = static_cast<size_t>(bitmap->bitsPerPixel / 8) * static_cast<size_t>(bitmap->width);
    call.row.assign(row, row + bytes);
    load->rows.push_back(std::move(call));
    const auto it = load->sinkResults.find(load->rows.size());
    return it == load->sinkResults.end() ? FLT_OK : it->second;
}

}  // namespace

Load::Load(std::u16string fileName, int32_t bitsPerPixel, int32_t width, int32_t height)
    : name(std::move(fileName)) {
    std::memset(static_cast<void*>(&bitmap), 0xA5, sizeof bitmap);
    bitmap.bitsPerPixel = bitsPerPixel;
    bitmap.width = width;
    bitmap.height = height;
    // Taken after the three values are set, or descriptionUntouched would count the constructor's
    // own writes as changes.
    bitmapBefore = bitmap;
    std::memset(static_cast<void*>(&request), 0x5A, sizeof request);
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.rowSink = recordRow;
    request.sinkUserValue = USER_VALUE;
    request.sinkContext = CONTEXT;
}

// Covers the fields that the constructor left at 0xA5 as well, so a write to any of them shows,
// unless it stores the same bytes.
bool Load::descriptionUntouched() const { return std::memcmp(&bitmap, &bitmapBefore, sizeof bitmap) == 0; }

FltStatus Load::run() {
    return runAsCurrent(&currentLoad, this, [&] { return fltLoad(&request); });
}

FltStatus Load::runWithTier(SgiShuffleTier tier) {
    return runAsCurrent(&currentLoad, this, [&] { return sgiLoadWithTier(&request, tier); });
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// The callbacks reach their Save through the bitmap, the one argument all
// three receive.
thread_local std::map<const FltBitmapDesc*, Save*> savesByBitmap;

// Throws std::out_of_range for a bitmap that is not registered. The map is per thread, so
// callbacks must run on the thread that constructed the Save.
Save* saveOf(const FltBitmapDesc* bitmap) { return savesByBitmap.at(bitmap); }

FltStatus recordPrepare(FltBitmapDesc* bitmap, uint64_t* handle, int32_t outBitsPerPixel,
                        int32_t* workingValue, uint8_t** rowBuffer, int32_t rowCount,
                        uint64_t param1, uint64_t param2, uint64_t* auxiliary) {
    Save* save = saveOf(bitmap);
    // The incoming values are recorded before the outputs below overwrite them, and the addresses
    // are kept for the comparison in recordFinish.
    save->prepares.push_back(PrepareCall{bitmap, *handle, outBitsPerPixel, *workingValue, *rowBuffer,
                                         rowCount, param1, param2, *auxiliary, kernelCallsSoFar()});
    save->handleAddress = handle;
    save->workingValueAddress = workingValue;
    save->rowBufferAddress = rowBuffer;
    save->auxiliaryAddress = auxiliary;
    // A scripted failure leaves all four outputs as the caller passed them, though the call itself
    // is already recorded.
    if (save->prepareResult != FLT_OK) return save->prepareResult;
    const size_t rowBytes =
        static_cast<size_t>(bitmap->width) * static_cast<size_t>(outBitsPerPixel / 8);
    // At least one byte is allocated, so that a zero-width row still gets a real pointer. The 0xEE
    // bytes remain visible wherever getRow copies nothing.
    save->rowBuffer.assign(std::max<size_t>(rowBytes, 1), 0xEE);
    *handle = Save::HANDLE;
    *workingValue = Save::WORKING_VALUE;
    *rowBuffer = save->rowBuffer.data();
    *auxiliary = Save::AUXILIARY;
    return FLT_OK;
}

FltStatus recordGetRow(FltBitmapDesc* bitmap, uint64_t handle, uint8_t* rowBuffer, int32_t rowIndex,
                       int32_t rowCount, int32_t workingValue, uint64_t param1, uint64_t param2,
                       uint64_t auxiliary) {
    Save* save = saveOf(bitmap);
    save->getRows.push_back(GetRowCall{bitmap, handle, rowBuffer, rowIndex, rowCount, workingValue,
                                       param1, param2, auxiliary, kernelCallsSoFar()});
    const auto it = save->getRowResults.find(save->getRows.size());
    // A scripted answer returns before the copy, so the row buffer keeps its previous contents.
    if (it != save->getRowResults.end()) return it->second;
    // The buffer size set by recordPrepare is also the stride through the pixels: with 15 bytes
    // per row, row 2 is copied from byte 30.
    const size_t rowBytes = save->rowBuffer.size();
    if (rowIndex >= 0 && rowIndex < bitmap->height && !save->pixels.empty()) {
        std::copy_n(save->pixels.begin() + static_cast<ptrdiff_t>(rowBytes * static_cast<size_t>(rowIndex)),
                    rowBytes, rowBuffer);
    }
    return FLT_OK;
}

int32_t recordFinish(FltBitmapDesc* bitmap, uint64_t* handle, int32_t* workingValue,
                     uint8_t** rowBuffer, uint64_t* auxiliary) {
    Save* save = saveOf(bitmap);
    // True only if finish receives the same four addresses as prepare did; equal values at other
    // addresses do not count.
    const bool same = handle == save->handleAddress && workingValue == save->workingValueAddress &&
                      rowBuffer == save->rowBufferAddress && auxiliary == save->auxiliaryAddress;
    save->finishes.push_back(
        FinishCall{bitmap, *handle, *workingValue, *rowBuffer, *auxiliary, same, kernelCallsSoFar()});
    return save->finishResult;
}

}  // namespace

Save::Save(std::u16string fileName, int32_t width, int32_t height, int32_t outBitsPerPixel,
           int32_t format, int32_t orientation, uint32_t seed)
    : name(std::move(fileName)) {
    std::memset(static_cast<void*>(&bitmap), 0xA5, sizeof bitmap);
    bitmap.width = width;
    bitmap.height = height;
    bitmap.orientation = orientation;
    request = saveRequest(name.c_str(), &bitmap, outBitsPerPixel, format,
                          {CONVERSION_VALUE, PARAM1, PARAM2, recordPrepare, recordGetRow, recordFinish});
    const int32_t z = outBitsPerPixel / 8;
    // Pictures too large to hold are left without pixels: getRow then leaves
    // the row buffer as it is.
    const bool small = width > 0 && height > 0 && int64_t{width} * height <= (int64_t{1} << 22);
    // The bits per pixel divided by 8 give the channel count, so 24 gives 3. Other counts than 1
    // to 4 still produce a request, but no pixels.
    if (small && z >= 1 && z <= 4) {
        // Interleave seeded planes into rows; the planes' row order is the bitmap's.
        const Planes p = makePlanes(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                    static_cast<uint32_t>(z), 1, seed);
        const auto W = static_cast<uint32_t>(width);
        const auto Z = static_cast<uint32_t>(z);
        pixels.resize(p.samples.size());
        for (uint32_t j = 0; j < p.height; ++j)
            for (uint32_t x = 0; x < W; ++x)
                for (uint32_t c = 0; c < Z; ++c)
                    pixels[(size_t{j} * W + x) * Z + c] = static_cast<uint8_t>(p.at(c, j, x));
    }
    // The key is the address of a member, so the Save must stay where it was constructed until its
    // destructor removes the entry.
    savesByBitmap[&bitmap] = this;
}

// Must run on the constructing thread, whose map holds the entry; a remaining entry would point to
// a dead Save.
Save::~Save() { savesByBitmap.erase(&bitmap); }

// Needs no current-object pointer, since the callbacks look up their Save by bitmap.
FltStatus Save::run() { return fltSave(&request); }

FltStatus Save::runWithTier(SgiShuffleTier tier) { return sgiSaveWithTier(&request, tier); }

Planes Save::expectedPlanes() const {
    Planes p;
    p.width = static_cast<uint32_t>(bitmap.width);
    p.height = static_cast<uint32_t>(bitmap.height);
    p.channels = static_cast<uint32_t>(request.outBitsPerPixel / 8);
    p.samples.resize(pixels.size());
    const bool bottomUp = bitmap.orientation == FLT_ORIENT_BOTTOM_UP;
    for (uint32_t j = 0; j < p.height; ++j) {
        // Undoes the bitmap's row order. At height 3, row 0 of a bitmap that is not bottom-up
        // becomes plane row 2, while a bottom-up one keeps its numbering.
        const uint32_t r = bottomUp ? j : p.height - 1 - j;
        for (uint32_t x = 0; x < p.width; ++x)
            for (uint32_t c = 0; c < p.channels; ++c)
                p.at(c, r, x) = pixels[(size_t{j} * p.width + x) * p.channels + c];
    }
    return p;
}

}  // namespace sgifiles
