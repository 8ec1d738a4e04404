// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// An output file on every system, over the system's own part
// (output_file_native.h): the target told apart (standard output, a FIFO or
// a device, a file), its temporary made, written and put in its place, the
// name the filter's save opens, and the folder's sync after the commit.

#include <cerrno>
#include <cstring>
#include <string>

#include "durable_files.h"
#include "output_file.h"
#include "output_file_native.h"
#include "system_files.h"
#include "temporary_folder_message.h"
#include "temporary_names.h"
#include "tool_error.h"

namespace {

uint32_t creationMode = 0644;

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of(pathSeparators());
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

}  // namespace

void OutputFile::initialise() { creationMode = nativeOutputSetUp(); }

OutputFile::OutputFile(const std::string& target, const OutputPolicy& policy)
    : target_(target), final_(target), policy_(policy) {
    if (isStandardOutput(target)) {
        target_ = STANDARD_OUTPUT_NAME;
        toStream_ = true;
        fd_ = STANDARD_OUTPUT;
        return;
    }
    FileFacts existing;
    const bool exists = factsOfPath(target, &existing);
    if (exists && existing.directory) throw fileError(target, "is a directory");
    if (exists && nativeWrittenInPlace(existing)) {
        fd_ = openOutputStream(target);
        if (fd_ < 0) throw fileError(target, std::string("cannot open: ") + std::strerror(errno));
        toStream_ = true;
        return;
    }
    std::string error;
    if (!followSymbolicLinks(target, &final_, &error)) throw fileError(target, error);
    folder_ = directoryOf(final_);
    const std::string name = final_.substr(folder_.size());
    removeAbandonedTemporaries(folder_, name);
    // A file that is replaced keeps its permission bits; a new one has those
    // that the umask leaves. They are given at the commit: until then the
    // owner must be able to open it for writing, as the filter's save does.
    const uint32_t created = policy_.newFileMode != 0 ? policy_.newFileMode : creationMode;
    mode_ = exists ? existing.permissions : created;
    if (!nativeMakeTemporary(folder_, name, &held_, &temporary_, &unnamed_, &slot_)) {
        const int e = errno;
        throw fileError(target, "cannot create output in " + named(folder_.empty() ? std::string(".") : folder_) +
                                    ": " + std::strerror(e));
    }
    // The writers' own descriptor, closed before the commit, while the held
    // one keeps the temporary (and its lock).
    fd_ = nativeDuplicate(held_);
    if (fd_ < 0) {
        const int e = errno;
        throw fileError(target, std::string("cannot create output: ") + std::strerror(e));
    }
}

OutputFile::~OutputFile() {
    if (toStream_) {
        closeTemporary(spool_);
        // A FIFO or a device opened here; standard output stays open.
        if (fd_ > STANDARD_OUTPUT) ::closeDescriptor(fd_);
        return;
    }
    if (fd_ >= 0) ::closeDescriptor(fd_);
    // Removed while still held, so that nobody takes it for abandoned.
    nativeUntrackTemporary(&slot_);
    if (!committed_ && !linked_.empty()) nativeRemove(linked_);
    if (!committed_ && !unnamed_ && !temporary_.empty()) nativeRemove(temporary_);
    if (held_ >= 0) ::closeDescriptor(held_);
}

void OutputFile::closeDescriptor() {
    if (fd_ < 0 || toStream_) return;
    const int fd = fd_;
    fd_ = -1;
    if (::closeDescriptor(fd) != 0 && errno != EINTR) {
        throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
    }
}

// A file target: the temporary beside it, closed so that the save can open it
// by name. Standard output: an unnamed spool, made on first use, which commit
// copies out once the save has succeeded.
std::string OutputFile::nameForSave() {
    if (toStream_) {
        if (spool_ < 0) {
            spool_ = createUnnamedTemporary();
            if (spool_ < 0) {
                const int e = errno;
                throw fileError(target_, "cannot make a temporary file" + inTemporaryFolder() + ": " +
                                             std::strerror(e));
            }
            temporary_ = descriptorName(spool_);
        }
        return temporary_;
    }
    closeDescriptor();
    return temporary_;
}

bool OutputFile::commit() {
    if (toStream_) {
        if (spool_ >= 0 && !copyWholeFile(spool_, fd_)) {
            throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
        }
        committed_ = true;
        return true;
    }
    closeDescriptor();
    if (!nativeSetMode(held_, mode_)) {
        throw fileError(target_, std::string("cannot set the mode: ") + std::strerror(errno));
    }
    if (policy_.sync && !syncFileData(held_)) {
        throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
    }
    const NativePlacement placement{held_, temporary_, unnamed_, folder_, final_, policy_.noClobber, policy_.sync,
                                    &linked_, &slot_};
    std::string error;
    switch (nativePlace(placement, &error)) {
        case Placed::TargetExists:
            return false;
        case Placed::Failed:
            throw fileError(target_, "cannot replace: " + error);
        case Placed::Done:
            break;
    }
    // The temporary's name is the target's now, or another run's next.
    nativeUntrackTemporary(&slot_);
    committed_ = true;
    syncFolderOfTarget();
    return true;
}

bool OutputFile::factsOfSaved(FileFacts* facts) const {
    return factsOfDescriptor(toStream_ ? spool_ : held_, facts);
}

void OutputFile::syncFolderOfTarget() {
    if (!policy_.sync) return;
    std::string folder = folder_.empty() ? "." : folder_;
    if (folder.size() > 1 && std::strchr(pathSeparators(), folder.back()) != nullptr) folder.pop_back();
    if (policy_.folderSyncs != nullptr) {
        policy_.folderSyncs->add(folder);
        return;
    }
    if (!syncFolder(folder)) throw fileError(folder, std::string("cannot sync: ") + std::strerror(errno));
}
