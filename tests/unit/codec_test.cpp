// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The run-length row codec: the exact bytes the encoder writes, the decoder's
// bounds, and round trips over many rows.

#include <gtest/gtest.h>

#include <algorithm>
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

constexpr uint8_t GUARD = 0xEE;
constexpr size_t GUARD_SIZE = 32;

// "7F 61 81 61" -> bytes.
Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        ++i;
    }
    return out;
}

// "a a b" -> the letters' bytes.
Bytes letters(const std::string& text) {
    Bytes out;
    for (char c : text)
        if (c != ' ') out.push_back(static_cast<uint8_t>(c));
    return out;
}

Bytes repeat(size_t n, uint8_t v) { return Bytes(n, v); }

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes ascending(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i);
    return out;
}

std::string hexOf(const Bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i > 0) s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

class RleCodec : public KernelTest {
protected:
    // Encodes into a destination of exactly the documented capacity followed
    // by guard bytes, and checks that nothing past the result was written. The
    // row is followed in memory by copies of its last byte: an encoder that
    // looked past the end would see its last run go on and encode differently.
    static Bytes encode(const Bytes& row) {
        const auto n = static_cast<int32_t>(row.size());
        const auto capacity = static_cast<size_t>(rleEncodedRowCapacity(row.size()));
        Bytes source = row;
        source.resize(row.size() + GUARD_SIZE, row.empty() ? 0 : row.back());
        Bytes destination(capacity + GUARD_SIZE, GUARD);
        const int32_t written = rleEncodeRow(destination.data(), source.data(), n);
        EXPECT_GE(written, 0);
        EXPECT_LE(static_cast<size_t>(written), capacity) << "row of " << n;
        const size_t used = static_cast<size_t>(std::max(written, 0));
        for (size_t i = used; i < destination.size(); ++i) {
            if (destination[i] != GUARD) {
                ADD_FAILURE() << "encoder wrote byte " << i << " past its result " << written
                              << " for a row of " << n;
                break;
            }
        }
        return Bytes(destination.begin(), destination.begin() + static_cast<ptrdiff_t>(used));
    }
};

struct EncodeCase {
    const char* what;
    Bytes row;
    Bytes items;  // the expected output before the terminating 00
};

