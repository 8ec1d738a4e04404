// The kernel's file services over POSIX descriptors. A handle is the
// descriptor widened to 64 bits; FLT_NO_FILE (-1) reports a failed open.
//
// A filter moves a row at a time: one seek and one read per channel row on
// load, a position query and a write (or a seek and a write) per row on save.
// Two system calls per row of a few kilobytes cost more than the bytes, so a
// regular file opened here carries a state of its own, found by descriptor:
//
//  - the position is kept here and the descriptor is used only with pread and
//    pwrite, so a seek is an assignment and a position query a load;
//  - a file opened for reading is served from a few aligned read-ahead windows
//    (the planes of an uncompressed file are read as interleaved streams, in
//    either direction), each filled with one pread. Windows are copies, not a
//    mapping, so a file that shrinks under a reader never makes it fault;
//  - a truncating open for writing keeps the file's pages and cuts the file
//    at the close instead (written_extent.h): the file's bytes, through the
//    handle and after it, are those a truncating open gives, and a save over
//    an existing file writes into the pages it has instead of new ones;
//  - writes are gathered (write_gathering.h) into one buffer of 1 MiB while
//    they continue one span upward or downward: the rows of a run-length
//    save appended one after another, and the rows of an uncompressed save
//    at their places, bottom row first or top row first. The span is passed
//    on in one pwrite when a write does not continue it or finds no room,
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
// Handles of other files (pipes, devices) and descriptors that were not
// opened here go straight to the system calls. A handle opened here must be
// closed here: its state would otherwise outlive the descriptor.
//
// Calls on different handles are independent; calls on one handle are
// serialised by its lock, as the system serialises them on one descriptor.
// Closing a handle ends its state: no other call on it may still be running
// or start afterwards, as with a descriptor whose number may be reused.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "file_names.h"
#include "file_services.h"
#include "kernel_services.h"
#include "write_gathering.h"
#include "written_extent.h"

namespace {

int openFlags(int32_t access) {
    int flags = O_CLOEXEC;
    flags |= (access & KERNEL_OPEN_READ_WRITE) ? O_RDWR : O_RDONLY;
    if (access & KERNEL_OPEN_CREATE) flags |= O_CREAT;
    if (access & KERNEL_OPEN_TRUNCATE) flags |= O_TRUNC;
    return flags;
}

mode_t openMode(int32_t permission) {
    mode_t mode = 0;
    if (permission & KERNEL_PERMIT_READ) mode |= S_IRUSR | S_IRGRP | S_IROTH;
    if (permission & KERNEL_PERMIT_WRITE) mode |= S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    return mode;
}

int descriptor(FltFileHandle file) { return static_cast<int>(file); }

// ---------------------------------------------------------------------------
// Plain system calls, for handles without a state and for what a state passes
// on. Each moves as much as it can and stops at the end of the file or at an
// error, as one read or write of the whole count would.

int32_t readFully(int fd, uint8_t* p, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, p + done, static_cast<size_t>(count - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

int32_t writeFully(int fd, const uint8_t* p, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, p + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<int32_t>(put);
    }
    return done;
}

size_t preadFully(int fd, uint8_t* p, size_t count, int64_t at) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, p + done, count - done, static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t pwriteFully(int fd, const uint8_t* p, size_t count, int64_t at) {
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(fd, p + done, count - done, static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    return done;
}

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
    int fd = -1;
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

// Descriptors are small numbers, so states are found in a table of slots
// indexed by descriptor, in chunks made on first use and kept for the life of
// the process. Descriptors beyond it work without a state.
constexpr int kSlotsPerChunk = 1024;
constexpr int kChunkCount = 64;

struct SlotChunk {
    std::atomic<OpenFile*> slots[kSlotsPerChunk];
};

std::atomic<SlotChunk*> gChunks[kChunkCount];

std::atomic<OpenFile*>* slotOf(int fd, bool make) {
    if (fd < 0 || fd >= kSlotsPerChunk * kChunkCount) return nullptr;
    std::atomic<SlotChunk*>& chunkRef = gChunks[fd / kSlotsPerChunk];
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
    return &chunk->slots[fd % kSlotsPerChunk];
}

OpenFile* stateOf(FltFileHandle file) {
    if (file < 0 || file > INT32_MAX) return nullptr;
    std::atomic<OpenFile*>* slot = slotOf(descriptor(file), false);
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
    const size_t put = pwriteFully(f->fd, g.bytes(), g.length(), g.start);
    if (put != g.length()) {
        f->writeFailed = true;
        // What the file holds is no longer what was gathered; the system knows.
        struct stat st {};
        f->knownSize = ::fstat(f->fd, &st) == 0 ? st.st_size : 0;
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
    // would refuse (a handle opened for reading, a null buffer) is passed
    // straight to it, and so is everything when there is no memory to
    // gather in.
    // An end past any offset is the system's to refuse.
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
    const size_t put = pwriteFully(f->fd, p, static_cast<size_t>(count), f->position);
    if (f->truncateAtClose) f->written.noteWrite(f->position, f->position + static_cast<int64_t>(put));
    f->position += static_cast<int64_t>(put);
    // A refused write past the end leaves the file as it was: the position
    // it stopped at is not known to be in the file, and gathering there
    // would report bytes the system will not take.
    if (put > 0) f->knownSize = std::max(f->knownSize, f->position);
    return static_cast<int32_t>(put);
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
    // No read may end past the largest offset, which the system refuses whole.
    const auto room = static_cast<uint64_t>(INT64_MAX - start);
    victim->length = preadFully(f->fd, victim->bytes, static_cast<size_t>(std::min<uint64_t>(kWindowBytes, room)), start);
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
        const size_t got = preadFully(f->fd, p, want, f->position);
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
                const size_t got = preadFully(f->fd, p + done, n - done, f->position);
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

// Zeros over [from, to): a hole where the system makes one, else written.
bool clearStretch(int fd, int64_t from, int64_t to) {
#ifdef FALLOC_FL_PUNCH_HOLE
    if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(to - from)) == 0) {
        return true;
    }
#endif
    static const uint8_t zeros[64 << 10] = {};
    for (int64_t at = from; at < to;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(to - at, int64_t{sizeof zeros}));
        if (pwriteFully(fd, zeros, n, at) != n) return false;
        at += static_cast<int64_t>(n);
    }
    return true;
}

// The truncation a truncating open asked for, at the close: the old bytes
// that no write reached are cleared, and the file is cut where the writes
// end. False when the system refused either.
bool truncateAsOpened(OpenFile* f) {
    bool ok = true;
    for (const auto& [from, to] : f->written.unwritten) {
        // Past the old end the file reads as zeros already.
        const int64_t until = std::min(to, f->sizeAtOpen);
        if (from < until) ok = clearStretch(f->fd, from, until) && ok;
    }
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) return false;
    if (st.st_size > f->written.end) ok = ::ftruncate(f->fd, static_cast<off_t>(f->written.end)) == 0 && ok;
    return ok;
}

}  // namespace

