// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "bench_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "kernel_services.h"
#include "written_extent.h"

namespace {

// A handle is an index into handles, and bytes points at the vector inside a files entry. std::map
// never moves its entries, so opening or adding other files leaves that pointer valid.
struct OpenFile {
    std::vector<uint8_t>* bytes = nullptr;  // null: the handle is free
    int64_t position = 0;
    // A truncating open, as the real kernel makes it: the old bytes stay
    // until the close, which cuts the file where the writes end.
    bool truncateAtClose = false;
    // Bytes from this size on were added by kernelWrite's resize, which zero-fills them, so the
    // close has stale data to clear only below it.
    size_t sizeAtOpen = 0;
    WrittenExtent written;
};

std::map<std::u16string, std::vector<uint8_t>> files;
std::vector<OpenFile> handles;
uint64_t liveBytes = 0;
uint64_t peak = 0;

// Each block carries its size in front, for the count of live bytes.
constexpr size_t PREFIX = 16;

// The pointer goes stale when kernelOpen grows handles, so look it up afresh in each call.
OpenFile* handleOf(FltFileHandle file) {
    if (file < 0 || static_cast<uint64_t>(file) >= handles.size()) return nullptr;
    OpenFile* f = &handles[static_cast<size_t>(file)];
    return f->bytes != nullptr ? f : nullptr;
}

}  // namespace

namespace benchkernel {

void setFile(const std::u16string& name, std::vector<uint8_t> bytes) { files[name] = std::move(bytes); }
// Throws std::out_of_range for a name that was never set or created.
const std::vector<uint8_t>& fileBytes(const std::u16string& name) { return files.at(name); }
uint64_t peakBytes() { return peak; }
// Restarts from what is still allocated, not from 0: with 300 bytes live, the next 100-byte block
// gives a peak of 400.
void resetPeak() { peak = liveBytes; }

}  // namespace benchkernel

void* kernelAllocate(int32_t count, uint64_t size, int32_t, const FltChar*) {
    // Dividing avoids overflow in count × size + PREFIX. A size of 0 skips the division and still
    // yields a non-null block.
    if (count < 1 || (size != 0 && static_cast<uint64_t>(count) > (SIZE_MAX - PREFIX) / size)) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes) + PREFIX));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    liveBytes += bytes;
    peak = std::max(peak, liveBytes);
    return block + PREFIX;
}

void kernelRelease(void* block, int32_t, const FltChar*) {
    if (block == nullptr) return;
    // Steps back to the size that kernelAllocate stored, so only its pointers may come here.
    uint8_t* start = static_cast<uint8_t*>(block) - PREFIX;
    uint64_t bytes = 0;
    std::memcpy(&bytes, start, sizeof bytes);
    liveBytes -= bytes;
    std::free(start);
}

FltFileHandle kernelOpen(const FltChar* fileName, int32_t accessFlags, int32_t) {
    if (fileName == nullptr) return FLT_NO_FILE;
    const std::u16string name(fileName);
    auto it = files.find(name);
    if (it == files.end()) {
        if ((accessFlags & KERNEL_OPEN_CREATE) == 0) return FLT_NO_FILE;
        it = files.emplace(name, std::vector<uint8_t>()).first;
    }
    size_t h = 0;
    while (h < handles.size() && handles[h].bytes != nullptr) ++h;
    if (h == handles.size()) handles.emplace_back();
    // Overwriting the whole slot drops the last user's position and write record.
    handles[h] = OpenFile{&it->second, 0, (accessFlags & KERNEL_OPEN_TRUNCATE) != 0, it->second.size(), {}};
    return static_cast<FltFileHandle>(h);
}

void kernelClose(FltFileHandle file) {
    OpenFile* f = handleOf(file);
    if (f == nullptr) return;
    if (f->truncateAtClose) {
        std::vector<uint8_t>& bytes = *f->bytes;
        const size_t old = std::min(f->sizeAtOpen, bytes.size());
        // Gaps the writes skipped still hold old bytes and must read as zeros. With 550 old bytes
        // and a gap from 512 to 600, only 512 to 549 are cleared.
        for (const auto& [from, to] : f->written.unwritten) {
            const auto a = static_cast<size_t>(from);
            const size_t b = std::min(static_cast<size_t>(to), old);
            if (a < b) std::memset(bytes.data() + a, 0, b - a);
        }
        // Shrinking a vector keeps its capacity, so the next save reuses the memory.
        bytes.resize(static_cast<size_t>(f->written.end));
    }
    f->bytes = nullptr;
}

int32_t kernelRead(FltFileHandle file, void* buffer, int32_t count) {
    OpenFile* f = handleOf(file);
    if (f == nullptr || count < 0) return -1;
    // Under a truncating open the file ends where the writes do, which hides the old bytes behind
    // them.
    const auto size = f->truncateAtClose ? f->written.end : static_cast<int64_t>(f->bytes->size());
    // With size 600 and position 512, a request for 512 bytes gets 88; a position past the end
    // gets 0, not an error.
    const int64_t n = std::clamp<int64_t>(size - f->position, 0, count);
    if (n > 0) std::memcpy(buffer, f->bytes->data() + f->position, static_cast<size_t>(n));
    if (f->truncateAtClose && n > 0) f->written.zeroUnwritten(f->position, static_cast<uint8_t*>(buffer), static_cast<size_t>(n));
    f->position += n;
    return static_cast<int32_t>(n);
}

int32_t kernelWrite(FltFileHandle file, const void* buffer, int32_t count) {
    OpenFile* f = handleOf(file);
    if (f == nullptr || count < 0) return -1;
    const auto end = static_cast<size_t>(f->position) + static_cast<size_t>(count);
    if (end > f->bytes->size()) f->bytes->resize(end);
    if (count > 0) std::memcpy(f->bytes->data() + f->position, buffer, static_cast<size_t>(count));
    // Needs the position from before the advance below.
    if (f->truncateAtClose) f->written.noteWrite(f->position, f->position + count);
    f->position += count;
    return count;
}

// A target past the end is accepted and changes no bytes; a later write there grows the file.
int64_t kernelSeek(FltFileHandle file, int64_t offset, int32_t origin) {
    OpenFile* f = handleOf(file);
    if (f == nullptr) return -1;
    const int64_t target = (origin == KERNEL_SEEK_CURRENT ? f->position : 0) + offset;
    if (target < 0) return -1;
    f->position = target;
    return target;
}

void kernelPrepare8BitBitmap(FltBitmapDesc*) {}

uint64_t kernelLoaderEntry(void*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
    return 0;
}