std::vector<EncodeCase> encoderTable() {
    const Bytes a127 = repeat(127, 'a');
    const Bytes lit127 = ascending(127);
    Bytes ascending128 = concat(hex("FF"), lit127);
    ascending128 = concat(ascending128, hex("81 7F"));
    Bytes ascending254 = concat(hex("FF"), lit127);
    ascending254.push_back(0xFF);
    for (int v = 0x7F; v <= 0xFD; ++v) ascending254.push_back(static_cast<uint8_t>(v));
    return {
        {"a a", letters("a a"), hex("02 61")},
        {"a b", letters("a b"), hex("82 61 62")},
        {"a b c", letters("a b c"), hex("83 61 62 63")},
        {"a a b", letters("a a b"), hex("83 61 61 62")},
        {"a a b c", letters("a a b c"), hex("84 61 61 62 63")},
        {"a a a b", letters("a a a b"), hex("03 61 81 62")},
        {"a b a b", letters("a b a b"), hex("84 61 62 61 62")},
        {"a b b", letters("a b b"), hex("01 61 02 62")},
        {"a b b c", letters("a b b c"), hex("01 61 83 62 62 63")},
        {"a b b b", letters("a b b b"), hex("01 61 03 62")},
        {"a b b b c", letters("a b b b c"), hex("01 61 03 62 81 63")},
        {"x a a b", letters("x a a b"), hex("01 78 83 61 61 62")},
        {"a a b b b", letters("a a b b b"), hex("02 61 03 62")},
        {"a a b b b c", letters("a a b b b c"), hex("02 61 03 62 81 63")},
        {"a b c c c", letters("a b c c c"), hex("82 61 62 03 63")},
        {"a b c c d", letters("a b c c d"), hex("85 61 62 63 63 64")},
        {"a a a a b c", letters("a a a a b c"), hex("04 61 82 62 63")},
        {"a a b c d e", letters("a a b c d e"), hex("86 61 61 62 63 64 65")},
        {"a b c c d d d", letters("a b c c d d d"), hex("84 61 62 63 63 03 64")},
        {"a a b b c c c", letters("a a b b c c c"), hex("84 61 61 62 62 03 63")},
        // A pair at the end of a row, after a literal, joins the literal.
        {"a b c c", letters("a b c c"), hex("84 61 62 63 63")},
        {"a a b b", letters("a a b b"), hex("84 61 61 62 62")},
        {"127 x a", a127, hex("7F 61")},
        {"128 x a", repeat(128, 'a'), hex("7F 61 81 61")},
        {"129 x a", repeat(129, 'a'), hex("7F 61 02 61")},
        {"130 x a", repeat(130, 'a'), hex("7F 61 03 61")},
        {"254 x a", repeat(254, 'a'), hex("7F 61 7F 61")},
        {"255 x a", repeat(255, 'a'), hex("7F 61 7F 61 81 61")},
        {"127 x a, b", concat(a127, letters("b")), hex("7F 61 81 62")},
        {"128 x a, b c", concat(repeat(128, 'a'), letters("b c")), hex("7F 61 83 61 62 63")},
        {"129 x a, b c", concat(repeat(129, 'a'), letters("b c")), hex("7F 61 84 61 61 62 63")},
        {"129 x a, b b b", concat(repeat(129, 'a'), letters("b b b")), hex("7F 61 02 61 03 62")},
        {"the 127 bytes 00..7E", lit127, concat(hex("FF"), lit127)},
        {"the 128 bytes 00..7F", ascending(128), ascending128},
        {"the 254 bytes 00..FD", ascending(254), ascending254},
        {"empty row", {}, {}},
        // A row of one byte is a run of one, so its sample survives.
        {"one byte 61", hex("61"), hex("01 61")},
        {"one byte 00", hex("00"), hex("01 00")},
        {"one byte 80", hex("80"), hex("01 80")},
    };
}

TEST_F(RleCodec, EncoderWritesExactlyTheItemsOfItsRulesThenTheTerminator) {
    for (const EncodeCase& c : encoderTable()) {
        const Bytes expected = concat(c.items, hex("00"));
        EXPECT_EQ(hexOf(encode(c.row)), hexOf(expected)) << c.what;
    }
}

// One literal block per row, of n bytes, taken and given back with the
// documented lines, on every call including the rows too short to encode.
TEST_F(RleCodec, EncoderTakesAndReturnsOneLiteralBlockPerRow) {
    for (size_t n : {0u, 1u, 2u, 5u, 300u}) {
        memkernel::reset();
        const Bytes row = ascending(n);
        encode(row);
        const auto& log = memkernel::calls();
        ASSERT_EQ(log.size(), 2u) << "row of " << n;
        EXPECT_EQ(log[0].op, memkernel::Op::Allocate);
        EXPECT_EQ(log[0].count, 1);
        EXPECT_EQ(log[0].size, n);
        EXPECT_EQ(log[0].line, 222);
        EXPECT_EQ(log[0].source, u"fileformats/c/sgi/common/sgi");
        EXPECT_EQ(log[1].op, memkernel::Op::Release);
        EXPECT_EQ(log[1].block, log[0].block);
        EXPECT_EQ(log[1].line, 313);
    }
}

// The encoding reads the pending literal from the row itself, so a literal
// block that cannot be had never changes the bytes written.
TEST_F(RleCodec, EncoderWritesTheSameBytesWhenItsLiteralBlockIsRefused) {
    for (const EncodeCase& c : encoderTable()) {
        memkernel::reset();
        const Bytes normal = encode(c.row);
        memkernel::reset();
        memkernel::failOp(memkernel::Op::Allocate, 1);
        const Bytes refused = encode(c.row);
        EXPECT_EQ(hexOf(refused), hexOf(normal)) << c.what;
        EXPECT_TRUE(memkernel::callsOf(memkernel::Op::Release).empty())
            << c.what << ": released a block it never got";
    }
}

