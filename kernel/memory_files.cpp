// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Memory files (memory_files.h) and the handles that the kernel's open gives
// on them (memory_file_services.h).
//
// Files are found by number in a registry under one lock, taken only by
// opens, removals and the host's own calls. A handle is a slot in a fixed
// table, so the calls on it find it without a lock; its value carries bit 62,
// which neither a descriptor nor a Windows handle has. Calls on one handle are
// serialised by its lock, as on the kernel's other files; a file that can be
// written has a lock of its own, since several handles may share it.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "memory_file_services.h"
#include "memory_files.h"

namespace {

constexpr FltChar kNameMark = 0xD800;
constexpr char kNameWord[] = "memory-file-";

struct MemoryFile {
    bool writable = false;
    std::mutex lock;  // of a writable file: its bytes move as it grows
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint8_t* owned = nullptr;  // a writable file's block, from the C heap
    uint64_t reserved = 0;
    uint64_t capacity = 0;

    ~MemoryFile() { std::free(owned); }
};

struct MemoryHandle {
    std::mutex lock;
    std::shared_ptr<MemoryFile> file;
    uint64_t position = 0;
    bool writing = false;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<uint64_t, std::shared_ptr<MemoryFile>> files;
    uint64_t nextNumber = 1;
};

// Made on first use and never destroyed, so that a handle closed during the
// process's exit still finds it.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

constexpr int64_t kHandleMark = int64_t{1} << 62;
constexpr int kHandleSlots = 4096;
std::atomic<MemoryHandle*> gHandles[kHandleSlots];
std::atomic<unsigned> gSlotHint{0};

MemoryHandle* handleOf(FltFileHandle file) {
    if (!memoryFileHandle(file)) return nullptr;
    return gHandles[file & ~kHandleMark].load(std::memory_order_acquire);
}

std::shared_ptr<MemoryFile> fileNumbered(uint64_t number) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto found = r.files.find(number);
    return found == r.files.end() ? nullptr : found->second;
}

KernelMemoryFile enter(const std::shared_ptr<MemoryFile>& file) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const uint64_t number = r.nextNumber++;
    try {
        r.files.emplace(number, file);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return number;
}

// The number that a memory file's name carries; 0 for any other name.
uint64_t numberInName(const FltChar* name) {
    if (name == nullptr || name[0] != kNameMark) return 0;
    const FltChar* p = name + 1;
    for (const char* w = kNameWord; *w != 0; ++w, ++p) {
        if (*p != static_cast<FltChar>(*w)) return 0;
    }
    uint64_t number = 0;
    int digits = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        if (++digits > 19) return 0;
        number = number * 10 + static_cast<uint64_t>(*p - u'0');
    }
    return *p == 0 ? number : 0;
}

// Room for `end` bytes in a writable file, growing its block by half again
// at least (realloc moves a large block by remapping its pages, not by
// copying them); false past its capacity or without memory.
bool reserve(MemoryFile* f, uint64_t end) {
    if (end <= f->reserved) return true;
    if (end > f->capacity || end > SIZE_MAX) return false;
    constexpr uint64_t kLeastBlock = uint64_t{64} << 10;
    uint64_t grown = f->reserved + f->reserved / 2;
    if (grown < kLeastBlock) grown = kLeastBlock;
    if (grown < end) grown = end;
    if (grown > f->capacity) grown = f->capacity;
    void* moved = std::realloc(f->owned, static_cast<size_t>(grown));
    if (moved == nullptr) return false;
    f->owned = static_cast<uint8_t*>(moved);
    f->bytes = f->owned;
    f->reserved = grown;
    return true;
}

}  // namespace

KernelMemoryFile kernelMemoryFileForBytes(const void* bytes, uint64_t size) {
    if (bytes == nullptr && size != 0) return 0;
    auto file = std::shared_ptr<MemoryFile>(new (std::nothrow) MemoryFile());
    if (!file) return 0;
    file->bytes = static_cast<const uint8_t*>(bytes);
    file->size = size;
    return enter(file);
}

KernelMemoryFile kernelMemoryFileCreate(uint64_t capacity) {
    auto file = std::shared_ptr<MemoryFile>(new (std::nothrow) MemoryFile());
    if (!file) return 0;
    file->writable = true;
    file->capacity = capacity;
    return enter(file);
}

void kernelMemoryFileName(KernelMemoryFile file, FltChar* name) {
    FltChar* p = name;
    *p++ = kNameMark;
    for (const char* w = kNameWord; *w != 0; ++w) *p++ = static_cast<FltChar>(*w);
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + file % 10);
        file /= 10;
    } while (file != 0);
    while (n > 0) *p++ = static_cast<FltChar>(digits[--n]);
    *p = 0;
}

