// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Records filled with a known byte, so that a test can prove that the bytes a
// call must not touch are as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace canary {

constexpr uint8_t FILL = 0xA5;

template <typename T>
void fill(T* record, uint8_t byte = FILL) {
    std::memset(static_cast<void*>(record), byte, sizeof(T));
}

// A byte range [offset, offset + size) that a call may change.
struct Field {
    size_t offset;
    size_t size;
};

// Offsets of the bytes that differ between before and after and lie outside
// every allowed field; empty when the call kept to its fields.
template <typename T>
std::vector<size_t> strayWrites(const T& before, const T& after, std::initializer_list<Field> allowed = {}) {
    const auto* a = reinterpret_cast<const uint8_t*>(&before);
    const auto* b = reinterpret_cast<const uint8_t*>(&after);
    std::vector<size_t> stray;
    for (size_t i = 0; i < sizeof(T); ++i) {
        if (a[i] == b[i]) continue;
        bool inField = false;
        for (const Field& f : allowed) inField = inField || (i >= f.offset && i < f.offset + f.size);
        if (!inField) stray.push_back(i);
    }
    return stray;
}

}  // namespace canary

#define CANARY_FIELD(Type, member) \
    canary::Field { offsetof(Type, member), sizeof(Type::member) }
