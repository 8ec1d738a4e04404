// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What the fuzz targets share: the entry point they define, a check that stops
// the process on a broken invariant (libFuzzer and the replay treat an abort as
// a crash and keep the input), and small readers of the input's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// The file being replayed, for the message of a failed check; null under libFuzzer,
// which reports the input itself.
inline const char*& currentInput() {
    static const char* name = nullptr;
    return name;
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant broken: %s (%s:%d)%s%s\n", what, file, line,
                 currentInput() != nullptr ? " input " : "",
                 currentInput() != nullptr ? currentInput() : "");
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition)                                                \
    do {                                                                     \
        if (!(condition)) ::fuzz::fail(#condition, __FILE__, __LINE__);      \
    } while (0)

namespace fuzz {

// Reads the input from the front; past its end every byte reads as 0, so any
// input, even an empty one, describes a case.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t big16() {
        const uint32_t high = byte();
        return (high << 8) | byte();
    }
    uint32_t big32() {
        const uint32_t high = big16();
        return (high << 16) | big16();
    }
    // The bytes not read yet.
    const uint8_t* rest() const { return data_ + (pos_ < size_ ? pos_ : size_); }
    size_t restSize() const { return pos_ < size_ ? size_ - pos_ : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The exit status of a target asked for a tier this processor does not run
// (the replay tests count it as skipped).
constexpr int TIER_NOT_RUN = 77;

// The channel shuffle tier that a target runs the filter's operations with:
// SGI_FUZZ_TIER=scalar, ssse3 or avx2 chooses one, so that CI can fuzz each
// tier on one machine; unset, the one the entry points would detect. A tier
// this processor does not run ends the target at its first input.
inline SgiShuffleTier shuffleTier() {
    static const SgiShuffleTier tier = [] {
        const SgiShuffleTier detected = sgiShuffleTierDetected();
        const char* name = std::getenv("SGI_FUZZ_TIER");
        if (name == nullptr || *name == 0) return detected;
        SgiShuffleTier wanted = SgiShuffleTier::Scalar;
        if (std::strcmp(name, "ssse3") == 0) {
            wanted = SgiShuffleTier::Ssse3;
        } else if (std::strcmp(name, "avx2") == 0) {
            wanted = SgiShuffleTier::Avx2;
        } else if (std::strcmp(name, "scalar") != 0) {
            std::fprintf(stderr, "SGI_FUZZ_TIER must be scalar, ssse3 or avx2, not %s\n", name);
            std::exit(2);
        }
        if (wanted > detected) {
            std::fprintf(stderr, "SGI_FUZZ_TIER=%s: this processor does not run that tier\n", name);
            std::exit(TIER_NOT_RUN);
        }
        return wanted;
    }();
    return tier;
}

inline uint32_t readBig16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// One row of a sample load as the extension must deliver it: to the image
// of the request, file rows from the top one (height - 1) down to 0, the
// first and the last flagged, of rowBytes each; *calls counts them. The
// row's file index.
inline uint32_t checkSampleRowArrival(const FltSampleImage* image, const FltSampleImage* requested, int32_t flags,
                                      int32_t rowIndex, uint32_t height, size_t rowBytes, uint32_t* calls) {
    FUZZ_CHECK(image == requested);
    FUZZ_CHECK(*calls < height);
    const uint32_t g = height - 1 - *calls;
    FUZZ_CHECK(rowIndex == static_cast<int32_t>(g));
    FUZZ_CHECK(flags == (g == 0 ? FLT_ROWS_LAST : g == height - 1 ? FLT_ROWS_FIRST : 0));
    ++*calls;
    FUZZ_CHECK(image->rowBytes == rowBytes);
    return g;
}
inline uint32_t readBig32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace fuzz
