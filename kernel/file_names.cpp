// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "file_names.h"

namespace {

// Writes one to four bytes, six payload bits in each trailing byte: 0x20AC becomes E2 82 AC. It
// does not check c, so the caller must keep out surrogates and values above 0x10FFFF.
void appendUtf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Lone low surrogates serve as the escapes because decodeUtf8 never yields a surrogate, so an
// escape cannot be confused with a decoded character.
constexpr char16_t ESCAPED_BYTE_FIRST = 0xDC80;  // stands for byte 0x80
constexpr char16_t ESCAPED_BYTE_LAST = 0xDCFF;   // stands for byte 0xFF

}  // namespace

// Returns the number of bytes used, or 0 for a malformed or cut-off sequence, leaving *c
// untouched. The caller must ensure i < n.
size_t decodeUtf8(const unsigned char* s, size_t n, size_t i, char32_t* c) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
        *c = lead;
        return 1;
    }
    size_t length = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > n) return 0;
    // Keeps the lead byte's payload: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4.
    char32_t v = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[i + k] & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *c = v;
    return length;
}

std::string fileNameToUtf8(const FltChar* name) {
    std::string out;
    for (const FltChar* p = name; *p != 0; ++p) {
        char32_t c = *p;
        // Pairs are tested first, or a low half within DC80 to DCFF would be taken for an escaped
        // byte. Reading p[1] at the end meets the terminating zero. D83D DE00 gives 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (c >= ESCAPED_BYTE_FIRST && c <= ESCAPED_BYTE_LAST) {
            out.push_back(static_cast<char>(0x80 + (c - ESCAPED_BYTE_FIRST)));
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Any other unpaired surrogate becomes the replacement character, so such a name does
            // not survive the round trip.
            c = 0xFFFD;
        }
        appendUtf8(&out, c);
    }
    return out;
}

std::u16string fileNameFromUtf8(const std::string& name) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    for (size_t i = 0; i < n;) {
        char32_t c = 0;
        const size_t length = decodeUtf8(s, n, i, &c);
        if (length == 0) {
            // Only bytes from 0x80 up can fail to decode, so the subtraction stays within 0 to
            // 127. Advancing by one byte lets decoding resume at the next: E2 82 41 gives DCE2,
            // DC82, 0041.
            out.push_back(static_cast<char16_t>(ESCAPED_BYTE_FIRST + (s[i] - 0x80)));
            ++i;
            continue;
        }
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}
