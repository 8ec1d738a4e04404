/*
 * Parses the text headers of binary PGM, PPM and PAM files and composes the headers for writing
 * them. pnmReadHeader loads the start of the file into a HeaderText, picks a parser by the digit
 * after the P, and returns sizes together with the offset of the first sample. The parsers consume
 * the text strictly forward through one shared position, so where they stop is where the samples
 * begin. Bad input leaves as an exception that names the file.
 */
#include "pnm_format.h"

#include <cctype>
#include <vector>

#include "system_files.h"
#include "tool_error.h"

namespace {

// A header is small; a longer one is not a file this tool makes sense of.
constexpr size_t MAX_HEADER = 64 * 1024;

// A cursor over the first bytes of the file, at most MAX_HEADER of them. The buffer usually holds
// some samples too, which does no harm because only the position tells where the header ends.
class HeaderText {
public:
    HeaderText(int fd, const std::string& name) : name_(name) {
        bytes_.resize(MAX_HEADER);
        size_t got = 0;
        // One call may give fewer bytes than asked for, so the loop goes on until the buffer is
        // full or nothing more comes.
        while (got < bytes_.size()) {
            const int64_t n = readAt(fd, bytes_.data() + got, bytes_.size() - got, got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes_.resize(got);
    }

    bool atEnd() const { return pos_ >= bytes_.size(); }
    // The bytes are unsigned, so a byte of 0xFF reads as 255 and cannot be taken for the -1 that
    // marks the end. It also keeps the values within the range that isspace and isdigit accept.
    int peek() const { return atEnd() ? -1 : bytes_[pos_]; }
    int get() { return atEnd() ? -1 : bytes_[pos_++]; }
    size_t position() const { return pos_; }

    // Whitespace and # comments between the tokens of a P5/P6 header.
    void skipSpaceAndComments() {
        while (!atEnd()) {
            const int c = peek();
            if (c == '#') {
                // Stops after the newline, or at the end of the text if the comment has none.
                while (!atEnd() && get() != '\n') {}
            } else if (std::isspace(c)) {
                ++pos_;
            } else {
                break;
            }
        }
    }

    // Reads decimal digits and leaves the byte after them unread. Zero is accepted here and
    // refused later by checkSize.
    uint32_t number(const char* what, uint32_t max) {
        if (atEnd() || !std::isdigit(peek())) fail(std::string("bad ") + what + " in the header");
        uint64_t v = 0;
        while (!atEnd() && std::isdigit(peek())) {
            v = v * 10 + static_cast<uint64_t>(get() - '0');
            // Checked at each digit, so v cannot overflow however long the number is: with max
            // 65535, "70000" fails at its fifth digit.
            if (v > max) fail(std::string(what) + " too large");
        }
        return static_cast<uint32_t>(v);
    }

    std::string line() {
        std::string s;
        while (!atEnd() && peek() != '\n') s.push_back(static_cast<char>(get()));
        // A line must end in a newline; the newline is consumed but not returned.
        if (atEnd()) fail("header is truncated");
        ++pos_;
        return s;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw fileError(name_, "not a readable PNM image: " + what);
    }

private:
    std::string name_;
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

constexpr uint32_t MAX_SIZE = 0x7FFFFFFF;

// Runs after parsing, when the fields are known. For a PAM this is the only check that holds
// MAXVAL to 65535, since readP7 lets any value up to MAX_SIZE through.
void checkSize(const PnmHeader& h, HeaderText& text) {
    if (h.width < 1 || h.height < 1) text.fail("width and height must be at least 1");
    if (h.maxval < 1 || h.maxval > 65535) text.fail("MAXVAL must be 1 to 65535");
}

PnmHeader readP5P6(HeaderText& text, FileKind kind) {
    PnmHeader h;
    h.kind = kind;
    h.depth = kind == FileKind::Pgm ? 1 : 3;
    text.skipSpaceAndComments();
    h.width = static_cast<int32_t>(text.number("width", MAX_SIZE));
    text.skipSpaceAndComments();
    h.height = static_cast<int32_t>(text.number("height", MAX_SIZE));
    text.skipSpaceAndComments();
    h.maxval = text.number("maximum value", 65535);
    // Exactly one whitespace byte separates the header from the samples.
    if (text.atEnd() || !std::isspace(text.get())) text.fail("header is truncated");
    // No more whitespace may be skipped here, as a first sample of 10 or 32 would be lost with it.
    // For "P5\n4 2\n255\n" the offset is 11.
    h.dataOffset = text.position();
    checkSize(h, text);
    return h;
}

std::string trim(const std::string& s) {
    size_t a = 0;
    size_t b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Reads lines of a key and a value in any order until ENDHDR. If a key is repeated, the last value
// stands.
PnmHeader readP7(HeaderText& text, const std::string& name) {
    PnmHeader h;
    h.kind = FileKind::Pam;
    if (text.get() != '\n') text.fail("P7 must be followed by a newline");
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
    for (;;) {
        // Trimming also drops a carriage return before the newline.
        const std::string l = trim(text.line());
        if (l.empty() || l[0] == '#') continue;
        const size_t space = l.find_first_of(" \t");
        // Without a space, find_first_of gives npos and the whole line is the key, which is how
        // ENDHDR is matched.
        const std::string key = l.substr(0, space);
        const std::string value = space == std::string::npos ? "" : trim(l.substr(space));
        if (key == "ENDHDR") break;
        if (key == "TUPLTYPE") continue;  // the depth alone says what the channels are
        uint64_t v = 0;
        if (value.empty()) text.fail("no value for " + key);
        for (char c : value) {
            if (!std::isdigit(static_cast<unsigned char>(c))) text.fail("bad value for " + key);
            v = v * 10 + static_cast<uint64_t>(c - '0');
            // Keeps v from overflowing and makes the casts to int32_t below lossless.
            if (v > MAX_SIZE) text.fail(key + " too large");
        }
        if (key == "WIDTH") {
            h.width = static_cast<int32_t>(v);
            haveWidth = true;
        } else if (key == "HEIGHT") {
            h.height = static_cast<int32_t>(v);
            haveHeight = true;
        } else if (key == "DEPTH") {
            h.depth = static_cast<int32_t>(v);
            haveDepth = true;
        } else if (key == "MAXVAL") {
            h.maxval = static_cast<uint32_t>(v);
            haveMaxval = true;
        } else {
            text.fail("unknown header line " + key);
        }
    }
    // Zero is also the fields' starting value, so the flags tell a missing line from one that says
    // 0.
    if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval) {
        text.fail("WIDTH, HEIGHT, DEPTH and MAXVAL are all needed");
    }
    if (h.depth < 1 || h.depth > 4) {
        throw fileError(name, "unsupported PAM depth " + std::to_string(h.depth) +
                                  " (1 to 4 channels are read)");
    }
    // line() has consumed the newline after ENDHDR, so the position is already that of the first
    // sample.
    h.dataOffset = text.position();
    checkSize(h, text);
    return h;
}

}  // namespace

PnmHeader pnmReadHeader(int fd, const std::string& name) {
    HeaderText text(fd, name);
    if (text.get() != 'P') text.fail("no P5, P6 or P7 signature");
    const int type = text.get();
    if (type == '5') return readP5P6(text, FileKind::Pgm);
    if (type == '6') return readP5P6(text, FileKind::Ppm);
    if (type == '7') return readP7(text, name);
    // P1 to P4 are recognised only to give a message that says which types are read.
    if (type >= '1' && type <= '4') {
        throw fileError(name, std::string("unsupported PNM type P") + static_cast<char>(type) +
                                  " (binary P5, P6 and P7 are read)");
    }
    text.fail("no P5, P6 or P7 signature");
}

std::string pnmHeaderText(FileKind kind, int32_t width, int32_t height, int32_t channels) {
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    // The final newline is the single whitespace byte that readP5P6 expects, so samples can follow
    // directly. A PPM of 640 by 480 gets "P6\n640 480\n255\n", 15 bytes.
    if (kind == FileKind::Pgm) return "P5\n" + size + "\n255\n";
    if (kind == FileKind::Ppm) return "P6\n" + size + "\n255\n";
    const char* tuple = channels == 1 ? "GRAYSCALE" : channels == 3 ? "RGB" : "RGB_ALPHA";
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
           "\nDEPTH " + std::to_string(channels) + "\nMAXVAL 255\nTUPLTYPE " + tuple +
           "\nENDHDR\n";
}
