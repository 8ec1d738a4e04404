// The encoder takes stretches of literal bytes and of equal bytes whole, a
// word at a time. It must write exactly what the step-by-step rules write, so
// it is checked here against the rules applied one byte at a time (the shared
// reference encoder): every short row over a few values, and long rows of
// noise, runs and pairs at every alignment to the word size and around the
// 127-byte limit.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory_kernel.h"
#include "reference_codec.h"
#include "sgi.h"

namespace {

using Bytes = std::vector<uint8_t>;

class EncoderReference : public ::testing::Test {
protected:
    void SetUp() override { memkernel::reset(); }
    void TearDown() override { memkernel::reset(); }

    // The encoder's output for row, read from a copy followed by bytes equal
    // to its last one, so that reading past the end would change the result.
    static Bytes encode(const Bytes& row) {
        Bytes source = row;
        source.resize(row.size() + 16, row.empty() ? 0 : row.back());
        Bytes out(rleEncodedRowCapacity(row.size()));
        const int32_t written = rleEncodeRow(out.data(), source.data(), static_cast<int32_t>(row.size()));
        out.resize(static_cast<size_t>(written));
        return out;
    }

    static bool sameAsReference(const Bytes& row) {
        const Bytes want = refcodec::encode(row.data(), static_cast<int32_t>(row.size()));
        const Bytes got = encode(row);
        memkernel::clearCalls();
        if (got == want) return true;
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        ADD_FAILURE() << "row of " << row.size() << " bytes: output differs at byte " << at << " ("
                      << got.size() << " bytes written, " << want.size() << " expected)";
        return false;
    }
};

TEST_F(EncoderReference, EveryShortRowOverThreeValues) {
    // Up to 10 bytes: longer than a word, so the word-wide scans start, end
    // and stop inside it at every position.
    for (size_t n = 0; n <= 10; ++n) {
        size_t total = 1;
        for (size_t i = 0; i < n; ++i) total *= 3;
        for (size_t code = 0; code < total; ++code) {
            Bytes row(n);
            size_t c = code;
            for (uint8_t& b : row) {
                b = static_cast<uint8_t>(c % 3);
                c /= 3;
            }
            if (!sameAsReference(row)) return;
        }
    }
}

// A row of width bytes made of pieces: photo-like noise around a slope, runs
// of lengths where the rules change, pairs, and single bytes, each piece
// starting wherever the last ended, so every alignment to a word occurs.
Bytes pieceRow(std::mt19937& rng, size_t width) {
    static const size_t runLengths[] = {2, 3, 4, 7, 8, 9, 15, 16, 17, 120, 126, 127, 128, 129, 135, 254, 255, 256, 300};
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<size_t> pick(0, std::size(runLengths) - 1);
    std::uniform_int_distribution<size_t> stretch(1, 400);
    Bytes row;
    while (row.size() < width) {
        switch (kind(rng)) {
            case 0: {  // noise: neighbours equal now and then
                const int base = byte(rng);
                std::uniform_int_distribution<int> grain(-3, 3);
                for (size_t k = stretch(rng); k > 0; --k) {
                    row.push_back(static_cast<uint8_t>(base + static_cast<int>(k / 16) + grain(rng)));
                }
                break;
            }
            case 1:
            case 2:
                row.insert(row.end(), runLengths[pick(rng)], static_cast<uint8_t>(byte(rng)));
                break;
            case 3:  // pairs
                for (size_t k = stretch(rng) / 8 + 1; k > 0; --k) row.insert(row.end(), 2, static_cast<uint8_t>(byte(rng)));
                break;
            default:  // all different
                for (size_t k = stretch(rng); k > 0; --k) row.push_back(static_cast<uint8_t>(k * 7 + 1));
                break;
        }
    }
    row.resize(width);
    return row;
}

TEST_F(EncoderReference, LongRowsOfNoiseRunsAndPairs) {
    std::mt19937 rng(474);
    std::uniform_int_distribution<size_t> width(0, 5000);
    for (int trial = 0; trial < 2000; ++trial) {
        const size_t n = trial < 200 ? static_cast<size_t>(trial) : width(rng);
        if (!sameAsReference(pieceRow(rng, n))) {
            ADD_FAILURE() << "trial " << trial;
            return;
        }
    }
}

TEST_F(EncoderReference, RunsOfEveryLengthAtEveryOffset) {
    // A run of length L after o literal bytes and before a few more, for the
    // lengths around each multiple of 127 and every offset within two words.
    for (size_t offset = 0; offset < 17; ++offset) {
        for (size_t length = 1; length <= 390; ++length) {
            Bytes row;
            for (size_t k = 0; k < offset; ++k) row.push_back(static_cast<uint8_t>(100 + k));
            row.insert(row.end(), length, 7);
            row.push_back(8);
            row.push_back(7);
            row.push_back(7);
            if (!sameAsReference(row)) {
                ADD_FAILURE() << "offset " << offset << ", run of " << length;
                return;
            }
        }
    }
}

}  // namespace
