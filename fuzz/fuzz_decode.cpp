// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The run-length row codec on arbitrary streams and widths.
//
// Input: the row width W (two bytes, big-endian), then the stream. The stream
// lies in a heap block of exactly its length L, so the address sanitizer
// reports any read at or past L; the destination is W bytes followed by a
// guard region, and every byte of it that the decoder did not report writing
// must still hold its old value. Each decoder is compared with a plain
// reference written from the format's rules. The stream, taken as a row of L
// samples and again as pairs of a run length and a value, is encoded into a
// block of exactly the capacity the encoder promises, compared byte for byte
// with the encoder's rules applied step by step, checked item by item and
// decoded back. The same for rows of 16-bit samples: the stream decoded as
// words by both 16-bit decoders, and taken as a row of L / 2 big-endian
// samples (and as pairs of a run length and a sample) through the 16-bit
// encoder.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "memory_kernel.h"
#include "reference_codec.h"
#include "sgi.h"

namespace {

constexpr size_t GUARD = 32;
constexpr size_t MAX_RUN_ROW = 2048;
constexpr int32_t LINE_LITERAL_ALLOCATE = 222;
constexpr int32_t LINE_LITERAL_RELEASE = 313;

// A destination of W bytes and a guard, filled with a pattern that differs
// from byte to byte; made once, for the widest row.
const std::vector<uint8_t>& pattern() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> v(2 * size_t{0xFFFF} + GUARD);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
        return v;
    }();
    return bytes;
}

std::vector<uint8_t> patterned(uint32_t bytes) {
    return std::vector<uint8_t>(pattern().begin(), pattern().begin() + bytes + GUARD);
}

// Bytes written must match the reference; every byte from `written` on,
// guard included, keeps the pattern.
void checkDestination(const std::vector<uint8_t>& got, const std::vector<uint8_t>& reference,
                      uint32_t written, uint32_t referenceWritten, uint32_t W) {
    FUZZ_CHECK(written == referenceWritten);
    FUZZ_CHECK(written <= W);
    FUZZ_CHECK(std::memcmp(got.data(), reference.data(), written) == 0);
    FUZZ_CHECK(std::memcmp(got.data() + written, pattern().data() + written,
                           got.size() - written) == 0);
}

void checkDecoders(const uint8_t* stream, uint32_t L, uint32_t W) {
    std::vector<uint8_t> reference = patterned(W);
    const uint32_t referenceWritten = refcodec::expand8(stream, L, reference.data(), W);

    std::vector<uint8_t> expanded = patterned(W);
    const uint32_t written = rleExpandRow(stream, L, expanded.data(), W);
    checkDestination(expanded, reference, written, referenceWritten, W);
    if (L < 2) FUZZ_CHECK(written == 0);

    std::vector<uint8_t> decoded = patterned(W);
    rleDecodeRow(stream, L, decoded.data(), W);
    FUZZ_CHECK(decoded == expanded);

    std::vector<uint8_t> reference16 = patterned(W);
    const uint32_t reference16Written = refcodec::expand16(stream, L, reference16.data(), W);
    std::vector<uint8_t> expanded16 = patterned(W);
    const uint32_t written16 = rleExpandRow16(stream, L, expanded16.data(), W);
    checkDestination(expanded16, reference16, written16, reference16Written, W);

    // Samples kept as stored: the same items, two bytes a sample.
    std::vector<uint8_t> referenceWords = patterned(2 * W);
    const uint32_t referenceWordsWritten = refcodec::expandWords(stream, L, referenceWords.data(), W);
    FUZZ_CHECK(referenceWordsWritten == reference16Written);
    std::vector<uint8_t> words = patterned(2 * W);
    const uint32_t wordsWritten = rleExpandWords(stream, L, words.data(), W);
    checkDestination(words, referenceWords, 2 * wordsWritten, 2 * referenceWordsWritten, 2 * W);
}