const uint8_t* kernelMemoryFileBytes(KernelMemoryFile file, uint64_t* size) {
    const std::shared_ptr<MemoryFile> f = fileNumbered(file);
    *size = 0;
    if (!f) return nullptr;
    std::unique_lock<std::mutex> hold(f->lock, std::defer_lock);
    if (f->writable) hold.lock();
    *size = f->size;
    return f->bytes;
}

void kernelMemoryFileRemove(KernelMemoryFile file) {
    std::shared_ptr<MemoryFile> gone;  // released after the lock
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto found = r.files.find(file);
    if (found == r.files.end()) return;
    gone = std::move(found->second);
    r.files.erase(found);
}

bool memoryFileNamed(const FltChar* name) {
    return name != nullptr && name[0] == kNameMark && !(name[1] >= 0xDC00 && name[1] <= 0xDFFF);
}

FltFileHandle memoryFileOpen(const FltChar* name, int32_t accessFlags) {
    const uint64_t number = numberInName(name);
    if (number == 0) return FLT_NO_FILE;
    std::shared_ptr<MemoryFile> file = fileNumbered(number);
    if (!file) return FLT_NO_FILE;
    const bool writing = (accessFlags & KERNEL_OPEN_READ_WRITE) != 0;
    if (writing && !file->writable) return FLT_NO_FILE;
    auto* handle = new (std::nothrow) MemoryHandle();
    if (handle == nullptr) return FLT_NO_FILE;
    handle->file = std::move(file);
    handle->writing = writing;
    // A free slot, searched from where the last search ended.
    const unsigned start = gSlotHint.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < kHandleSlots; ++i) {
        const unsigned slot = (start + static_cast<unsigned>(i)) % kHandleSlots;
        MemoryHandle* empty = nullptr;
        if (gHandles[slot].compare_exchange_strong(empty, handle, std::memory_order_acq_rel)) {
            if (writing && (accessFlags & KERNEL_OPEN_TRUNCATE) != 0) {
                std::lock_guard<std::mutex> hold(handle->file->lock);
                handle->file->size = 0;
            }
            return kHandleMark | static_cast<int64_t>(slot);
        }
    }
    delete handle;
    return FLT_NO_FILE;
}

bool memoryFileHandle(FltFileHandle file) {
    return (file & kHandleMark) != 0 && file >= 0 && (file & ~kHandleMark) < kHandleSlots;
}

void memoryFileClose(FltFileHandle file) {
    if (!memoryFileHandle(file)) return;
    delete gHandles[file & ~kHandleMark].exchange(nullptr, std::memory_order_acq_rel);
}

int32_t memoryFileRead(FltFileHandle file, void* buffer, int32_t count) {
    MemoryHandle* h = handleOf(file);
    if (h == nullptr || count < 0) return -1;
    if (count == 0 || buffer == nullptr) return 0;
    std::lock_guard<std::mutex> hold(h->lock);
    MemoryFile& f = *h->file;
    std::unique_lock<std::mutex> holdFile(f.lock, std::defer_lock);
    if (f.writable) holdFile.lock();
    if (h->position >= f.size) return 0;
    const uint64_t left = f.size - h->position;
    const uint64_t n = left < static_cast<uint64_t>(count) ? left : static_cast<uint64_t>(count);
    std::memcpy(buffer, f.bytes + h->position, static_cast<size_t>(n));
    h->position += n;
    return static_cast<int32_t>(n);
}

int32_t memoryFileWrite(FltFileHandle file, const void* buffer, int32_t count) {
    MemoryHandle* h = handleOf(file);
    if (h == nullptr || count < 0) return -1;
    if (count == 0) return 0;
    if (!h->writing || buffer == nullptr) return 0;
    std::lock_guard<std::mutex> hold(h->lock);
    MemoryFile& f = *h->file;
    std::lock_guard<std::mutex> holdFile(f.lock);
    const uint64_t end = h->position + static_cast<uint64_t>(count);
    if (end < h->position || !reserve(&f, end)) return 0;
    // What a seek past the end left between reads as zeros, as in a file.
    if (h->position > f.size) std::memset(f.owned + f.size, 0, static_cast<size_t>(h->position - f.size));
    std::memcpy(f.owned + h->position, buffer, static_cast<size_t>(count));
    if (end > f.size) f.size = end;
    h->position = end;
    return count;
}

int64_t memoryFileSeek(FltFileHandle file, int64_t offset, int32_t origin) {
    MemoryHandle* h = handleOf(file);
    if (h == nullptr) return -1;
    std::lock_guard<std::mutex> hold(h->lock);
    int64_t target = offset;
    if (origin == KERNEL_SEEK_CURRENT &&
        __builtin_add_overflow(static_cast<int64_t>(h->position), offset, &target)) {
        return -1;
    }
    if (target < 0) return -1;
    h->position = static_cast<uint64_t>(target);
    return target;
}
