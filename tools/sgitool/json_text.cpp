// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "json_text.h"

#include <cstdio>

#include "file_names.h"

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // No step in the loop header: each branch moves i on by the bytes it used, which is more than
    // one for a multi-byte character.
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (char32_t character = 0;
                   const size_t n = decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), i,
                                               &character)) {
            // Valid UTF-8 is copied as it stands, not escaped.
            out.append(text, i, n);
            i += n;
        } else {
            // A byte that is not UTF-8, as the kernel's file names carry it.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\udc%02x", c);
            out += buf;
            ++i;
        }
    }
    out.push_back('"');
    return out;
}
