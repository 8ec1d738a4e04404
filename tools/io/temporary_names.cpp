// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "temporary_names.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "held_temporary.h"

namespace {

constexpr size_t NAME_MOST = 255;
constexpr const char* MARK = ".sgitool-";

uint64_t hashName(const std::string& s) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (const char c : s) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return h;
}

std::string stemOf(const std::string& name) {
    // "." + name + MARK + up to four digits of the index.
    const size_t room = NAME_MOST - 1 - std::char_traits<char>::length(MARK) - 4;
    if (name.size() <= room) return name;
    char hash[18];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(hashName(name)));
    size_t keep = room - (sizeof hash - 1);
    // Not in the middle of a UTF-8 character.
    while (keep > 0 && (static_cast<uint8_t>(name[keep]) & 0xC0) == 0x80) --keep;
    std::string stem = name.substr(0, keep);
    stem.append(hash);
    return stem;
}

// ".STEM.sgitool-", built by appending (GCC 12 at -O3 warns wrongly about
// the temporaries of a chain of +).
std::string prefixOf(const std::string& targetName) {
    std::string prefix(".");
    prefix.append(stemOf(targetName));
    prefix.append(MARK);
    return prefix;
}

}  // namespace

std::string temporaryName(const std::string& targetName, int index) {
    std::string name = prefixOf(targetName);
    name.append(std::to_string(index));
    return name;
}

bool claimTemporaryName(const std::string& folder, const std::string& targetName,
                        const std::function<Claim(const std::string& path)>& make, std::string* path) {
    const std::string prefix = prefixOf(targetName);
    // A name lost to a remover or freed by one is tried again, a few times.
    int retries = 16;
    for (int index = 0; index < TEMPORARY_MOST;) {
        std::string candidate = folder;
        candidate.append(prefix);
        candidate.append(std::to_string(index));
        switch (make(candidate)) {
            case Claim::Made:
                *path = candidate;
                return true;
            case Claim::Failed:
                return false;
            case Claim::Lost:
                if (--retries < 0) ++index;
                continue;
            case Claim::Taken:
                if (removeAbandonedTemporary(candidate) != Leftover::Kept && --retries >= 0) continue;
                ++index;
                continue;
        }
    }
    errno = EEXIST;
    return false;
}

void removeAbandonedTemporaries(const std::string& folder, const std::string& targetName) {
    const std::string prefix = prefixOf(targetName);
    for (int index = 0, absent = 0; index < TEMPORARY_MOST && absent < TEMPORARY_GAP; ++index) {
        std::string path = folder;
        path.append(prefix);
        path.append(std::to_string(index));
        absent = removeAbandonedTemporary(path) == Leftover::Absent ? absent + 1 : 0;
    }
}
