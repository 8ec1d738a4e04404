// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include <cstdlib>

#include "environment.h"

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}
