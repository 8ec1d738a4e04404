// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "opened_input.h"

#include <cerrno>
#include <cstring>

#include "file_names.h"
#include "temporary_folder_message.h"
#include "tool_error.h"

// A constructor that throws gets no destructor call, so the checks after the open close fd_
// themselves before they throw.
OpenedInput::OpenedInput(const std::string& path) : path_(path), name_(path) {
    if (isStandardInput(path)) {
        name_ = STANDARD_INPUT_NAME;
        fd_ = openStandardInput();
    } else {
        fd_ = openInput(path);
        if (fd_ < 0) throw fileError(name_, std::string("cannot open: ") + std::strerror(errno));
    }
    if (!factsOfDescriptor(fd_, &facts_)) {
        // Saved first, since closing may change errno.
        const int e = errno;
        closeInput(fd_);
        throw fileError(name_, std::string("cannot open: ") + std::strerror(e));
    }
    if (facts_.directory) {
        closeInput(fd_);
        throw fileError(name_, "is a directory");
    }
    // Kept before facts_.regular is cleared for standard input: from then on that flag tells
    // whether the input is read by offset and by its own name.
    regularFile_ = facts_.regular;
    // Standard input is read from where it stands, as a stream, even when it
    // is a regular file: its position is shared with whoever handed it over.
    if (isStandardInput(path)) facts_.regular = false;
    stream_ = std::make_unique<InputStream>(fd_, facts_.regular, name_);
}

OpenedInput::~OpenedInput() {
    closeTemporary(spool_);
    closeInput(fd_);
}

// The limit is checked on each call, even when the temporary file exists; that file is made once
// and shared by later calls.
void OpenedInput::makeSpool(uint64_t bytes, uint64_t limit) {
    if (bytes > limit) {
        throw fileError(name_, "the image needs " + std::to_string(bytes) +
                                   " bytes held in a temporary file, more than the limit of " +
                                   std::to_string(limit) + " (--max-spool)");
    }
    if (spool_ < 0) {
        spool_ = createUnnamedTemporary();
        if (spool_ < 0) {
            const int e = errno;
            throw fileError(name_, "cannot make a temporary file" + inTemporaryFolder() + ": " + std::strerror(e));
        }
    }
}

// The descriptor stays this object's, which closes it in the destructor.
int OpenedInput::spoolToFill(uint64_t bytes, uint64_t limit) {
    makeSpool(bytes, limit);
    return spool_;
}

// `bytes` is a total, not an addition: with 1000 spooled, a call for 1500 copies 500 more. The
// result is below `bytes` when the input ends first.
uint64_t OpenedInput::spool(uint64_t bytes, uint64_t limit) {
    makeSpool(bytes, limit);
    if (bytes <= spooled_) return spooled_;
    uint64_t copied = 0;
    const bool written = stream_->copyOut(spool_, bytes - spooled_, &copied);
    // Counted before a failure is thrown, as these bytes have already left the stream.
    spooled_ += copied;
    if (!written) {
        const int e = errno;
        throw fileError(name_, "cannot hold the input in a temporary file" + inTemporaryFolder() + ": " +
                                   std::strerror(e));
    }
    return spooled_;
}

InputFile OpenedInput::forKernel() {
    InputFile f;
    f.path = name_;
    f.regular = true;
    // Makes sure that the temporary file exists, so that it has a name to give: zero bytes never
    // exceed the limit and copy nothing.
    if (!facts_.regular) spool(0, 0);
    if (kernelName_.empty()) kernelName_ = fileNameFromUtf8(facts_.regular ? path_ : descriptorName(spool_));
    f.kernelName = kernelName_;
    // For a stream this is what has been spooled so far, so spool() has to come before. The name
    // leads to spool_'s descriptor, so it serves only while this object lives.
    f.size = facts_.regular ? facts_.size : spooled_;
    return f;
}
