// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's PNM reader on arbitrary bytes: the header reader (P1 to P7),
// then every row, as a PNM to SGI conversion reads them: the binary formats
// of whole-byte samples through the mapped row source, plain PNM and PBM
// through the stream row source.
//
// Input: the whole file. It is written into a file of its own (in memory
// where the system allows, input_file.h), since the reader takes a
// descriptor and the row source maps the file.
//
// The header is checked against a reference reader written from the format's
// rules over the bytes in memory: both accept or both refuse; an accepted
// header has the reference's kind, sizes, MAXVAL and offset of the first
// sample; a refusal says "header is truncated" exactly when the file ends
// inside the header. When the file holds the rows the header claims, every
// row is read twice top to bottom (once per pass of a save) and then bottom
// to top, and each must hold the file's samples at their own size (one byte
// up to MAXVAL 255, two in the machine's order above it), scaled to that
// size's full range by round(v × 255 / MAXVAL) or round(v × 65535 / MAXVAL)
// (the top from MAXVAL up), one channel per sample of the file's tuple, PBM
// black as 0 and white as 255; rows outside the image are refused.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input_file.h"
#include "input_stream.h"
#include "pnm_format.h"
#include "pnm_row_source.h"
#include "pnm_stream_row_source.h"
#include "tool_error.h"

