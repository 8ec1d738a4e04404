// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Output temporaries are named after their target, ".NAME.sgitool-K" beside
// it (K a small index), so that one left behind by a process that was killed
// says what it was for, and a later run towards the same target finds it
// without listing the folder. Each is held (locked) by the process writing
// it for as long as it exists, so that a name nobody holds is known to be
// abandoned and can go.
#pragma once

#include <functional>
#include <string>

// Temporaries of one target take the lowest free index, so they sit
// together from 0 up: a look for abandoned ones stops at TEMPORARY_GAP free
// indexes in a row, each a lookup in the folder. TEMPORARY_MOST names at
// most for one target.
constexpr int TEMPORARY_GAP = 2;
constexpr int TEMPORARY_MOST = 1024;

// The name (no folder) of the temporary with `index` for a target named
// `targetName` (no folder). A name that would pass the 255 bytes a name may
// have keeps its start and gets a hash of the whole name.
std::string temporaryName(const std::string& targetName, int index);

enum class Claim {
    Made,    // the name is ours
    Taken,   // something has that name
    Lost,    // made, but removed before it was held: try the name again
    Failed,  // errno says why
};

// Gives the first free temporary name of `targetName` in `folder` ("" or a
// path ending in its separator) to make(path): a name whose temporary nobody
// holds is removed and tried again. False (errno set) when make failed or
// every name is held.
bool claimTemporaryName(const std::string& folder, const std::string& targetName,
                        const std::function<Claim(const std::string& path)>& make, std::string* path);

// Removes the temporaries of `targetName` that nobody holds, from index 0 up
// to TEMPORARY_GAP free indexes in a row.
void removeAbandonedTemporaries(const std::string& folder, const std::string& targetName);
