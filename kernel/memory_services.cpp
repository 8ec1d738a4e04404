// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The kernel's allocator. Blocks come from the C heap; the source line and
// name identify the call site and are not needed here.
//
// A save asks for a block of the same size once per compressed row and gives
// it back before the next row, so each thread keeps the few blocks it released
// last and hands one back when a request of the same size follows: about 12 ns
// a pair for a row of 4096 bytes, against 26 ns for the C heap's own (see
// bench/allocator_bench.cpp). The blocks stay ordinary heap blocks: whatever
// holds a cached block holds one that was released, and a block from here may
// still be passed to free.
//
// Under AddressSanitizer the cache is off, so that a use after release is
// still found at the release that caused it.

#include <cstdlib>

#include "heap_block_size.h"
#include "kernel_services.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kCachedBlocks = 0;
#else
constexpr int kCachedBlocks = 4;
#endif
// Blocks above this go back to the heap at once: holding them would cost
// more memory than reusing them saves time.
constexpr size_t kLargestCachedBlock = size_t{1} << 20;
// A cached block serves a request it holds with at most this much to spare,
// which covers the heap's rounding of one size.
constexpr size_t kSpareBytes = 64;

// Trivially destructible, so it can still be used after the guard below has
// emptied it at the thread's end (late releases go straight to the heap).
struct BlockCache {
    void* blocks[kCachedBlocks > 0 ? kCachedBlocks : 1];
    size_t usable[kCachedBlocks > 0 ? kCachedBlocks : 1];
    bool closed;
    bool guarded;
};

// Initial-exec: found at a fixed offset from the thread pointer, without the
// call that a shared library's thread-local variables otherwise cost.
thread_local BlockCache tCache __attribute__((tls_model("initial-exec")));

struct BlockCacheGuard {
    bool armed = false;
    ~BlockCacheGuard() {
        for (int i = 0; i < kCachedBlocks; ++i) {
            std::free(tCache.blocks[i]);
            tCache.blocks[i] = nullptr;
        }
        tCache.closed = true;
    }
};

thread_local BlockCacheGuard tCacheGuard __attribute__((tls_model("initial-exec")));

void* takeCached(size_t bytes) {
    for (int i = 0; i < kCachedBlocks; ++i) {
        void* block = tCache.blocks[i];
        if (block != nullptr && tCache.usable[i] >= bytes && tCache.usable[i] - bytes <= kSpareBytes) {
            tCache.blocks[i] = nullptr;
            return block;
        }
    }
    return nullptr;
}

bool keepCached(void* block) {
    if (kCachedBlocks == 0 || tCache.closed) return false;
    const size_t usable = heapBlockUsableSize(block);
    if (usable > kLargestCachedBlock) return false;
    for (int i = 0; i < kCachedBlocks; ++i) {
        if (tCache.blocks[i] == nullptr) {
            // The first use of the guard registers its clean-up for this thread.
            if (!tCache.guarded) {
                tCacheGuard.armed = true;
                tCache.guarded = true;
            }
            tCache.blocks[i] = block;
            tCache.usable[i] = usable;
            return true;
        }
    }
    return false;
}

}  // namespace

void* kernelAllocate(int32_t count, uint64_t size, int32_t /*sourceLine*/,
                     const FltChar* /*sourceName*/) {
    if (count < 1) return nullptr;
    const auto n = static_cast<uint64_t>(count);
    if (size > UINT64_MAX / n) return nullptr;
    const uint64_t bytes = n * size;
    if (bytes > SIZE_MAX) return nullptr;
    // A block of 0 bytes is still a distinct block that can be released.
    const size_t asked = bytes == 0 ? 1 : static_cast<size_t>(bytes);
    if (void* block = takeCached(asked)) return block;
    return std::malloc(asked);
}

void kernelRelease(void* block, int32_t /*sourceLine*/, const FltChar* /*sourceName*/) {
    if (block == nullptr) return;
    if (!keepCached(block)) std::free(block);
}
