// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "durable_files.h"

#include <cerrno>
#include <cstring>

void FolderSyncs::add(const std::string& folder) {
    std::lock_guard<std::mutex> hold(lock_);
    folders_.insert(folder);
}

std::vector<std::string> FolderSyncs::syncAll() {
    std::set<std::string> folders;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Taken out under the lock and synced without it, so add() never waits for the disk; a
        // folder added meanwhile is left for the next call.
        folders.swap(folders_);
    }
    std::vector<std::string> failures;
    for (const std::string& folder : folders) {
        if (!syncFolder(folder)) {
            // A failed folder is reported but not queued again.
            failures.push_back(folder + ": cannot sync: " + std::strerror(errno));
        }
    }
    return failures;
}
