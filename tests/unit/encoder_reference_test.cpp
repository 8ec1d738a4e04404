// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The encoder takes stretches of literal bytes and of equal bytes whole, a
// word at a time. It must write exactly what the step-by-step rules write, so
// it is checked here against the rules applied one byte at a time (the shared
// reference encoder): every short row over a few values, and long rows of
// noise, runs and pairs at every alignment to the word size and around the
// 127-byte limit. The encoder of 16-bit samples, which takes four samples a
// machine word, is checked the same way against the rules applied one sample
// at a time, on samples that share one of their two bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory_kernel.h"
#include "reference_codec.h"
#include "sgi.h"
#include "support/kernel_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

class EncoderReference : public KernelTest {
protected:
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

    // The same for a row of 16-bit samples, stored big-endian, into a block
    // of exactly the promised capacity followed by guard bytes.
    static Bytes encodeWords(const std::vector<uint16_t>& row) {
        Bytes source;
        for (uint16_t v : row) {
            source.push_back(static_cast<uint8_t>(v >> 8));
            source.push_back(static_cast<uint8_t>(v));
        }
        source.resize(source.size() + 16, source.empty() ? 0 : source.back());
        const size_t capacity = rleEncodedRowCapacity(row.size(), 2);
        Bytes out(capacity + 8, 0xEE);
        const int32_t written = rleEncodeWords(out.data(), source.data(), static_cast<int32_t>(row.size()));
        EXPECT_EQ(Bytes(out.begin() + static_cast<ptrdiff_t>(capacity), out.end()), Bytes(8, 0xEE))
            << "wrote past its capacity";
        out.resize(static_cast<size_t>(written));
        return out;
    }

    static bool sameAsReferenceWords(const std::vector<uint16_t>& row) {
        const Bytes want = refcodec::encodeWords(row);
        const Bytes got = encodeWords(row);
        if (got == want) return true;
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        ADD_FAILURE() << "row of " << row.size() << " 16-bit samples: output differs at byte " << at << " ("
                      << got.size() << " bytes written, " << want.size() << " expected)";
        return false;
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

// Three 16-bit values, two of which share their high byte and two their low
// byte: an encoder that compared a single byte would merge them.
constexpr uint16_t SHARING[3] = {0x1234, 0x1235, 0x1334};

TEST_F(EncoderReference, EveryShortRowOfSixteenBitSamplesOverThreeValues) {
    // Up to 9 samples: longer than the four samples of a machine word twice over.
    for (size_t n = 0; n <= 9; ++n) {
        size_t total = 1;
        for (size_t i = 0; i < n; ++i) total *= 3;
        for (size_t code = 0; code < total; ++code) {
            std::vector<uint16_t> row(n);
            size_t c = code;
            for (uint16_t& v : row) {
                v = SHARING[c % 3];
                c /= 3;
            }
            if (!sameAsReferenceWords(row)) return;
        }
    }
}

TEST_F(EncoderReference, LongSixteenBitRowsOfNoiseRunsAndPairs) {
    // The byte rows of pieceRow, each byte taken to a 16-bit value two ways:
    // spread over both bytes, and in one byte with the other from a small set
    // that repeats with a period of its own.
    std::mt19937 rng(1616);
    std::uniform_int_distribution<size_t> width(0, 3000);
    for (int trial = 0; trial < 1000; ++trial) {
        const size_t n = trial < 150 ? static_cast<size_t>(trial) : width(rng);
        const Bytes bytes = pieceRow(rng, n);
        std::vector<uint16_t> spread(n), sharing(n);
        for (size_t k = 0; k < n; ++k) {
            spread[k] = static_cast<uint16_t>(bytes[k] * 257u);
            sharing[k] = static_cast<uint16_t>((uint32_t{bytes[k] & 1u} << 8) | (k / 5 % 3));
        }
        if (!sameAsReferenceWords(spread) || !sameAsReferenceWords(sharing)) {
            ADD_FAILURE() << "trial " << trial;
            return;
        }
    }
}

TEST_F(EncoderReference, SixteenBitWorstCaseRowsAndRunsOfEveryLengthAtEveryOffset) {
    // All distinct (literals only, the longest output), pairs only, and a run
    // of length L after o distinct samples, around each multiple of 127 and at
    // every offset within two machine words.
    for (size_t n : {size_t{1}, size_t{2}, size_t{127}, size_t{128}, size_t{254}, size_t{255}, size_t{4099}}) {
        std::vector<uint16_t> distinct(n), pairs(n);
        for (size_t k = 0; k < n; ++k) {
            distinct[k] = static_cast<uint16_t>(k * 0x0101u);
            pairs[k] = static_cast<uint16_t>((k / 2) % 2 == 0 ? 0x8000 : 0x0080);
        }
        if (!sameAsReferenceWords(distinct) || !sameAsReferenceWords(pairs)) return;
    }
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t length = 1; length <= 390; ++length) {
            std::vector<uint16_t> row;
            for (size_t k = 0; k < offset; ++k) row.push_back(static_cast<uint16_t>(0x0700 + k));
            row.insert(row.end(), length, 0x0707);
            row.push_back(0x0708);
            row.push_back(0x0707);
            row.push_back(0x0707);
            if (!sameAsReferenceWords(row)) {
                ADD_FAILURE() << "offset " << offset << ", run of " << length;
                return;
            }
        }
    }
}

}  // namespace