struct DecodeCase {
    std::string stream;
    uint32_t W;
    std::string written;  // bytes from destination[0] on; the rest keep their marker
};

// The stream is followed in memory by bytes that would change the result if
// they were read, so a read at or past L shows in the output.
const Bytes POISON = hex("05 5A 85 5B 5C 5D 5E 5F 7F 60");
constexpr uint8_t MARKER = 0xC3;

TEST_F(RleCodec, DecoderExpandsWithinLAndW) {
    const std::vector<DecodeCase> cases = {
        {"04 61 82 62 63", 6, "61 61 61 61 62 63"},
        {"03 41", 10, "41 41 41"},
        {"03 41 00", 10, "41 41 41"},
        {"03 41 02", 10, "41 41 41"},
        {"00 41 03 42", 10, "42 42 42"},
        {"80 03 42", 10, "42 42 42"},
        {"03 41 00 00 02 42", 10, "41 41 41 42 42"},
        {"05 41", 3, "41 41 41"},
        {"82 41 42 03 43", 4, "41 42 43 43"},
        {"85 41 42", 10, "41 42"},
        {"80 80 80 02 41", 4, "41 41"},
        {"00 00", 4, ""},
        {"41", 10, ""},
        {"", 10, ""},
        {"03 41", 0, ""},
        {"7F 41", 200, hexOf(repeat(127, 0x41))},
        {"83 41 42 43 02 44 00", 4, "41 42 43 44"},
        {"02 41 81", 10, "41 41"},
    };
    for (const DecodeCase& c : cases) {
        const Bytes stream = hex(c.stream);
        const Bytes expected = hex(c.written);
        const auto L = static_cast<uint32_t>(stream.size());
        const Bytes source = concat(stream, POISON);

        Bytes viaExpand(c.W + GUARD_SIZE, MARKER);
        const uint32_t count = rleExpandRow(source.data(), L, viaExpand.data(), c.W);
        Bytes viaDecode(c.W + GUARD_SIZE, MARKER);
        rleDecodeRow(source.data(), L, viaDecode.data(), c.W);

        Bytes wanted = expected;
        wanted.resize(c.W + GUARD_SIZE, MARKER);
        EXPECT_EQ(hexOf(viaExpand), hexOf(wanted)) << c.stream << " W " << c.W;
        EXPECT_EQ(hexOf(viaDecode), hexOf(wanted)) << c.stream << " W " << c.W;
        EXPECT_EQ(count, expected.size()) << c.stream << " W " << c.W;
    }
    EXPECT_TRUE(memkernel::calls().empty()) << "the decoder called the kernel";
}

struct Decode16Case {
    const char* what;
    const char* stream;
    uint32_t L;  // may cut the stream inside a word
    uint32_t W;
    const char* written;  // by the 8-bit load's decoder, samples scaled
    const char* stored;   // by the sample extension's, samples as stored
};