namespace {

constexpr char FILE_NAME[] = "in.pnm";
constexpr uint64_t MAX_SIZE = 0x7FFFFFFF;

struct Expected {
    bool accepted = false;
    bool ranOut = false;  // refused because the file ends inside the header
    FileKind kind = FileKind::Unknown;
    uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    uint64_t dataOffset = 0;
};

bool white(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

Expected ranOut() {
    Expected e;
    e.ranOut = true;
    return e;
}

// A header the reader accepts, its samples from dataOffset on.
Expected accepted(FileKind kind, uint64_t width, uint64_t height, uint64_t depth, uint64_t maxval,
                  uint64_t dataOffset) {
    return Expected{true, false, kind, width, height, depth, maxval, dataOffset};
}

// P1 to P6: width, height and (but for PBM, P1 and P4) MAXVAL; in the
// binary formats then one white-space byte, while the plain formats' samples
// start right after the last number. A comment, '#' to the next LF or CR,
// stands for that line end wherever it appears.
Expected referenceP1ToP6(const uint8_t* d, size_t n) {
    Expected e;
    const bool bitmap = d[1] == '1' || d[1] == '4';
    const bool plain = d[1] <= '3';
    const int count = bitmap ? 2 : 3;
    size_t i = 2;
    uint64_t values[3] = {};
    const uint64_t limits[3] = {MAX_SIZE, MAX_SIZE, 65535};
    for (int k = 0; k < count; ++k) {
        while (i < n && (white(d[i]) || d[i] == '#')) {
            if (d[i] == '#') {
                while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
            }
            if (i < n) ++i;
        }
        if (i == n) return ranOut();
        if (!digit(d[i])) return e;
        for (; i < n && digit(d[i]); ++i) {
            values[k] = values[k] * 10 + (d[i] - '0');
            if (values[k] > limits[k]) return e;
        }
    }
    if (bitmap) values[2] = 1;  // PBM's samples are single bits
    if (plain) {
        if (values[0] == 0 || values[1] == 0 || values[2] == 0) return e;
        return accepted(d[1] == '3' ? FileKind::Ppm : FileKind::Pgm, values[0], values[1], d[1] == '3' ? 3 : 1,
                        values[2], i);
    }
    if (i == n) return ranOut();
    if (d[i] == '#') {
        while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
        if (i == n) return ranOut();
    } else if (!white(d[i])) {
        return e;
    }
    ++i;  // the one white-space byte, or the comment's line end
    if (values[0] == 0 || values[1] == 0 || values[2] == 0) return e;
    return accepted(d[1] == '6' ? FileKind::Ppm : FileKind::Pgm, values[0], values[1], d[1] == '6' ? 3 : 1,
                    values[2], i);
}

// P7: lines after "P7\n"; blank lines and lines starting with '#' (after
// blanks) are skipped; WIDTH, HEIGHT, DEPTH and MAXVAL take a decimal value
// alone on their line, TUPLTYPE anything; the samples follow ENDHDR's line.
Expected referenceP7(const uint8_t* d, size_t n) {
    Expected e;
    if (n < 3 || d[2] != '\n') return e;
    const std::string names[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    uint64_t values[4] = {};
    bool have[4] = {};
    size_t i = 3;
    for (;;) {
        size_t end = i;
        while (end < n && d[end] != '\n') ++end;
        const bool complete = end < n;
        size_t a = i;
        while (a < end && white(d[a])) ++a;
        const size_t next = end + 1;
        if (a == end || d[a] == '#') {
            if (!complete) return ranOut();
            i = next;
            continue;
        }
        size_t b = a;
        while (b < end && !white(d[b])) ++b;
        const std::string key(reinterpret_cast<const char*>(d + a), b - a);
        if (key == "ENDHDR" || key == "TUPLTYPE") {
            if (!complete) return ranOut();
            i = next;
            if (key == "ENDHDR") break;
            continue;
        }
        int which = -1;
        for (int k = 0; k < 4; ++k) {
            if (key == names[k]) which = k;
        }
        if (which < 0) return e;
        size_t v = b;
        while (v < end && white(d[v])) ++v;
        if (v == end) return complete ? e : ranOut();
        if (!digit(d[v])) return e;
        uint64_t value = 0;
        for (; v < end && digit(d[v]); ++v) {
            value = value * 10 + (d[v] - '0');
            if (value > MAX_SIZE) return e;
        }
        for (; v < end; ++v) {
            if (!white(d[v])) return e;
        }
        if (!complete) return ranOut();
        values[which] = value;
        have[which] = true;
        i = next;
    }
    if (!have[0] || !have[1] || !have[2] || !have[3]) return e;
    if (values[0] == 0 || values[1] == 0 || values[2] < 1 || values[2] > 4 || values[3] == 0 ||
        values[3] > 65535) {
        return e;
    }
    return accepted(FileKind::Pam, values[0], values[1], values[2], values[3], i);
}

Expected reference(const uint8_t* d, size_t n) {
    if (n >= 2 && d[0] == 'P' && d[1] == '7') return referenceP7(d, n);
    if (n >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6') return referenceP1ToP6(d, n);
    return Expected{};
}

// v on 0 to MAXVAL onto 0 to top, rounded half up.
uint32_t toFullRange(uint32_t v, uint32_t maxval, uint32_t top) {
    if (v >= maxval) return top;
    return static_cast<uint32_t>((2 * uint64_t{v} * top + maxval) / (2 * uint64_t{maxval}));
}

// Appends a sample of `bytesPerSample` bytes in the machine's order.
void appendSample(std::vector<uint8_t>* row, size_t bytesPerSample, uint32_t value) {
    if (bytesPerSample == 1) {
        row->push_back(static_cast<uint8_t>(value));
        return;
    }
    const auto wide = static_cast<uint16_t>(value);
    uint8_t bytes[2];
    std::memcpy(bytes, &wide, 2);
    row->insert(row->end(), bytes, bytes + 2);
}

// Row y as the row source must deliver it.
std::vector<uint8_t> expectedRow(const uint8_t* data, const PnmHeader& h, int32_t y) {
    const size_t bytesPerSample = h.maxval > 255 ? 2 : 1;
    const uint32_t top = bytesPerSample == 2 ? 65535 : 255;
    const size_t samples = static_cast<size_t>(h.width) * static_cast<size_t>(h.depth);
    const uint8_t* p = data + h.dataOffset + static_cast<size_t>(y) * samples * bytesPerSample;
    std::vector<uint8_t> row;
    for (size_t s = 0; s < samples; ++s) {
        const uint32_t v = bytesPerSample == 2 ? (uint32_t{p[2 * s]} << 8) | p[2 * s + 1] : p[s];
        appendSample(&row, bytesPerSample, toFullRange(v, h.maxval, top));
    }
    return row;
}

void checkRows(int fd, const uint8_t* data, size_t size, const PnmHeader& h) {
    // The mapped row source serves the binary formats of whole bytes a sample.
    if (h.plain || h.bitmap) return;
    // The rows must fit in the file, as the conversion checks before reading them.
    const uint64_t rowBytes = h.rowBytes();
    if (uint64_t(h.height) > (size - h.dataOffset) / rowBytes) return;

    PnmRowSource source(fd, h);
    FUZZ_CHECK(source.width() == h.width);
    FUZZ_CHECK(source.height() == h.height);
    FUZZ_CHECK(source.channels() == h.depth);
    FUZZ_CHECK(source.bytesPerSample() == (h.maxval > 255 ? 2 : 1));
    FUZZ_CHECK(!source.bottomUp());
    const size_t outBytes = static_cast<size_t>(h.width) * static_cast<size_t>(source.channels()) *
                            static_cast<size_t>(source.bytesPerSample());
    std::vector<int32_t> order;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < h.height; ++y) order.push_back(y);
    }
    for (int32_t y = h.height - 1; y >= 0; --y) order.push_back(y);
    for (const int32_t y : order) {
        const uint8_t* row = source.row(y);
        FUZZ_CHECK(row != nullptr);
        const std::vector<uint8_t> want = expectedRow(data, h, y);
        FUZZ_CHECK(want.size() == outBytes);
        FUZZ_CHECK(std::memcmp(row, want.data(), outBytes) == 0);
    }
    FUZZ_CHECK(source.row(-1) == nullptr);
    FUZZ_CHECK(source.row(h.height) == nullptr);
}

// The rows of a plain PNM or a PBM as the format's rules give them: samples
// after white space and comments ('#' to LF or CR), one digit each in P1;
// rows of whole bytes in P4. Decoding stops at the first row that cannot be
// completed.
std::vector<std::vector<uint8_t>> referenceStreamRows(const uint8_t* d, size_t n, const PnmHeader& h) {
    std::vector<std::vector<uint8_t>> rows;
    const size_t samples = static_cast<size_t>(h.width) * static_cast<size_t>(h.depth);
    const size_t bytesPerSample = !h.bitmap && h.maxval > 255 ? 2 : 1;
    const uint32_t top = bytesPerSample == 2 ? 65535 : 255;
    size_t i = h.dataOffset;
    for (int32_t y = 0; y < h.height; ++y) {
        std::vector<uint8_t> row;
        if (!h.plain) {  // P4
            const size_t bytes = (static_cast<size_t>(h.width) + 7) / 8;
            if (n - i < bytes) return rows;
            for (size_t x = 0; x < samples; ++x) row.push_back((d[i + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
            i += bytes;
            rows.push_back(row);
            continue;
        }
        for (size_t k = 0; k < samples; ++k) {
            while (i < n && (white(d[i]) || d[i] == '#')) {
                if (d[i] == '#') {
                    while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
                }
                if (i < n) ++i;
            }
            if (i == n || !digit(d[i])) return rows;
            uint64_t v = 0;
            if (h.bitmap) {
                if (d[i] > '1') return rows;
                v = d[i++] - '0';
                row.push_back(v == 1 ? 0 : 255);
                continue;
            }
            for (; i < n && digit(d[i]); ++i) v = std::min<uint64_t>(v * 10 + (d[i] - '0'), 1u << 20);
            appendSample(&row, bytesPerSample,
                         v >= h.maxval ? top : toFullRange(static_cast<uint32_t>(v), h.maxval, top));
        }
        rows.push_back(row);
    }
    return rows;
}

// Plain PNM and PBM through the stream row source, top to bottom twice (a
// save's passes, which read the file again) and then a row out of order:
// each row that the reference completes must match, and the first that it
// cannot must fail, as must every request after it in the same pass.
void checkStreamRows(int fd, const uint8_t* data, size_t size, const PnmHeader& h) {
    if (!h.plain && !h.bitmap) return;
    if (uint64_t(h.width) * uint64_t(h.height) > (uint64_t{1} << 18)) return;  // keep runs short
    const std::vector<std::vector<uint8_t>> want = referenceStreamRows(data, size, h);
    InputStream in(fd, true, FILE_NAME);
    in.seek(h.dataOffset);
    PnmStreamRowSource source(in, h);
    FUZZ_CHECK(source.channels() == h.depth);
    FUZZ_CHECK(source.bytesPerSample() == (!h.bitmap && h.maxval > 255 ? 2 : 1));
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < h.height; ++y) {
            const uint8_t* row = source.row(y);
            if (static_cast<size_t>(y) >= want.size()) {
                FUZZ_CHECK(row == nullptr);
                FUZZ_CHECK(!source.errorText().empty());
                break;
            }
            FUZZ_CHECK(row != nullptr);
            FUZZ_CHECK(std::memcmp(row, want[static_cast<size_t>(y)].data(), want[static_cast<size_t>(y)].size()) == 0);
        }
    }
    if (!want.empty()) {
        const uint8_t* first = source.row(0);
        FUZZ_CHECK(first != nullptr && std::memcmp(first, want[0].data(), want[0].size()) == 0);
    }
    FUZZ_CHECK(source.row(-1) == nullptr);
    FUZZ_CHECK(source.row(h.height) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = fuzzInputFile(data, size);
    const Expected e = reference(data, size);
    PnmHeader h;
    try {
        h = pnmReadHeader(fd, FILE_NAME);
    } catch (const ToolError& error) {
        const std::string message = error.what();
        FUZZ_CHECK(!e.accepted);
        FUZZ_CHECK(message.rfind(std::string(FILE_NAME) + ": ", 0) == 0);
        FUZZ_CHECK(e.ranOut == (message.find("header is truncated") != std::string::npos));
        return 0;
    }
    FUZZ_CHECK(e.accepted);
    FUZZ_CHECK(h.kind == e.kind);
    FUZZ_CHECK(uint64_t(h.width) == e.width);
    FUZZ_CHECK(uint64_t(h.height) == e.height);
    FUZZ_CHECK(uint64_t(h.depth) == e.depth);
    FUZZ_CHECK(h.maxval == e.maxval);
    FUZZ_CHECK(h.dataOffset == e.dataOffset);
    FUZZ_CHECK(h.dataOffset <= size);
    checkRows(fd, data, size, h);
    checkStreamRows(fd, data, size, h);
    return 0;
}
