// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "memory_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "kernel_services.h"

namespace memkernel {
namespace {

// A handle names its file instead of holding the bytes, so two handles on one name share content
// but each keeps its own position.
struct OpenFile {
    std::u16string name;
    int64_t position;
    bool counted;  // opened through kernelOpen
};

// The log and the counters are separate: clearCalls empties log alone, while perOpCount and
// counted run on until reset. The failures, shorts and seekResults entries are matched by call
// number and are not removed once used.
struct State {
    std::map<std::u16string, std::vector<uint8_t>> files;
    std::map<FltFileHandle, OpenFile> handles;
    // Numbers only go up and are not handed out again before reset, so a closed handle that is
    // used later is not found and lands in errors.
    FltFileHandle nextHandle = 3;
    std::vector<Call> log;
    std::map<Op, int> perOpCount;
    int counted = 0;
    std::vector<std::pair<Op, int>> failures;
    std::vector<int> failuresOverall;
    std::map<std::pair<Op, int>, int32_t> shorts;
    std::map<int, int64_t> seekResults;
    // Ordered by address, so liveBlocks lists blocks in address order, not in the order of
    // allocation.
    std::map<const void*, Block> live;
    std::vector<uintptr_t> released;  // addresses only: the blocks are gone
    std::vector<std::string> errors;
    std::vector<LoaderEntryCall> loaderCalls;
    uint64_t loaderResult = 0;
};

// Because each thread has its own ledger, a block must be released on the thread that allocated
// it; on another thread it is reported as a foreign pointer.
State& state() {
    thread_local State s;
    return s;
}

// LoaderEntry does count here, although kernelLoaderEntry ignores the plan's answer: it uses up a
// number that failCall could name.
bool countedOverall(Op op) {
    return op != Op::Release && op != Op::Close && op != Op::Prepare8Bit;
}

// Counts the call and tells whether the plan makes it fail; *nth gets its
// number among calls of the same operation.
bool planFails(Op op, int* nth) {
    // Each kernel function calls this exactly once per call, even where it ignores the answer,
    // because the call is what advances the numbering.
    State& s = state();
    *nth = ++s.perOpCount[op];
    bool fail = std::find(s.failures.begin(), s.failures.end(), std::make_pair(op, *nth)) !=
                s.failures.end();
    // The overall number advances even if the per-operation plan has already chosen this call.
    // With open, read, release, read, the second read is number 2 for failOp but number 3 for
    // failCall, since the release is skipped.
    if (countedOverall(op)) {
        ++s.counted;
        fail = fail || std::find(s.failuresOverall.begin(), s.failuresOverall.end(), s.counted) !=
                           s.failuresOverall.end();
    }
    return fail;
}

// Works per UTF-16 code unit, so a surrogate pair becomes two question marks.
std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

Call callOf(Op op) {
    Call c;
    c.op = op;
    return c;
}

const std::u16string kSourceName = u"fileformats/c/sgi/common/sgi";

}  // namespace

const char* opName(Op op) {
    switch (op) {
        case Op::Allocate: return "allocate";
        case Op::Release: return "release";
        case Op::Open: return "open";
        case Op::Close: return "close";
        case Op::Read: return "read";
        case Op::Write: return "write";
        case Op::Seek: return "seek";
        case Op::Prepare8Bit: return "prepare8bit";
        case Op::LoaderEntry: return "loaderentry";
    }
    return "?";
}

void reset() {
    State& s = state();
    // The blocks must be freed before the assignment below, which drops the only record of their
    // addresses. Pointers a test still holds dangle afterwards.
    for (auto& [block, info] : s.live) std::free(const_cast<void*>(block));
    s = State{};
}

// Replacing a file that is open keeps its handles: they go on at their old positions in the new
// bytes.
void setFile(const std::u16string& name, std::vector<uint8_t> bytes) {
    state().files[name] = std::move(bytes);
}
bool hasFile(const std::u16string& name) { return state().files.count(name) != 0; }
// Throws std::out_of_range for an unknown name instead of creating the file. The reference stays
// usable until reset, as files are not removed before then.
std::vector<uint8_t>& fileBytes(const std::u16string& name) { return state().files.at(name); }

FltFileHandle openHandle(const std::u16string& name, int64_t position) {
    State& s = state();
    // The lookup creates an empty file when the name is unknown.
    s.files[name];
    const FltFileHandle h = s.nextHandle++;
    s.handles[h] = OpenFile{name, position, false};
    return h;
}

// Unlike kernelClose, this logs nothing and accepts an unknown handle silently.
void closeHandle(FltFileHandle handle) { state().handles.erase(handle); }

int openFileCount() {
    int n = 0;
    for (auto& [h, f] : state().handles) n += f.counted ? 1 : 0;
    return n;
}

const std::vector<Call>& calls() { return state().log; }
std::vector<Call> callsOf(Op op) {
    std::vector<Call> out;
    for (const Call& c : state().log)
        if (c.op == op) out.push_back(c);
    return out;
}
std::vector<Op> ops() {
    std::vector<Op> out;
    for (const Call& c : state().log) out.push_back(c.op);
    return out;
}
void clearCalls() { state().log.clear(); }

// The number counts from the last reset, not from this call: after three reads, failOp(Op::Read,
// 4) hits the next one.
void failOp(Op op, int nth) { state().failures.emplace_back(op, nth); }
void failCall(int k) { state().failuresOverall.push_back(k); }
// A second plan for the same operation and number replaces the first.
void shortOp(Op op, int nth, int32_t count) { state().shorts[{op, nth}] = count; }
void seekResultOp(int nth, int64_t result) { state().seekResults[nth] = result; }
int countedCalls() { return state().counted; }

std::vector<Block> liveBlocks() {
    std::vector<Block> out;
    for (auto& [p, b] : state().live) out.push_back(b);
    return out;
}
const std::vector<std::string>& ledgerErrors() { return state().errors; }

// Includes releases the ledger rejected, as kernelRelease logs those too. Clearing the log clears
// these lines as well.
std::vector<int32_t> releaseLines() {
    std::vector<int32_t> out;
    for (const Call& c : state().log)
        if (c.op == Op::Release) out.push_back(c.line);
    return out;
}
std::vector<int32_t> allocateLines() {
    std::vector<int32_t> out;
    for (const Call& c : state().log)
        if (c.op == Op::Allocate && c.block != nullptr) out.push_back(c.line);
    return out;
}

const std::vector<LoaderEntryCall>& loaderEntryCalls() { return state().loaderCalls; }
void setLoaderEntryResult(uint64_t result) { state().loaderResult = result; }

}  // namespace memkernel