// Rows of 16-bit samples: count and value items are big-endian words. The
// four entry points' decoder delivers each sample as (v + 128) / 257, the
// sample extension's keeps its two bytes; both walk the items alike.
TEST_F(RleCodec, SixteenBitDecodersScaleOrKeepSamplesAndKeepTheirBounds) {
    const std::vector<Decode16Case> cases = {
        {"run of 3 of FFFF", "00 03 FF FF", 4, 10, "FF FF FF", "FF FF FF FF FF FF"},
        {"terminator word ignored", "00 03 FF FF 00 00", 6, 10, "FF FF FF", "FF FF FF FF FF FF"},
        {"rounding at 128/129 and 385/386", "00 84 00 80 00 81 01 81 01 82", 10, 10, "00 01 01 02",
         "00 80 00 81 01 81 01 82"},
        {"rounding at 8000 and 7F7F", "00 83 80 00 7F 7F FF FF", 8, 10, "80 7F FF", "80 00 7F 7F FF FF"},
        {"run value 1234 is 12", "00 02 12 34", 4, 10, "12 12", "12 34 12 34"},
        {"run of five, longer than a machine word", "00 05 AB CD", 4, 10, "AB AB AB AB AB",
         "AB CD AB CD AB CD AB CD AB CD"},
        {"literal claims more words than L holds", "00 83 00 00 FF FF", 6, 10, "00 FF", "00 00 FF FF"},
        {"half a word at the end is not read", "00 82 FF FF 80", 5, 10, "FF", "FF FF"},
        {"run cut at W", "00 05 12 34", 4, 3, "12 12 12", "12 34 12 34 12 34"},
        {"literal cut at W", "00 83 FF FF 00 00 FF FF", 8, 2, "FF 00", "FF FF 00 00"},
        {"a count word with no value word after it", "00 02 FF FF 00 03", 6, 10, "FF FF", "FF FF FF FF"},
        {"fewer than two words", "00 03 FF", 3, 10, "", ""},
        {"empty literal and empty run words", "00 80 00 00 00 00 00 02 FF FF", 10, 10, "FF FF", "FF FF FF FF"},
        {"high byte of a count word not looked at", "7F 02 01 02", 4, 10, "01 01", "01 02 01 02"},
        {"W 0", "00 03 FF FF", 4, 0, "", ""},
    };
    for (const Decode16Case& c : cases) {
        const Bytes source = concat(hex(c.stream), POISON);
        const Bytes expected = hex(c.written);
        Bytes destination(c.W + GUARD_SIZE, MARKER);
        const uint32_t count = rleExpandRow16(source.data(), c.L, destination.data(), c.W);
        Bytes wanted = expected;
        wanted.resize(c.W + GUARD_SIZE, MARKER);
        EXPECT_EQ(hexOf(destination), hexOf(wanted)) << c.what;
        EXPECT_EQ(count, expected.size()) << c.what;

        const Bytes stored = hex(c.stored);
        Bytes words(2 * c.W + GUARD_SIZE, MARKER);
        const uint32_t samples = rleExpandWords(source.data(), c.L, words.data(), c.W);
        Bytes wantedWords = stored;
        wantedWords.resize(2 * c.W + GUARD_SIZE, MARKER);
        EXPECT_EQ(hexOf(words), hexOf(wantedWords)) << c.what;
        EXPECT_EQ(2 * samples, stored.size()) << c.what;
    }
}

// The items of an encoded row, as the format defines them.
struct Item {
    bool literal;
    uint32_t count;
    size_t at;  // offset of the count byte
};

std::vector<Item> itemsOf(const Bytes& encoded) {
    std::vector<Item> items;
    size_t pos = 0;
    while (pos < encoded.size()) {
        const uint8_t b = encoded[pos];
        const Item item{(b & 0x80) != 0, b & 0x7Fu, pos};
        items.push_back(item);
        pos += item.literal ? 1 + item.count : 2;
    }
    EXPECT_EQ(pos, encoded.size()) << "the last item runs past the row";
    return items;
}

