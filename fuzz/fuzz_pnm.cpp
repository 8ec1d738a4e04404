// The tool's binary PNM reader on arbitrary bytes: the header reader, then
// every row through the row source, as a PNM to SGI conversion reads them.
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
// to top, and each must hold the file's samples, scaled to 8 bits by
// round(v × 255 / MAXVAL) (255 from MAXVAL up) and grey with alpha widened to
// RGBA; rows outside the image are refused.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input_file.h"
#include "pnm_format.h"
#include "pnm_row_source.h"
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

// P5, P6: width, height, MAXVAL, then one white-space byte; a comment, '#'
// to the next LF or CR, stands for that line end wherever it appears.
Expected referenceP5P6(const uint8_t* d, size_t n) {
    Expected e;
    size_t i = 2;
    uint64_t values[3] = {};
    const uint64_t limits[3] = {MAX_SIZE, MAX_SIZE, 65535};
    for (int k = 0; k < 3; ++k) {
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
    if (i == n) return ranOut();
    if (d[i] == '#') {
        while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
        if (i == n) return ranOut();
    } else if (!white(d[i])) {
        return e;
    }
    ++i;  // the one white-space byte, or the comment's line end
    if (values[0] == 0 || values[1] == 0 || values[2] == 0) return e;
    e.accepted = true;
    e.kind = d[1] == '5' ? FileKind::Pgm : FileKind::Ppm;
    e.width = values[0];
    e.height = values[1];
    e.depth = d[1] == '5' ? 1 : 3;
    e.maxval = values[2];
    e.dataOffset = i;
    return e;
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
    e.accepted = true;
    e.kind = FileKind::Pam;
    e.width = values[0];
    e.height = values[1];
    e.depth = values[2];
    e.maxval = values[3];
    e.dataOffset = i;
    return e;
}

Expected reference(const uint8_t* d, size_t n) {
    if (n >= 2 && d[0] == 'P' && d[1] == '7') return referenceP7(d, n);
    if (n >= 2 && d[0] == 'P' && (d[1] == '5' || d[1] == '6')) return referenceP5P6(d, n);
    return Expected{};
}

uint8_t to8(uint32_t v, uint32_t maxval) {
    if (v >= maxval) return 255;
    return static_cast<uint8_t>((2 * v * 255 + maxval) / (2 * maxval));
}

// Row y as the row source must deliver it.
std::vector<uint8_t> expectedRow(const uint8_t* data, const PnmHeader& h, int32_t y) {
    const size_t bytesPerSample = h.maxval > 255 ? 2 : 1;
    const size_t samples = static_cast<size_t>(h.width) * static_cast<size_t>(h.depth);
    const uint8_t* p = data + h.dataOffset + static_cast<size_t>(y) * samples * bytesPerSample;
    std::vector<uint8_t> row;
    for (size_t s = 0; s < samples; ++s) {
        const uint32_t v = bytesPerSample == 2 ? (uint32_t{p[2 * s]} << 8) | p[2 * s + 1] : p[s];
        const uint8_t b = h.maxval == 255 ? static_cast<uint8_t>(v) : to8(v, h.maxval);
        const bool grey = h.depth == 2 && s % 2 == 0;
        row.insert(row.end(), grey ? 3 : 1, b);
    }
    return row;
}

void checkRows(int fd, const uint8_t* data, size_t size, const PnmHeader& h) {
    // The rows must fit in the file, as the conversion checks before reading them.
    const uint64_t rowBytes = h.rowBytes();
    if (uint64_t(h.height) > (size - h.dataOffset) / rowBytes) return;

    PnmRowSource source(fd, h);
    FUZZ_CHECK(source.width() == h.width);
    FUZZ_CHECK(source.height() == h.height);
    FUZZ_CHECK(source.channels() == (h.depth == 2 ? 4 : h.depth));
    FUZZ_CHECK(!source.bottomUp());
    const size_t outBytes = static_cast<size_t>(h.width) * static_cast<size_t>(source.channels());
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
    return 0;
}
