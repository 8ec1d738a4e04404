// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "quoted_name.h"

#include <cstdint>
#include <cstring>

#include "file_names.h"
#include "system_files.h"

namespace {

bool alphanumeric(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool directorySeparator(uint8_t c) { return c != 0 && std::strchr(pathSeparators(), c) != nullptr; }

// Characters that no shell reads as special wherever they stand.
bool plain(uint8_t c, bool first) {
    if (alphanumeric(c) || directorySeparator(c) || std::strchr("%+,-.:@]_{}", c) != nullptr) return true;
    return !first && (c == '#' || c == '~');
}

// Characters that may stand in double quotes with a single quote: then the
// name goes in double quotes, as ls writes it.
bool plainInDoubleQuotes(uint8_t c) {
    return alphanumeric(c) || directorySeparator(c) || std::strchr("%+,-.:@]_ '", c) != nullptr;
}

// The length of the printable UTF-8 character at s[i]; 0 for a byte that
// starts no valid sequence. *control is set for a valid sequence of a
// character that is not printable (C1 controls, the line and paragraph
// separators), which is escaped whole.
size_t utf8Character(std::string_view s, size_t i, bool* control) {
    *control = false;
    char32_t code = 0;
    const size_t length = decodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), i, &code);
    if (length < 2) return 0;  // an ASCII byte is told apart by the caller
    *control = code < 0xA0 || code == 0x2028 || code == 0x2029;
    return length;
}

void appendEscape(std::string& out, uint8_t c) {
    static const char LETTERS[] = "abtnvfr";  // \a (7) to \r (13)
    out.push_back('\\');
    if (c >= 7 && c <= 13) {
        out.push_back(LETTERS[c - 7]);
        return;
    }
    out.push_back(static_cast<char>('0' + (c >> 6)));
    out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (c & 7)));
}

}  // namespace

std::string quotedName(std::string_view name) {
    if (name.empty()) return "''";
    bool quote = false;
    bool escapes = false;
    bool singleQuote = false;
    bool doubleQuotesFit = true;
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<uint8_t>(name[i]);
        if (c >= 0x80) {
            bool control = false;
            const size_t n = utf8Character(name, i, &control);
            if (n == 0 || control) escapes = true;
            i += n == 0 ? 1 : n;
            continue;
        }
        if (c < 0x20 || c == 0x7F) escapes = true;
        if (!plain(c, i == 0)) quote = true;
        if (c == '\'') singleQuote = true;
        if (!plainInDoubleQuotes(c)) doubleQuotesFit = false;
        ++i;
    }
    if (!quote && !escapes) return std::string(name);
    std::string out;
    if (!escapes && singleQuote && doubleQuotesFit) {
        out.push_back('"');
        out.append(name);
        out.push_back('"');
        return out;
    }
    out.push_back('\'');
    bool inEscapes = false;  // within $'...'
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<uint8_t>(name[i]);
        bool control = c < 0x20 || c == 0x7F;
        size_t n = 1;
        if (c >= 0x80) {
            n = utf8Character(name, i, &control);
            if (n == 0) {
                n = 1;
                control = true;
            }
        }
        if (control != inEscapes) {
            out += control ? "'$'" : "''";
            inEscapes = control;
        }
        for (size_t k = 0; k < n; ++k) {
            const auto b = static_cast<uint8_t>(name[i + k]);
            if (control) {
                appendEscape(out, b);
            } else if (b == '\'') {
                out += "'\\''";
            } else {
                out.push_back(static_cast<char>(b));
            }
        }
        i += n;
    }
    out.push_back('\'');
    return out;
}
