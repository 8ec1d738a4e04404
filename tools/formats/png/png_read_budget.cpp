// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_read_budget.h"

#include <cstddef>
#include <cstdlib>

namespace {

// Each block starts with its size, so that a release can give it back;
// the prefix keeps the block aligned as malloc's own are.
constexpr size_t PREFIX = alignof(std::max_align_t);

}  // namespace

bool PngReadBudget::reserve(uint64_t bytes) {
    const uint64_t held = reserved + live;
    // Subtracting from the limit keeps the sum from overflowing: with a limit of 100 and 70 held,
    // 30 more passes and 31 is refused, since 70 > 69.
    if (bytes > limit || held > limit - bytes) {
        if (refused == 0) refused = held + (bytes == 0 ? 1 : bytes);
        return false;
    }
    reserved += bytes;
    if (reserved + live > peak) peak = reserved + live;
    return true;
}

std::string PngReadBudget::message() const {
    return "the image and its decoder need at least " + std::to_string(refused) +
           " bytes in memory, more than the limit of " + std::to_string(limit) +
           " (--max-memory)";
}

extern "C" png_voidp pngBudgetAllocate(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<PngReadBudget*>(png_get_mem_ptr(png));
    const uint64_t bytes = uint64_t{size} + PREFIX;
    const uint64_t held = budget->reserved + budget->live;
    // The first test catches a size that adding the prefix would wrap, or that would not fit
    // malloc's size_t.
    if (size > SIZE_MAX - PREFIX || bytes > budget->limit || held > budget->limit - bytes) {
        if (budget->refused == 0) budget->refused = held + bytes;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
    // A failed malloc charges nothing and leaves `refused` alone, which records only requests over
    // the limit.
    if (block == nullptr) return nullptr;
    *reinterpret_cast<uint64_t*>(block) = bytes;
    // The prefix is charged too: where it is 16 bytes, a request for 100 counts as 116.
    budget->live += bytes;
    if (budget->reserved + budget->live > budget->peak) budget->peak = budget->reserved + budget->live;
    return block + PREFIX;
}

// Takes only blocks from pngBudgetAllocate, as it steps back over the prefix to find the charged
// size and malloc's own pointer.
extern "C" void pngBudgetRelease(png_structp png, png_voidp block) {
    if (block == nullptr) return;
    auto* budget = static_cast<PngReadBudget*>(png_get_mem_ptr(png));
    unsigned char* start = static_cast<unsigned char*>(block) - PREFIX;
    budget->live -= *reinterpret_cast<uint64_t*>(start);
    std::free(start);
}