FltFileHandle kernelOpen(const FltChar* fileName, int32_t accessFlags, int32_t permissionFlags) {
    if (fileName == nullptr) return FLT_NO_FILE;
    const std::string path = fileNameToUtf8(fileName);
    // A truncating open for writing keeps the file as it is until the close.
    const bool truncating = (accessFlags & KERNEL_OPEN_TRUNCATE) != 0 && (accessFlags & KERNEL_OPEN_READ_WRITE) != 0;
    int flags = openFlags(accessFlags);
    if (truncating) flags &= ~O_TRUNC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, openMode(permissionFlags));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FLT_NO_FILE;

    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::atomic<OpenFile*>* slot = regular ? slotOf(fd, true) : nullptr;
    OpenFile* f = nullptr;
    if (slot != nullptr) {
        // Without memory for a state the file works through the plain calls.
        f = new (std::nothrow) OpenFile();
        if (f != nullptr) {
            f->fd = fd;
            f->writable = (accessFlags & KERNEL_OPEN_READ_WRITE) != 0;
            f->truncateAtClose = truncating;
            f->sizeAtOpen = st.st_size;
            f->knownSize = truncating ? 0 : st.st_size;
        }
        // A state left by a descriptor that was closed elsewhere is stale.
        delete slot->exchange(f, std::memory_order_acq_rel);
    }
    // With no state to keep the truncation for, it is made now.
    if (truncating && regular && f == nullptr && ::ftruncate(fd, 0) != 0) {
        if (slot != nullptr) slot->store(nullptr, std::memory_order_release);
        ::close(fd);
        return FLT_NO_FILE;
    }
    return FltFileHandle{fd};
}

void kernelClose(FltFileHandle file) {
    if (file < 0) return;
    bool wrote = false;
    if (file <= INT32_MAX) {
        std::atomic<OpenFile*>* slot = slotOf(descriptor(file), false);
        // Taken out before the descriptor is closed: once closed, its number
        // may be handed to another open at once.
        OpenFile* f = slot == nullptr ? nullptr : slot->exchange(nullptr, std::memory_order_acq_rel);
        if (f != nullptr) {
            std::unique_lock<std::mutex> hold(f->lock);
            wrote = f->wrote;
            bool kept = f->gathered.empty() || passOnGathered(f);
            if (f->truncateAtClose) kept = truncateAsOpened(f) && kept;
            if (!kept) ++tWritesLostAtClose;
        }
        delete f;
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(descriptor(file)) != 0 && wrote) ++tWritesLostAtClose;
}

int32_t kernelRead(FltFileHandle file, void* buffer, int32_t count) {
    if (count < 0) return -1;
    OpenFile* f = stateOf(file);
    if (f == nullptr) return readFully(descriptor(file), static_cast<uint8_t*>(buffer), count);
    // The system refuses a null buffer; so does this.
    if (count == 0 || buffer == nullptr) return 0;
    std::lock_guard<std::mutex> hold(f->lock);
    return readAt(f, static_cast<uint8_t*>(buffer), count);
}

int32_t kernelWrite(FltFileHandle file, const void* buffer, int32_t count) {
    if (count < 0) return -1;
    OpenFile* f = stateOf(file);
    if (f == nullptr) return writeFully(descriptor(file), static_cast<const uint8_t*>(buffer), count);
    if (count == 0) return 0;
    // A null buffer or a handle opened for reading: the system refuses it.
    std::lock_guard<std::mutex> hold(f->lock);
    return writeAt(f, static_cast<const uint8_t*>(buffer), count);
}

int64_t kernelSeek(FltFileHandle file, int64_t offset, int32_t origin) {
    const int whence = origin == KERNEL_SEEK_CURRENT ? SEEK_CUR : SEEK_SET;
    OpenFile* f = stateOf(file);
    if (f == nullptr) return ::lseek(descriptor(file), static_cast<off_t>(offset), whence);
    std::lock_guard<std::mutex> hold(f->lock);
    int64_t target = offset;
    if (whence == SEEK_CUR && __builtin_add_overflow(f->position, offset, &target)) return -1;
    if (target < 0) return -1;
    // Past what the file is known to hold, the system decides what it allows.
    if (target > f->knownSize && ::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return -1;
    f->position = target;
    return target;
}

uint64_t hostFileWritesLostAtClose() { return tWritesLostAtClose; }
