// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The kernel's file services over the system's files (native_file.h: POSIX
// descriptors or Windows handles). A handle is the system's, widened to 64
// bits; FLT_NO_FILE (-1) reports a failed open.
//
// A filter moves a row at a time: one seek and one read per channel row on
// load, a position query and a write (or a seek and a write) per row on save.
// Two system calls per row of a few kilobytes cost more than the bytes, so a
// regular file opened here carries a state of its own, found by its number:
//
//  - the position is kept here and the file is used only with reads and
//    writes at offsets, so a seek is an assignment and a position query a load;
//  - a file opened for reading is served from a few aligned read-ahead windows
//    (the planes of an uncompressed file are read as interleaved streams, in
//    either direction), each filled with one read. Windows are copies, not a
//    mapping, so a file that shrinks under a reader never makes it fault;
//  - a truncating open for writing keeps the file's pages and cuts the file
//    at the close instead (written_extent.h): the file's bytes, through the
//    handle and after it, are those a truncating open gives, and a save over
//    an existing file writes into the pages it has instead of new ones;
//  - writes are gathered (write_gathering.h) into one buffer of 1 MiB while
//    they continue one span upward or downward: the rows of a run-length
//    save appended one after another, and the rows of an uncompressed save
//    at their places, bottom row first or top row first. The span is passed
//    on in one write when a write does not continue it or finds no room,
//    before the handle reads, and at close; a write that lies past what the
//    file is known to hold is never gathered but made at once, so that what
//    the system refuses there is refused at that call.
//
// A gathered write reports success before its bytes reach the file. When
// passing them on fails, the call that passes them on fails (a write answers
// 0, a read 0) and so does every later write on the handle, so the caller
// learns of it at its next write. Close has no result: a failure there
// (passing gathered bytes on, or the system's close of a handle that wrote)
// is counted for the thread that closed (hostFileWritesLostAtClose), for the
// host to turn into the failure of the operation that wrote.
//
// What a caller sees is what the plain calls give: a read at or past the end
// is short, a seek before the start fails with -1 and leaves the position, a
// seek past the end succeeds and a write there extends the file. A seek past
// what the file is known to hold is checked by the system, which may refuse
// it. Two differences remain: a window holds what the file held when it was
// filled, so bytes that another writer changes later under a reader's window
// are seen only when the window is filled again; and gathered bytes are in
// the file, for other readers, only once they are passed on.
//
// Names of memory files (memory_files.h) and the handles opened on them go to
// memory_files.cpp before anything here. Handles of other files (pipes,
// devices) and handles that were not opened here go straight to the system's
// calls. A handle opened here must be
// closed here: its state would otherwise outlive the system's handle.
//
// Calls on different handles are independent; calls on one handle are
// serialised by its lock, as the system serialises them on one file.
// Closing a handle ends its state: no other call on it may still be running
// or start afterwards, as with a system handle whose number may be reused.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "file_services.h"
#include "kernel_services.h"
#include "memory_file_services.h"
#include "native_file.h"
#include "write_gathering.h"
#include "written_extent.h"

namespace {

// ---------------------------------------------------------------------------
// The state of a regular file opened here.

// Four windows: one per channel plane of an RGBA file read row by row. Each
// fits a few hundred rows and the four stay in a core's second-level cache.
constexpr size_t kWindowBytes = size_t{256} << 10;
constexpr int kWindowCount = 4;

struct ReadWindow {
    int64_t start = -1;  // -1: empty
    size_t length = 0;   // bytes that the fill found; short at the end of the file
    uint64_t lastUse = 0;
    uint8_t* bytes = nullptr;
};

struct OpenFile {
    std::mutex lock;
    NativeFile file = NATIVE_NO_FILE;
    bool writable = false;
    int64_t position = 0;
    // No fewer bytes than this are in the file, counting those gathered and
    // not yet passed on, so a seek up to here needs no check by the system.
    int64_t knownSize = 0;

    std::unique_ptr<uint8_t[]> windowMemory;  // kWindowCount windows, on first read
    ReadWindow windows[kWindowCount];
    uint64_t useClock = 0;

