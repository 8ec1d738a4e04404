// The encoder takes stretches of literal bytes and of equal bytes whole, a
// word at a time. It must write exactly what the step-by-step rules write, so
// it is checked here against the rules applied one byte at a time: every short
// row over a few values, and long rows of noise, runs and pairs at every
// alignment to the word size and around the 127-byte limit.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory_kernel.h"
#include "sgi.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The rules one byte at a time, written from their description: a. the byte
// repeats: the run grows, a run of 127 is written and restarts (the byte after
// it joins the literal unless it repeats too); b. at position 1, a run of one
// for byte 0 when bytes 1 and 2 are equal, else bytes 0 and 1 go into the
// literal; c. three equal bytes begin here: what is pending is written (a
// pending pair joins the literal first); d. any other change: a pair joins the
// literal, a run of three or more is written, the new byte joins the literal.
Bytes referenceEncode(const Bytes& s) {
    const auto n = static_cast<int32_t>(s.size());
    Bytes out;
    int32_t litStart = 0;
    int32_t litLength = 0;
    auto append = [&](int32_t at) {
        if (litLength == 0) litStart = at;
        ++litLength;
    };
    auto writeRun = [&](uint32_t count, uint8_t v) {
        out.push_back(static_cast<uint8_t>(count));
        out.push_back(v);
    };
    auto writeLiteral = [&] {
        int32_t from = litStart;
        int32_t left = litLength;
        while (left > 0) {
            const int32_t item = left > 127 ? 127 : left;
            out.push_back(static_cast<uint8_t>(0x80 | item));
            out.insert(out.end(), s.begin() + from, s.begin() + from + item);
            from += item;
            left -= item;
        }
        litLength = 0;
    };
    if (n == 1) {
        writeRun(1, s[0]);
    } else if (n >= 2) {
        uint32_t r = 1;
        for (int32_t i = 1; i < n; ++i) {
            const uint8_t c = s[static_cast<size_t>(i)];
            const uint8_t p = s[static_cast<size_t>(i - 1)];
            if (c == p) {
                if (r < 127) {
                    ++r;
                } else {
                    writeRun(127, p);
                    if (i + 1 >= n || s[static_cast<size_t>(i + 1)] != c) append(i);
                    r = 1;
                }
            } else if (i == 1) {
                if (n > 2 && s[2] == c) {
                    writeRun(1, s[0]);
                } else {
                    append(0);
                    append(1);
                }
            } else if (i + 2 < n && s[static_cast<size_t>(i + 1)] == c && s[static_cast<size_t>(i + 2)] == c) {
                if (litLength > 0) {
                    if (r == 2) append(i - 1);
                    writeLiteral();
                } else if (r >= 2) {
                    writeRun(r, p);
                }
                r = 1;
            } else {
                if (r == 2) {
                    if (litLength == 0) append(i - 2);
                    append(i - 1);
                } else if (r >= 3) {
                    writeRun(r, p);
                }
                append(i);
                r = 1;
            }
        }
        if (litLength > 0) {
            if (r == 2) append(n - 1);
            writeLiteral();
        } else if (r >= 2) {
            writeRun(r, s.back());
        }
    }
    out.push_back(0);
    return out;
}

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
        const Bytes want = referenceEncode(row);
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
            for (size_t i = 0; i < n; ++i, c /= 3) row[i] = static_cast<uint8_t>(c % 3);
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
