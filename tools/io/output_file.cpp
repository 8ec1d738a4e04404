// The part of an output file that is the same on every system: the name the
// filter's save opens, and the folder's sync after the commit.

#include <cerrno>
#include <cstring>
#include <string>

#include "durable_files.h"
#include "output_file.h"
#include "system_files.h"
#include "temporary_folder_message.h"
#include "tool_error.h"

OutputFile::OutputFile(const std::string& target, const OutputPolicy& policy)
    : target_(target), final_(target), policy_(policy) {
    if (!isStandardOutput(target)) {
        openTarget(target);
        return;
    }
    target_ = STANDARD_OUTPUT_NAME;
    toStream_ = true;
    fd_ = STANDARD_OUTPUT;
}

OutputFile::~OutputFile() {
    if (!toStream_) {
        dropFile();
        return;
    }
    closeTemporary(spool_);
    // A FIFO or a device opened here; standard output stays open.
    if (fd_ > STANDARD_OUTPUT) ::closeDescriptor(fd_);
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
    if (!toStream_) return commitFile();
    if (spool_ >= 0 && !copyWholeFile(spool_, fd_)) {
        throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
    }
    committed_ = true;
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
