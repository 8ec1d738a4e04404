// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "pnm_format.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "input_stream.h"
#include "tool_error.h"

namespace {

constexpr int END = InputStream::END;
constexpr uint32_t MAX_SIZE = 0x7FFFFFFF;
// The longest P7 keyword kept for a message; a longer one is unknown anyway.
constexpr size_t MAX_KEYWORD = 32;

// White space as PNM counts it: blank, tab, LF, VT, FF and CR.
bool isWhite(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The header's bytes, taken from the input one at a time. The header has no
// length of its own and a comment may be of any length, so nothing is kept
// but the stream's buffer: a comment streams past, and the position of the
// first sample is known exactly once the header's last byte has been taken.
class HeaderBytes {
public:
    explicit HeaderBytes(InputStream& in) : in_(in) {}

    int peek() { return in_.peek(); }
    int get() { return in_.get(); }
    uint64_t position() const { return in_.position(); }
    int skipLine(bool crEndsLine) { return in_.skipLine(crEndsLine); }

    [[noreturn]] void fail(const std::string& what) const {
        throw fileError(in_.name(), "not a readable PNM image: " + what);
    }

private:
    InputStream& in_;
};

void checkSize(const PnmHeader& h, const HeaderBytes& in) {
    if (h.width < 1 || h.height < 1) in.fail("width and height must be at least 1");
    if (h.maxval < 1 || h.maxval > 65535) in.fail("MAXVAL must be 1 to 65535");
}

// P1 to P6: the signature, then width, height and (but for PBM) MAXVAL as
// decimal numbers, separated by white space; in the binary formats (P4, P5,
// P6) then exactly one white-space byte and the samples. A comment runs from '#' to the next LF or CR and counts as
// that line end, so it may stand wherever white space may: between the
// tokens, right after a number, and right after MAXVAL, where the LF or CR
// that ends it is the one byte before the samples.

// White space and comments before a token.
void skipSeparators(HeaderBytes& in) {
    for (;;) {
        const int c = in.peek();
        if (c == '#') {
            in.get();
            in.skipLine(true);
        } else if (isWhite(c)) {
            in.get();
        } else {
            return;
        }
    }
}

// A decimal number; its digits are not kept, so its length does not
// matter, only that its value stays within `max`.
uint32_t number(HeaderBytes& in, const char* what, uint32_t max) {
    skipSeparators(in);
    const int first = in.peek();
    if (first == END) in.fail("header is truncated");
    if (!isDigit(first)) in.fail(std::string("bad ") + what + " in the header");
    uint64_t v = 0;
    while (isDigit(in.peek())) {
        v = v * 10 + static_cast<uint64_t>(in.get() - '0');
        if (v > max) in.fail(std::string(what) + " too large");
    }
    return static_cast<uint32_t>(v);
}

// P1 to P6 alike, but PBM (P1, P4) has no MAXVAL; in the plain formats the
// samples are numbers separated by white space, so the byte after the last
// number is theirs to skip (or a digit already, in P1).
PnmHeader readP1ToP6(HeaderBytes& in, char type) {
    PnmHeader h;
    h.kind = type == '3' || type == '6' ? FileKind::Ppm : FileKind::Pgm;
    h.depth = h.kind == FileKind::Pgm ? 1 : 3;
    h.plain = type <= '3';
    h.bitmap = type == '1' || type == '4';
    h.width = static_cast<int32_t>(number(in, "width", MAX_SIZE));
    h.height = static_cast<int32_t>(number(in, "height", MAX_SIZE));
    h.maxval = h.bitmap ? 1 : number(in, "maximum value", 65535);
    if (h.plain) {
        h.dataOffset = in.position();
        checkSize(h, in);
        return h;
    }
    const int c = in.get();
    if (c == END || (c == '#' && in.skipLine(true) == END)) in.fail("header is truncated");
    if (c != '#' && !isWhite(c)) {
        in.fail(h.bitmap ? "the height must be followed by white space"
                         : "MAXVAL must be followed by white space");
    }
    h.dataOffset = in.position();
    checkSize(h, in);
    return h;
}

// P7: after "P7" and LF, one item per line, a keyword and its value
// (WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE), up to the line ENDHDR; the
// samples start right after ENDHDR's LF. A line that starts with '#' is a
// comment, running to LF only (a CR inside it is part of it), and a line of
// white space is empty; both can be of any length.

// Blanks within a line: white space other than LF.
void skipBlanks(HeaderBytes& in) {
    while (in.peek() != '\n' && isWhite(in.peek())) in.get();
}

// The rest of a line whose content does not matter, LF included.
void skipRestOfLine(HeaderBytes& in) {
    if (in.skipLine(false) == END) in.fail("header is truncated");
}

// The value of a numeric keyword: digits, then nothing but blanks on the line.
uint32_t keywordValue(HeaderBytes& in, const std::string& key) {
    skipBlanks(in);
    if (in.peek() == END) in.fail("header is truncated");
    if (in.peek() == '\n') in.fail("no value for " + key);
    if (!isDigit(in.peek())) in.fail("bad value for " + key);
    uint64_t v = 0;
    while (isDigit(in.peek())) {
        v = v * 10 + static_cast<uint64_t>(in.get() - '0');
        if (v > MAX_SIZE) in.fail(key + " too large");
    }
    skipBlanks(in);
    const int c = in.get();
    if (c == END) in.fail("header is truncated");
    if (c != '\n') in.fail("bad value for " + key);
    return static_cast<uint32_t>(v);
}

PnmHeader readP7(HeaderBytes& in, const std::string& name) {
    PnmHeader h;
    h.kind = FileKind::Pam;
    if (in.get() != '\n') in.fail("P7 must be followed by a newline");
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
    for (;;) {
        skipBlanks(in);
        const int first = in.peek();
        if (first == END) in.fail("header is truncated");
        if (first == '\n') {
            in.get();
            continue;
        }
        if (first == '#') {
            skipRestOfLine(in);
            continue;
        }
        std::string key;
        bool cut = false;
        while (in.peek() != END && !isWhite(in.peek())) {
            const int c = in.get();
            if (key.size() < MAX_KEYWORD) {
                key.push_back(static_cast<char>(c));
            } else {
                cut = true;
            }
        }
        if (cut) in.fail("unknown header line " + key + "...");
        if (key == "ENDHDR") {
            skipRestOfLine(in);
            break;
        }
        if (key == "TUPLTYPE") {  // the depth alone says what the channels are
            skipRestOfLine(in);
            continue;
        }
        if (key == "WIDTH") {
            h.width = static_cast<int32_t>(keywordValue(in, key));
            haveWidth = true;
        } else if (key == "HEIGHT") {
            h.height = static_cast<int32_t>(keywordValue(in, key));
            haveHeight = true;
        } else if (key == "DEPTH") {
            h.depth = static_cast<int32_t>(keywordValue(in, key));
            haveDepth = true;
        } else if (key == "MAXVAL") {
            h.maxval = keywordValue(in, key);
            haveMaxval = true;
        } else {
            in.fail("unknown header line " + key);
        }
    }
    if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval) {
        in.fail("WIDTH, HEIGHT, DEPTH and MAXVAL are all needed");
    }
    if (h.depth < 1 || h.depth > 4) {
        throw fileError(name, "unsupported PAM depth " + std::to_string(h.depth) +
                                  " (1 to 4 channels are read)");
    }
    h.dataOffset = in.position();
    checkSize(h, in);
    return h;
}

}  // namespace

PnmHeader pnmReadHeader(InputStream& stream) {
    HeaderBytes in(stream);
    if (in.get() != 'P') in.fail("no PNM signature (P1 to P7)");
    const int type = in.get();
    if (type >= '1' && type <= '6') return readP1ToP6(in, static_cast<char>(type));
    if (type == '7') return readP7(in, stream.name());
    in.fail("no PNM signature (P1 to P7)");
}

PnmHeader pnmReadHeader(int fd, const std::string& name) {
    InputStream stream(fd, true, name);
    return pnmReadHeader(stream);
}

std::string pnmHeaderText(FileKind kind, int32_t width, int32_t height, const HostPixelLayout& layout) {
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    const std::string maxval = layout.bytesPerSample == 2 ? "65535" : "255";
    if (kind == FileKind::Pgm) return "P5\n" + size + "\n" + maxval + "\n";
    if (kind == FileKind::Ppm) return "P6\n" + size + "\n" + maxval + "\n";
    static const char* const TUPLES[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
           std::to_string(layout.channels) + "\nMAXVAL " + maxval + "\nTUPLTYPE " +
           TUPLES[layout.channels - 1] + "\nENDHDR\n";
}
