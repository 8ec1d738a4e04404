// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Temporary files that their process holds while it writes them: a lock that
// the system drops when the last descriptor of the file's opening closes,
// however the process ends, so that another run can tell an abandoned
// temporary from one still being written.
#pragma once

#include <string>

#include "temporary_names.h"

// Makes `path` as a new, empty file, read and write, held through *fd (a
// descriptor of the C runtime) until it is closed. Lost when someone removed
// it before it was held.
Claim createHeldTemporary(const std::string& path, int* fd);

enum class Leftover {
    Absent,   // nothing has that name
    Removed,  // an abandoned temporary, now gone
    Kept,     // held, not a regular file, or not ours to open: it stays
};

// Removes `path` when it is a regular file that no process holds.
Leftover removeAbandonedTemporary(const std::string& path);
