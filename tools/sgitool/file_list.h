// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The names of a batch: those on the command line, then those of a list
// (--files-from), one a line or each ended by NUL (-0), so that a list of
// millions of names never meets the system's limit on arguments. Names are
// taken as they are, byte for byte (a newline list cannot hold a name with a
// newline in it, nor one that ends in CR, since CRLF ends a line too; empty
// lines are skipped). They are held in one block, each
// ended by NUL, at a few bytes beyond the names themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FileList {
public:
    void add(std::string_view name);
    // Reads the names of the list file `path` ("-": standard input). Throws
    // ToolError naming the list when it cannot be read.
    void addFromList(const std::string& path, bool nulSeparated);

    size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    std::string_view operator[](size_t i) const {
        const size_t start = starts_[i];
        const size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : names_.size() - 1;
        return std::string_view(names_).substr(start, end - start);
    }

private:
    std::string names_;
    std::vector<uint64_t> starts_;
};
