// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The bound on what one load may hold in memory: the pixbuf it makes, and the
// file's bytes while an incremental load gathers them. 1 GiB unless the
// environment variable SGI_PIXBUF_MAX_MEMORY says otherwise, in the tool's
// --max-memory terms (a number of bytes with an optional K, M, G or T suffix,
// at most 1024T).
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t PIXBUF_DEFAULT_LIMIT = uint64_t{1} << 30;
constexpr const char* PIXBUF_LIMIT_VARIABLE = "SGI_PIXBUF_MAX_MEMORY";

// The bound now in force, read from the environment at each call; false with
// the reason in *error when the variable holds no size.
bool pixbufMemoryLimit(uint64_t* limit, std::string* error);

// "64M" as 67108864; false for anything else than digits and one suffix, for
// 0 and for more than 1024T.
bool pixbufParseSize(const std::string& text, uint64_t* bytes);