// What every encoding must satisfy besides decoding back to its row.
void checkEncoding(const Bytes& row, const Bytes& encoded) {
    const size_t n = row.size();
    ASSERT_FALSE(encoded.empty());
    EXPECT_EQ(encoded.back(), 0x00) << "no terminator";
    if (n == 1) {
        EXPECT_EQ(encoded.size(), 3u);
    }
    if (n >= 2) {
        EXPECT_LE(encoded.size(), n + 3 + n / 127) << "row of " << n;
        EXPECT_LE(encoded.size(), 2 * n) << "row of " << n;
    }
    // The choices the rules make, checked item by item against the row:
    // p is the row position where the item's bytes begin.
    const Bytes items(encoded.begin(), encoded.end() - 1);
    const std::vector<Item> parsed = itemsOf(items);
    size_t p = 0;
    for (size_t k = 0; k < parsed.size(); ++k) {
        const Item& it = parsed[k];
        const Item* next = k + 1 < parsed.size() ? &parsed[k + 1] : nullptr;
        ASSERT_GE(it.count, 1u) << "count byte 00 or 80 at " << it.at;
        ASSERT_LE(p + it.count, n) << "items expand past the row";
        const uint8_t v = items[it.at + 1];
        if (it.literal) {
            for (size_t j = it.at + 3; j < it.at + 1 + it.count; ++j) {
                ASSERT_FALSE(items[j] == items[j - 1] && items[j] == items[j - 2])
                    << "three equal bytes inside a literal at " << j;
            }
            // A pending literal is written whole: 127-byte items, then the rest.
            if (it.count < 127 && next != nullptr) {
                EXPECT_FALSE(next->literal) << "a short literal item followed by another at " << it.at;
            }
        } else {
            if (it.count == 1 && n >= 2) {
                EXPECT_EQ(k, 0u) << "a run of one after the first item";
                EXPECT_TRUE(n >= 3 && row[1] == row[2]) << "a run of one without bytes 1 and 2 equal";
            }
            if (it.count == 2) {
                const bool cut = k > 0 && !parsed[k - 1].literal && parsed[k - 1].count == 127 &&
                                 items[parsed[k - 1].at + 1] == v;
                const bool runOfThreeNext =
                    p + 4 < n && row[p + 2] == row[p + 3] && row[p + 3] == row[p + 4];
                EXPECT_TRUE(p <= 1 || cut) << "a run of two at " << p;
                EXPECT_TRUE(p + 2 == n || runOfThreeNext) << "a run of two at " << p;
            }
            // Equal bytes are cut into runs only at the 127 limit.
            if (it.count < 127 && next != nullptr) {
                EXPECT_NE(items[next->at + 1], v) << "a run of " << it.count << " continued at " << next->at;
            }
        }
        p += it.count;
    }
    EXPECT_EQ(p, n) << "items do not cover the row";
    Bytes decoded(n + GUARD_SIZE, MARKER);
    const uint32_t count = rleExpandRow(encoded.data(), static_cast<uint32_t>(encoded.size()),
                                        decoded.data(), static_cast<uint32_t>(n));
    EXPECT_EQ(count, n);
    EXPECT_EQ(hexOf(Bytes(decoded.begin(), decoded.begin() + static_cast<ptrdiff_t>(n))), hexOf(row));
    for (size_t i = n; i < decoded.size(); ++i) ASSERT_EQ(decoded[i], MARKER) << "decoder wrote past W";
}

// Every row of up to 8 bytes over three values: every arrangement of singles,
// pairs and runs that the rules tell apart at the start and end of a row.
TEST_F(RleCodec, EveryShortRowOverThreeValuesRoundTrips) {
    for (size_t n = 0; n <= 8; ++n) {
        size_t total = 1;
        for (size_t i = 0; i < n; ++i) total *= 3;
        for (size_t code = 0; code < total; ++code) {
            Bytes row;
            size_t c = code;
            for (size_t i = 0; i < n; ++i, c /= 3) row.push_back(static_cast<uint8_t>(c % 3));
            memkernel::clearCalls();
            checkEncoding(row, encode(row));
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "row " << hexOf(row);
                return;
            }
        }
    }
}