using namespace memkernel;

void* kernelAllocate(int32_t count, uint64_t size, int32_t sourceLine, const FltChar* sourceName) {
    State& s = state();
    Call c;
    c.op = Op::Allocate;
    c.count = count;
    c.size = size;
    c.line = sourceLine;
    c.source = sourceName != nullptr ? std::u16string(sourceName) : std::u16string();
    int nth = 0;
    const bool fail = planFails(Op::Allocate, &nth);
    if (c.source != kSourceName) s.errors.push_back("allocate with source name " + narrow(c.source));
    void* block = nullptr;
    // Testing count first keeps a negative value out of the unsigned cast. The division catches a
    // wrapping product: for count 4 and size 2^62 the limit is 3, so the call is refused, where
    // the product would wrap to 0.
    const bool overflow = count < 1 || (size != 0 && static_cast<uint64_t>(count) > UINT64_MAX / size);
    const uint64_t bytes = overflow ? 0 : static_cast<uint64_t>(count) * size;
    // Keep tests honest about huge requests: refuse what a test machine should never give.
    if (!fail && !overflow && bytes <= (uint64_t{1} << 31)) {
        // A request for zero bytes gets a real one-byte block, so success is never null; the
        // ledger still records 0 bytes.
        block = std::malloc(bytes == 0 ? 1 : static_cast<size_t>(bytes));
        if (block != nullptr) {
            std::memset(block, FRESH_BLOCK_BYTE, bytes == 0 ? 1 : static_cast<size_t>(bytes));
            s.live[block] = Block{block, bytes, sourceLine};
            // malloc may hand out an address that was released earlier. Dropping it here keeps an
            // address from being listed as both live and released.
            s.released.erase(std::remove(s.released.begin(), s.released.end(), reinterpret_cast<uintptr_t>(block)),
                             s.released.end());
        }
    }
    c.block = block;
    // Set only for a planned failure: a request refused for its size, or by malloc, has a null
    // block but failed false.
    c.failed = fail;
    s.log.push_back(c);
    return block;
}