// What the encoder promises about its output: items of count 1 to 127 only, a
// run of one only as the first item, no literal holding three equal bytes in
// a row, and a zero count byte that ends the row and is counted in the length.
void checkEncodedItems(const uint8_t* out, int32_t length) {
    FUZZ_CHECK(length >= 1);
    FUZZ_CHECK(out[length - 1] == 0);
    int32_t pos = 0;
    const int32_t end = length - 1;
    while (pos < end) {
        const uint8_t countByte = out[pos];
        const int32_t count = countByte & 0x7F;
        FUZZ_CHECK(count >= 1);
        if (countByte & 0x80) {
            FUZZ_CHECK(pos + 1 + count <= end);
            for (int32_t t = 2; t < count; ++t) {
                const uint8_t* b = out + pos + 1 + t;
                FUZZ_CHECK(!(b[0] == b[-1] && b[0] == b[-2]));
            }
            pos += 1 + count;
        } else {
            FUZZ_CHECK(pos + 2 <= end);
            FUZZ_CHECK(count >= 2 || pos == 0);
            pos += 2;
        }
    }
    FUZZ_CHECK(pos == end);
}

int32_t encode(const uint8_t* row, int32_t n, uint8_t* out) {
    memkernel::clearCalls();
    const int32_t length = rleEncodeRow(out, row, n);
    FUZZ_CHECK(memkernel::liveBlocks().empty());
    FUZZ_CHECK(memkernel::ledgerErrors().empty());
    const std::vector<memkernel::Call> allocations = memkernel::callsOf(memkernel::Op::Allocate);
    FUZZ_CHECK(allocations.size() == 1);
    FUZZ_CHECK(allocations[0].line == LINE_LITERAL_ALLOCATE);
    FUZZ_CHECK(allocations[0].count == 1);
    FUZZ_CHECK(allocations[0].size == static_cast<uint64_t>(n));
    const std::vector<int32_t> releases = memkernel::releaseLines();
    if (allocations[0].block != nullptr) {
        FUZZ_CHECK(releases.size() == 1 && releases[0] == LINE_LITERAL_RELEASE);
    } else {
        FUZZ_CHECK(releases.empty());
    }
    return length;
}

void checkEncoder(const uint8_t* row, uint32_t n) {
    const auto capacity = static_cast<size_t>(rleEncodedRowCapacity(n));
    // Exactly the promised capacity, so that one byte more is an overflow.
    std::vector<uint8_t> out(capacity);
    const int32_t length = encode(row, static_cast<int32_t>(n), out.data());
    FUZZ_CHECK(length >= 1 && static_cast<size_t>(length) <= capacity);
    if (n >= 2) FUZZ_CHECK(static_cast<uint32_t>(length) <= n + 2 + n / 127 + 1);
    checkEncodedItems(out.data(), length);
    const std::vector<uint8_t> expected = refcodec::encode(row, static_cast<int32_t>(n));
    FUZZ_CHECK(expected.size() == static_cast<size_t>(length));
    FUZZ_CHECK(std::memcmp(out.data(), expected.data(), expected.size()) == 0);

    std::vector<uint8_t> back(n + GUARD, 0x5A);
    const uint32_t written = rleExpandRow(out.data(), static_cast<uint32_t>(length), back.data(), n);
    FUZZ_CHECK(written == n);
    FUZZ_CHECK(n == 0 || std::memcmp(back.data(), row, n) == 0);
    const std::vector<uint8_t> guard(GUARD, 0x5A);
    FUZZ_CHECK(std::memcmp(back.data() + n, guard.data(), GUARD) == 0);

    // The literal block is the kernel's, but the bytes come from the row: a
    // block that cannot be had changes nothing in the output.
    memkernel::failOp(memkernel::Op::Allocate, 2);
    std::vector<uint8_t> again(capacity);
    FUZZ_CHECK(encode(row, static_cast<int32_t>(n), again.data()) == length);
    FUZZ_CHECK(std::memcmp(again.data(), out.data(), static_cast<size_t>(length)) == 0);
}

