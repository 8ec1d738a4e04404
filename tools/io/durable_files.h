// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Putting written files on the disk: a file's data before its new name makes
// it visible, then the folder's entry, so that a power loss leaves the old
// file or the new one, never an empty one. Paths are UTF-8; calls that fail
// return false and leave errno set.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

// The data of the file open on fd (a descriptor of the C runtime), and what
// is needed to read it back, on the disk.
bool syncFileData(int fd);
// The entries of `folder` on the disk.
bool syncFolder(const std::string& folder);

// Folders whose entries changed, synced once each when asked: a batch gives
// each folder one sync at its end instead of one per file.
class FolderSyncs {
public:
    void add(const std::string& folder);
    // Syncs every folder added; the messages of those that failed ("DIR:
    // cannot sync: REASON").
    std::vector<std::string> syncAll();

private:
    std::mutex lock_;
    std::set<std::string> folders_;
};