// Rows built from runs of the lengths where the rules change (around 1, 2, 3
// and the 127 limit) and stretches of literal bytes, of many widths.
Bytes mixedRow(std::mt19937& rng, size_t width) {
    static const size_t runLengths[] = {1, 2, 3, 4, 125, 126, 127, 128, 129, 130, 253, 254, 255, 256, 381};
    Bytes row;
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> small(0, 2);
    std::uniform_int_distribution<size_t> pick(0, std::size(runLengths) - 1);
    std::uniform_int_distribution<size_t> stretch(1, 300);
    while (row.size() < width) {
        switch (kind(rng)) {
            case 0:
            case 1:
                row.insert(row.end(), runLengths[pick(rng)], static_cast<uint8_t>(byte(rng)));
                break;
            case 2:
                for (size_t k = stretch(rng); k > 0; --k) row.push_back(static_cast<uint8_t>(byte(rng)));
                break;
            default:  // few values: many pairs and short runs
                for (size_t k = stretch(rng); k > 0; --k) row.push_back(static_cast<uint8_t>(small(rng)));
                break;
        }
    }
    row.resize(width);
    return row;
}

TEST_F(RleCodec, RandomRowsRoundTripWithinTheirCapacity) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<size_t> width(0, 4000);
    for (int trial = 0; trial < 1500; ++trial) {
        const size_t n = trial < 300 ? static_cast<size_t>(trial) : width(rng);
        const Bytes row = mixedRow(rng, n);
        memkernel::clearCalls();
        checkEncoding(row, encode(row));
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "trial " << trial << ", row of " << n;
            return;
        }
    }
}

// The rows that use the most room: every byte differs from both neighbours, or
// bytes come in pairs; up to the widest row a header can describe.
TEST_F(RleCodec, WorstCaseRowsStayWithinTheirCapacity) {
    for (size_t n : {2u, 3u, 127u, 128u, 254u, 255u, 1000u, 65535u}) {
        Bytes alternating(n);
        Bytes pairs(n);
        for (size_t i = 0; i < n; ++i) {
            alternating[i] = static_cast<uint8_t>(i % 2);
            pairs[i] = static_cast<uint8_t>((i / 2) % 2);
        }
        checkEncoding(alternating, encode(alternating));
        checkEncoding(pairs, encode(pairs));
    }
}

// Random streams in blocks of exactly L bytes and destinations of exactly W
// bytes: the sanitizer build catches any access outside them.
TEST_F(RleCodec, DecoderOnGarbageStaysInBoundsAndFollowsTheRules) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<size_t> lengths(0, 700);
    std::uniform_int_distribution<uint32_t> widths(0, 400);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 4000; ++trial) {
        Bytes stream(lengths(rng));
        for (uint8_t& b : stream) b = static_cast<uint8_t>(byte(rng));
        const uint32_t W = widths(rng);
        Bytes real(W, MARKER);
        Bytes reference(W, MARKER);
        const uint32_t count =
            rleExpandRow(stream.data(), static_cast<uint32_t>(stream.size()), real.data(), W);
        const uint32_t expected = refcodec::expand8(stream.data(), static_cast<uint32_t>(stream.size()),
                                                   reference.data(), W);
        ASSERT_EQ(count, expected) << "trial " << trial;
        ASSERT_EQ(real, reference) << "trial " << trial;

        Bytes real16(W, MARKER);
        const uint32_t count16 =
            rleExpandRow16(stream.data(), static_cast<uint32_t>(stream.size()), real16.data(), W);
        Bytes reference16(W, MARKER);
        const uint32_t expected16 = refcodec::expand16(stream.data(), static_cast<uint32_t>(stream.size()),
                                                       reference16.data(), W);
        ASSERT_EQ(count16, expected16) << "trial " << trial;
        ASSERT_EQ(real16, reference16) << "trial " << trial;

        Bytes realWords(2 * size_t{W}, MARKER);
        const uint32_t countWords =
            rleExpandWords(stream.data(), static_cast<uint32_t>(stream.size()), realWords.data(), W);
        Bytes referenceWords(2 * size_t{W}, MARKER);
        const uint32_t expectedWords = refcodec::expandWords(stream.data(), static_cast<uint32_t>(stream.size()),
                                                             referenceWords.data(), W);
        ASSERT_EQ(countWords, expectedWords) << "trial " << trial;
        ASSERT_EQ(realWords, referenceWords) << "trial " << trial;
    }
}

}  // namespace
