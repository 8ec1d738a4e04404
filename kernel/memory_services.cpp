// The kernel's allocator. Blocks come from the C heap; the source line and
// name identify the call site and are not needed here.

#include <cstdlib>

#include "kernel_services.h"

void* kernelAllocate(int32_t count, uint64_t size, int32_t /*sourceLine*/,
                     const FltChar* /*sourceName*/) {
    if (count < 1) return nullptr;
    const auto n = static_cast<uint64_t>(count);
    if (size > UINT64_MAX / n) return nullptr;
    const uint64_t bytes = n * size;
    if (bytes > SIZE_MAX) return nullptr;
    // A block of 0 bytes is still a distinct block that can be released.
    return std::malloc(bytes == 0 ? 1 : static_cast<size_t>(bytes));
}

void kernelRelease(void* block, int32_t /*sourceLine*/, const FltChar* /*sourceName*/) {
    std::free(block);
}
