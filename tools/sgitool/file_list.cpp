// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "file_list.h"

#include <cerrno>
#include <cstring>

#include "opened_input.h"
#include "tool_error.h"

void FileList::add(std::string_view name) {
    starts_.push_back(names_.size());
    names_.append(name);
    names_.push_back('\0');
}

void FileList::addFromList(const std::string& path, bool nulSeparated) {
    OpenedInput list(path);
    InputStream& in = list.stream();
    const char end = nulSeparated ? '\0' : '\n';
    std::string name;
    // A line's name; a CR that ends it is the CRLF of a list written on
    // Windows, not part of the name.
    const auto take = [&] {
        if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) add(name);
        name.clear();
    };
    uint8_t block[4096];
    for (;;) {
        const size_t n = in.look(block, sizeof block);
        if (n == 0) break;
        in.read(block, n);
        for (size_t i = 0; i < n; ++i) {
            const char c = static_cast<char>(block[i]);
            if (c != end) {
                name.push_back(c);
                continue;
            }
            take();
        }
    }
    // A last name without its separator still counts.
    take();
}
