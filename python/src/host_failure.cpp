// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "host_failure.h"

#include <cerrno>

#include "system_files.h"

int pathError(const std::string& path, int fallback) {
    FileFacts facts;
    if (!factsOfPath(path, &facts)) return errno;
    if (facts.directory) return EISDIR;
    return fallback;
}
