// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "pixbuf_limit.h"

#include <cstdlib>

// Finds the memory limit: pixbufMemoryLimit() reads the environment and leaves the parsing to
// pixbufParseSize(). An unset or empty variable gives the default, but a malformed one is an error
// and does not fall back to it.
bool pixbufParseSize(const std::string& text, uint64_t* bytes) {
    size_t digits = 0;
    uint64_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Tested before the multiplication: up to 2^50, ten times the value plus nine stays far
        // below 2^64, and anything above is already past 1024T.
        if (value > (uint64_t{1} << 50)) return false;
        value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || text.size() - digits > 1) return false;
    int shift = 0;
    if (digits < text.size()) {
        switch (text[digits]) {
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            case 'T': shift = 40; break;
            default: return false;
        }
    }
    constexpr uint64_t largest = uint64_t{1024} << 40;
    // Shifts the bound down, not the value up, so the shift below cannot overflow: with G the
    // number may be at most 1048576.
    if (value == 0 || value > (largest >> shift)) return false;
    *bytes = value << shift;
    return true;
}

bool pixbufMemoryLimit(uint64_t* limit, std::string* error) {
    const char* set = std::getenv(PIXBUF_LIMIT_VARIABLE);
    if (set == nullptr || *set == 0) {
        *limit = PIXBUF_DEFAULT_LIMIT;
        return true;
    }
    if (!pixbufParseSize(set, limit)) {
        *error = std::string(PIXBUF_LIMIT_VARIABLE) + " is \"" + set +
                 "\": not a size (bytes, or a number with K, M, G or T, at most 1024T)";
        return false;
    }
    return true;
}