void kernelRelease(void* block, int32_t sourceLine, const FltChar* sourceName) {
    State& s = state();
    Call c;
    c.op = Op::Release;
    c.block = block;
    c.line = sourceLine;
    c.source = sourceName != nullptr ? std::u16string(sourceName) : std::u16string();
    int nth = 0;
    planFails(Op::Release, &nth);
    if (c.source != kSourceName) s.errors.push_back("release with source name " + narrow(c.source));
    auto it = s.live.find(block);
    // Only a block found in live reaches free, so a wrong release is recorded without touching the
    // heap. Null is never in live and is reported as a foreign pointer.
    if (it == s.live.end()) {
        const bool twice = std::find(s.released.begin(), s.released.end(), reinterpret_cast<uintptr_t>(block)) != s.released.end();
        s.errors.push_back(std::string(twice ? "double release" : "foreign pointer") + " at line " +
                           std::to_string(sourceLine));
    } else {
        s.live.erase(it);
        // The address is taken as an integer before the free, because the pointer's value may not
        // be used after it.
        s.released.push_back(reinterpret_cast<uintptr_t>(block));
        std::free(block);
    }
    s.log.push_back(c);
}

FltFileHandle kernelOpen(const FltChar* fileName, int32_t accessFlags, int32_t permissionFlags) {
    State& s = state();
    Call c;
    c.op = Op::Open;
    c.name = fileName != nullptr ? std::u16string(fileName) : std::u16string();
    c.access = accessFlags;
    c.permission = permissionFlags;
    int nth = 0;
    const bool fail = planFails(Op::Open, &nth);
    FltFileHandle h = FLT_NO_FILE;
    // A planned failure skips the whole step, so it neither creates nor truncates the file.
    if (!fail && fileName != nullptr) {
        const bool exists = s.files.count(c.name) != 0;
        if (exists || (accessFlags & KERNEL_OPEN_CREATE)) {
            std::vector<uint8_t>& bytes = s.files[c.name];
            // Truncation empties the shared bytes, so other handles on this name see it too.
            if (accessFlags & KERNEL_OPEN_TRUNCATE) bytes.clear();
            h = s.nextHandle++;
            s.handles[h] = OpenFile{c.name, 0, true};
        }
    }
    // Opening a missing file without the create flag also returns FLT_NO_FILE, but with failed
    // false.
    c.failed = fail;
    c.result = h;
    c.handle = h;
    s.log.push_back(c);
    return h;
}

void kernelClose(FltFileHandle file) {
    State& s = state();
    Call c;
    c.op = Op::Close;
    c.handle = file;
    int nth = 0;
    planFails(Op::Close, &nth);
    if (s.handles.erase(file) == 0) s.errors.push_back("close of a handle that is not open");
    s.log.push_back(c);
}

int32_t kernelRead(FltFileHandle file, void* buffer, int32_t count) {
    State& s = state();
    Call c;
    c.op = Op::Read;
    c.handle = file;
    c.count = count;
    int nth = 0;
    const bool fail = planFails(Op::Read, &nth);
    int32_t moved = 0;
    auto it = s.handles.find(file);
    if (it == s.handles.end()) {
        s.errors.push_back("read of a handle that is not open");
    } else {
        c.offset = it->second.position;
        if (!fail && count > 0) {
            const std::vector<uint8_t>& bytes = s.files[it->second.name];
            const int64_t pos = it->second.position;
            // A seek may have put the position past the end, which leaves 0 bytes, not a negative
            // count. With 10 bytes, position 7 and 8 asked, 3 are left and 3 are moved.
            const int64_t left = pos < static_cast<int64_t>(bytes.size())
                                     ? static_cast<int64_t>(bytes.size()) - pos
                                     : 0;
            int64_t n = std::min<int64_t>(count, left);
            auto sh = s.shorts.find({Op::Read, nth});
            // The planned count is only a cap: it cannot make a read go beyond what the file has
            // left.
            if (sh != s.shorts.end()) n = std::min<int64_t>(n, sh->second);
            if (n > 0) std::memcpy(buffer, bytes.data() + pos, static_cast<size_t>(n));
            it->second.position += n;
            moved = static_cast<int32_t>(n);
        }
    }
    c.failed = fail;
    c.result = moved;
    s.log.push_back(c);
    return moved;
}