    // Bytes written and not yet passed on.
    WriteGathering gathered;
    // A truncating open: what was written, for the truncation at the close.
    bool truncateAtClose = false;
    int64_t sizeAtOpen = 0;
    WrittenExtent written;
    bool writeFailed = false;
    bool wrote = false;  // a write was made through this handle
};

// States are found in a table of slots indexed by the file's slot number (its
// descriptor, on POSIX), in chunks made on first use and kept for the life of
// the process. Files numbered beyond it work without a state.
constexpr int kSlotsPerChunk = 1024;
constexpr int kChunkCount = 64;

struct SlotChunk {
    std::atomic<OpenFile*> slots[kSlotsPerChunk];
};

std::atomic<SlotChunk*> gChunks[kChunkCount];

std::atomic<OpenFile*>* slotOf(NativeFile file, bool make) {
    const int64_t number = nativeSlotNumber(file);
    if (number < 0 || number >= kSlotsPerChunk * kChunkCount) return nullptr;
    std::atomic<SlotChunk*>& chunkRef = gChunks[number / kSlotsPerChunk];
    SlotChunk* chunk = chunkRef.load(std::memory_order_acquire);
    if (chunk == nullptr) {
        if (!make) return nullptr;
        auto* fresh = new (std::nothrow) SlotChunk();
        if (fresh == nullptr) return nullptr;  // the file works without a state
        for (auto& s : fresh->slots) s.store(nullptr, std::memory_order_relaxed);
        if (chunkRef.compare_exchange_strong(chunk, fresh, std::memory_order_acq_rel)) {
            chunk = fresh;
        } else {
            delete fresh;  // another thread made it first; chunk now holds it
        }
    }
    return &chunk->slots[number % kSlotsPerChunk];
}

OpenFile* stateOf(FltFileHandle file) {
    std::atomic<OpenFile*>* slot = slotOf(file, false);
    return slot == nullptr ? nullptr : slot->load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------
// Writing

// Closes on this thread whose writes did not all reach the file.
thread_local uint64_t tWritesLostAtClose = 0;

// Passes the gathered span on; false when it, or earlier bytes, did not all
// reach the file. A write fails on either; a read only on the bytes it
// passes on itself.
bool passOnGathered(OpenFile* f) {
    WriteGathering& g = f->gathered;
    if (g.empty()) return !f->writeFailed;
    const size_t put = nativeWriteAt(f->file, g.bytes(), g.length(), g.start);
    if (put != g.length()) {
        f->writeFailed = true;
        // What the file holds is no longer what was gathered; the system knows.
        f->knownSize = std::max<int64_t>(nativeSize(f->file), 0);
        if (f->truncateAtClose) f->knownSize = std::min(f->knownSize, f->written.end);
    }
    g.clear();
    return !f->writeFailed;
}

int32_t writeAt(OpenFile* f, const uint8_t* p, int32_t count) {
    if (f->writeFailed) return 0;
    f->wrote = true;
    const auto n = static_cast<size_t>(count);
    // Gathered where the file is known to reach (a write there, or one that
    // extends the file from its end, the system takes) and where the write
    // continues the span; anything else goes out at once. What the system
    // would refuse (a handle opened for reading, a null buffer, an end past
    // the largest offset) is passed straight to it, and so is everything
    // when there is no memory to gather in.
    int64_t end = 0;
    const bool gatherable = f->writable && p != nullptr && f->position <= f->knownSize &&
                            !__builtin_add_overflow(f->position, int64_t{count}, &end);
    if (gatherable) {
        bool taken = gatherWrite(&f->gathered, f->position, p, n);
        if (!taken && !f->gathered.empty()) {
            if (!passOnGathered(f)) return 0;
            taken = gatherWrite(&f->gathered, f->position, p, n);
        }
        if (taken) {
            if (f->truncateAtClose) f->written.noteWrite(f->position, end);
            f->position = end;
            f->knownSize = std::max(f->knownSize, end);
            return count;
        }
    }
    if (!passOnGathered(f)) return 0;
    const size_t put = nativeWriteAt(f->file, p, static_cast<size_t>(count), f->position);
    if (f->truncateAtClose) f->written.noteWrite(f->position, f->position + static_cast<int64_t>(put));
    f->position += static_cast<int64_t>(put);
    // A refused write past the end leaves the file as it was: the position
    // it stopped at is not known to be in the file, and gathering there
    // would report bytes the system will not take.
    if (put > 0) f->knownSize = std::max(f->knownSize, f->position);
    return static_cast<int32_t>(put);
}

// The truncation a truncating open asked for, at the close: the old bytes
// that no write reached are cleared, and the file is cut where the writes
// end. False when the system refused either.
bool truncateAsOpened(OpenFile* f) {
    bool ok = true;
    for (const auto& [from, to] : f->written.unwritten) {
        // Past the old end the file reads as zeros already.
        const int64_t until = std::min(to, f->sizeAtOpen);
        if (from < until) ok = nativeClear(f->file, from, until - from) && ok;
    }
    const int64_t size = nativeSize(f->file);
    if (size < 0) return false;
    if (size > f->written.end) ok = nativeResize(f->file, f->written.end) && ok;
    return ok;
}

// ---------------------------------------------------------------------------
// Reading

ReadWindow* windowHolding(OpenFile* f, int64_t at) {
    for (auto& w : f->windows) {
        if (w.start >= 0 && at >= w.start && at < w.start + static_cast<int64_t>(w.length)) return &w;
    }
    return nullptr;
}

// The window for the aligned stretch around at, filled anew: the one that
// already covers that stretch (it ended short), else the least recently used.
// Null when there is no memory for the windows.
ReadWindow* fillWindow(OpenFile* f, int64_t at) {
    if (!f->windowMemory) {
        f->windowMemory.reset(new (std::nothrow) uint8_t[kWindowBytes * kWindowCount]);
        if (!f->windowMemory) return nullptr;
        for (int i = 0; i < kWindowCount; ++i) f->windows[i].bytes = f->windowMemory.get() + kWindowBytes * static_cast<size_t>(i);
    }
    const int64_t start = at - at % static_cast<int64_t>(kWindowBytes);
    ReadWindow* victim = &f->windows[0];
    for (auto& w : f->windows) {
        if (w.start == start) {
            victim = &w;
            break;
        }
        if (w.lastUse < victim->lastUse) victim = &w;
    }
    victim->start = start;
    // The system refuses a read whose end lies past the largest offset; the
    // last window below it ends there.
    const size_t span = std::min(kWindowBytes, static_cast<size_t>(INT64_MAX - start));
    victim->length = nativeReadAt(f->file, victim->bytes, span, start);
    return victim;
}

int32_t readAt(OpenFile* f, uint8_t* p, int32_t count) {
    if (f->writable) {
        // What this handle wrote must be read back; a writer reads rarely.
        if (!f->gathered.empty() && !passOnGathered(f)) return 0;
        auto want = static_cast<size_t>(count);
        // Past what was written, a file opened truncating has ended.
        if (f->truncateAtClose) {
            want = f->position >= f->written.end
                       ? 0
                       : static_cast<size_t>(std::min<int64_t>(count, f->written.end - f->position));
        }
        const size_t got = nativeReadAt(f->file, p, want, f->position);
        if (f->truncateAtClose) f->written.zeroUnwritten(f->position, p, got);
        f->position += static_cast<int64_t>(got);
        return static_cast<int32_t>(got);
    }
    size_t done = 0;
    const auto n = static_cast<size_t>(count);
    while (done < n) {
        ReadWindow* w = windowHolding(f, f->position);
        if (w == nullptr) {
            // A large read gains nothing from a window.
            w = n - done >= kWindowBytes ? nullptr : fillWindow(f, f->position);
            if (w == nullptr) {
                const size_t got = nativeReadAt(f->file, p + done, n - done, f->position);
                f->position += static_cast<int64_t>(got);
                done += got;
                break;
            }
            if (f->position >= w->start + static_cast<int64_t>(w->length)) break;  // end of file
        }
        w->lastUse = ++f->useClock;
        const auto offset = static_cast<size_t>(f->position - w->start);
        const size_t take = std::min(n - done, w->length - offset);
        std::memcpy(p + done, w->bytes + offset, take);
        done += take;
        f->position += static_cast<int64_t>(take);
    }
    f->knownSize = std::max(f->knownSize, f->position);
    return static_cast<int32_t>(done);
}

}  // namespace

FltFileHandle kernelOpen(const FltChar* fileName, int32_t accessFlags, int32_t permissionFlags) {
    if (fileName == nullptr) return FLT_NO_FILE;
    if (memoryFileNamed(fileName)) return memoryFileOpen(fileName, accessFlags);
    // A truncating open for writing keeps the file as it is until the close.
    const bool truncating =
        (accessFlags & KERNEL_OPEN_TRUNCATE) != 0 && (accessFlags & KERNEL_OPEN_READ_WRITE) != 0;
    const int32_t access = truncating ? accessFlags & ~KERNEL_OPEN_TRUNCATE : accessFlags;
    const NativeOpened opened = nativeOpen(fileName, access, permissionFlags);
    if (opened.file == NATIVE_NO_FILE) return FLT_NO_FILE;
    std::atomic<OpenFile*>* slot = opened.regular ? slotOf(opened.file, true) : nullptr;
    OpenFile* f = nullptr;
    if (slot != nullptr) {
        // Without memory for a state the file works through the plain calls.
        f = new (std::nothrow) OpenFile();
        if (f != nullptr) {
            f->file = opened.file;
            f->writable = (accessFlags & KERNEL_OPEN_READ_WRITE) != 0;
            f->truncateAtClose = truncating;
            f->sizeAtOpen = opened.size;
            f->knownSize = truncating ? 0 : opened.size;
        }
        // A state left by a file that was closed elsewhere is stale.
        delete slot->exchange(f, std::memory_order_acq_rel);
    }
    // With no state to keep the truncation for, it is made now.
    if (truncating && opened.regular && f == nullptr && !nativeResize(opened.file, 0)) {
        nativeClose(opened.file);
        return FLT_NO_FILE;
    }
    return FltFileHandle{opened.file};
}

void kernelClose(FltFileHandle file) {
    if (file < 0) return;
    if (memoryFileHandle(file)) return memoryFileClose(file);
    bool wrote = false;
    std::atomic<OpenFile*>* slot = slotOf(file, false);
    // Taken out before the file is closed: once closed, its number may be
    // handed to another open at once.
    OpenFile* f = slot == nullptr ? nullptr : slot->exchange(nullptr, std::memory_order_acq_rel);
    if (f != nullptr) {
        std::unique_lock<std::mutex> hold(f->lock);
        wrote = f->wrote;
        bool kept = f->gathered.empty() || passOnGathered(f);
        if (f->truncateAtClose) kept = truncateAsOpened(f) && kept;
        if (!kept) ++tWritesLostAtClose;
    }
    delete f;
    // Some file systems report a failed write only when the file is closed.
    if (!nativeClose(file) && wrote) ++tWritesLostAtClose;
}

int32_t kernelRead(FltFileHandle file, void* buffer, int32_t count) {
    if (count < 0) return -1;
    if (memoryFileHandle(file)) return memoryFileRead(file, buffer, count);
    OpenFile* f = stateOf(file);
    if (f == nullptr) return nativeRead(file, static_cast<uint8_t*>(buffer), count);
    // The system refuses a null buffer; so does this.
    if (count == 0 || buffer == nullptr) return 0;
    std::lock_guard<std::mutex> hold(f->lock);
    return readAt(f, static_cast<uint8_t*>(buffer), count);
}

int32_t kernelWrite(FltFileHandle file, const void* buffer, int32_t count) {
    if (count < 0) return -1;
    if (memoryFileHandle(file)) return memoryFileWrite(file, buffer, count);
    OpenFile* f = stateOf(file);
    if (f == nullptr) return nativeWrite(file, static_cast<const uint8_t*>(buffer), count);
    if (count == 0) return 0;
    // A null buffer or a handle opened for reading: the system refuses it.
    std::lock_guard<std::mutex> hold(f->lock);
    return writeAt(f, static_cast<const uint8_t*>(buffer), count);
}

int64_t kernelSeek(FltFileHandle file, int64_t offset, int32_t origin) {
    if (memoryFileHandle(file)) return memoryFileSeek(file, offset, origin);
    OpenFile* f = stateOf(file);
    if (f == nullptr) return nativeSeek(file, offset, origin);
    std::lock_guard<std::mutex> hold(f->lock);
    int64_t target = offset;
    if (origin == KERNEL_SEEK_CURRENT && __builtin_add_overflow(f->position, offset, &target)) return -1;
    if (target < 0) return -1;
    // Past what the file is known to hold, the system decides what it allows.
    if (target > f->knownSize && nativeSeek(f->file, target, KERNEL_SEEK_START) < 0) return -1;
    f->position = target;
    return target;
}

uint64_t hostFileWritesLostAtClose() { return tWritesLostAtClose; }