// The item rules of checkEncodedItems, in 16-bit words: the high byte of
// every count word is 0.
void checkEncodedWordItems(const uint8_t* out, int32_t length) {
    FUZZ_CHECK(length >= 2 && length % 2 == 0);
    FUZZ_CHECK(out[length - 2] == 0 && out[length - 1] == 0);
    int32_t pos = 0;
    const int32_t end = length - 2;
    while (pos < end) {
        FUZZ_CHECK(out[pos] == 0);
        const uint8_t countByte = out[pos + 1];
        const int32_t count = countByte & 0x7F;
        FUZZ_CHECK(count >= 1);
        if (countByte & 0x80) {
            FUZZ_CHECK(pos + 2 + 2 * count <= end);
            for (int32_t t = 2; t < count; ++t) {
                const uint8_t* w = out + pos + 2 + 2 * t;
                FUZZ_CHECK(!(std::memcmp(w, w - 2, 2) == 0 && std::memcmp(w, w - 4, 2) == 0));
            }
            pos += 2 + 2 * count;
        } else {
            FUZZ_CHECK(pos + 4 <= end);
            FUZZ_CHECK(count >= 2 || pos == 0);
            pos += 4;
        }
    }
    FUZZ_CHECK(pos == end);
}

// n 16-bit samples, stored big-endian in `row` (2n bytes).
void checkWordEncoder(const uint8_t* row, uint32_t n) {
    const auto capacity = static_cast<size_t>(rleEncodedRowCapacity(n, 2));
    std::vector<uint8_t> out(capacity);
    memkernel::clearCalls();
    const int32_t length = rleEncodeWords(out.data(), row, static_cast<int32_t>(n));
    FUZZ_CHECK(memkernel::calls().empty());  // it allocates nothing
    FUZZ_CHECK(length >= 2 && static_cast<size_t>(length) <= capacity);
    checkEncodedWordItems(out.data(), length);
    std::vector<uint16_t> samples(n);
    for (uint32_t k = 0; k < n; ++k) samples[k] = static_cast<uint16_t>(fuzz::readBig16(row + 2 * k));
    const std::vector<uint8_t> expected = refcodec::encodeWords(samples);
    FUZZ_CHECK(expected.size() == static_cast<size_t>(length));
    FUZZ_CHECK(std::memcmp(out.data(), expected.data(), expected.size()) == 0);

    std::vector<uint8_t> back(2 * size_t{n} + GUARD, 0x5A);
    FUZZ_CHECK(rleExpandWords(out.data(), static_cast<uint32_t>(length), back.data(), n) == n);
    FUZZ_CHECK(n == 0 || std::memcmp(back.data(), row, 2 * size_t{n}) == 0);
    const std::vector<uint8_t> guard(GUARD, 0x5A);
    FUZZ_CHECK(std::memcmp(back.data() + 2 * size_t{n}, guard.data(), GUARD) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memkernel::reset();
    fuzz::ByteReader in(data, size);
    const uint32_t W = in.big16();
    const auto L = static_cast<uint32_t>(in.restSize());
    // A block of exactly L bytes: the sanitizer's red zone starts at position L.
    const std::vector<uint8_t> stream(in.rest(), in.rest() + L);
    checkDecoders(stream.data(), L, W);
    checkEncoder(stream.data(), L);
    // The stream again as pairs of a run length - 1 and a value: rows of long
    // runs, across every multiple of 127.
    std::vector<uint8_t> runs;
    for (size_t k = 0; k + 1 < stream.size() && runs.size() < MAX_RUN_ROW; k += 2) {
        runs.insert(runs.end(), size_t{stream[k]} + 1, stream[k + 1]);
    }
    if (runs.size() > MAX_RUN_ROW) runs.resize(MAX_RUN_ROW);
    memkernel::reset();
    checkEncoder(runs.data(), static_cast<uint32_t>(runs.size()));

    // 16-bit rows: the stream's whole words, in a block of exactly their
    // size, and runs of (count byte + 1) samples of the two bytes behind it.
    const std::vector<uint8_t> wordRow(stream.begin(), stream.begin() + (L / 2) * 2);
    checkWordEncoder(wordRow.data(), L / 2);
    std::vector<uint8_t> wordRuns;
    for (size_t k = 0; k + 2 < stream.size() && wordRuns.size() < 2 * MAX_RUN_ROW; k += 3) {
        for (size_t t = 0; t <= stream[k]; ++t) {
            wordRuns.push_back(stream[k + 1]);
            wordRuns.push_back(stream[k + 2]);
        }
    }
    if (wordRuns.size() > 2 * MAX_RUN_ROW) wordRuns.resize(2 * MAX_RUN_ROW);
    checkWordEncoder(wordRuns.data(), static_cast<uint32_t>(wordRuns.size() / 2));
    memkernel::reset();
    return 0;
}