int32_t kernelWrite(FltFileHandle file, const void* buffer, int32_t count) {
    State& s = state();
    Call c;
    c.op = Op::Write;
    c.handle = file;
    c.count = count;
    int nth = 0;
    const bool fail = planFails(Op::Write, &nth);
    int32_t moved = 0;
    auto it = s.handles.find(file);
    if (it == s.handles.end()) {
        s.errors.push_back("write to a handle that is not open");
    } else {
        c.offset = it->second.position;
        if (!fail && count > 0) {
            int32_t n = count;
            auto sh = s.shorts.find({Op::Write, nth});
            if (sh != s.shorts.end()) n = std::min(n, sh->second);
            std::vector<uint8_t>& bytes = s.files[it->second.name];
            const auto pos = static_cast<uint64_t>(it->second.position);
            // Writing past the end fills the gap with zeros: with 4 bytes in the file, 2 written
            // at position 10 grow it to 12 and leave bytes 4 to 9 zero. The resize comes before
            // data() is taken, since it may move the storage.
            if (pos + static_cast<uint64_t>(n) > bytes.size()) bytes.resize(pos + static_cast<uint64_t>(n), 0);
            if (n > 0) std::memcpy(bytes.data() + pos, buffer, static_cast<size_t>(n));
            it->second.position += n;
            moved = n;
        }
    }
    c.failed = fail;
    c.result = moved;
    s.log.push_back(c);
    return moved;
}

int64_t kernelSeek(FltFileHandle file, int64_t offset, int32_t origin) {
    State& s = state();
    Call c;
    c.op = Op::Seek;
    c.handle = file;
    c.offset = offset;
    c.origin = origin;
    int nth = 0;
    const bool fail = planFails(Op::Seek, &nth);
    int64_t result = -1;
    auto it = s.handles.find(file);
    if (it == s.handles.end()) {
        s.errors.push_back("seek on a handle that is not open");
    } else if (!fail) {
        // Every origin other than KERNEL_SEEK_CURRENT is measured from the start of the file.
        const int64_t base = origin == KERNEL_SEEK_CURRENT ? it->second.position : 0;
        const int64_t target = base + offset;
        // A target before the start returns -1 and leaves the position; one past the end is
        // accepted.
        if (target >= 0) {
            it->second.position = target;
            result = target;
        }
        // Replaces only the reported value, after the move is done, so the next read or write uses
        // the true position. A seek the plan fails does not get here.
        auto sr = s.seekResults.find(nth);
        if (sr != s.seekResults.end()) result = sr->second;
    }
    c.failed = fail;
    c.result = result;
    s.log.push_back(c);
    return result;
}

void kernelPrepare8BitBitmap(FltBitmapDesc* /*bitmap*/) {
    State& s = state();
    int nth = 0;
    planFails(Op::Prepare8Bit, &nth);
    s.log.push_back(callOf(Op::Prepare8Bit));
}

uint64_t kernelLoaderEntry(void* vexaLoad, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                           uint64_t a5, uint64_t a6, uint64_t a7) {
    State& s = state();
    int nth = 0;
    planFails(Op::LoaderEntry, &nth);
    // The arguments go to loaderCalls, which clearCalls leaves alone; the log entry holds only the
    // operation and its place in the order.
    s.loaderCalls.push_back(LoaderEntryCall{vexaLoad, {a1, a2, a3, a4, a5, a6, a7}});
    s.log.push_back(callOf(Op::LoaderEntry));
    return s.loaderResult;
}
