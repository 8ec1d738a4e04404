#include "opened_input.h"

#include <cerrno>
#include <cstring>

#include "file_names.h"
#include "temporary_folder_message.h"
#include "tool_error.h"

OpenedInput::OpenedInput(const std::string& path) : path_(path), name_(path) {
    if (isStandardInput(path)) {
        name_ = STANDARD_INPUT_NAME;
        fd_ = openStandardInput();
    } else {
        fd_ = openInput(path);
        if (fd_ < 0) throw fileError(name_, std::string("cannot open: ") + std::strerror(errno));
    }
    if (!factsOfDescriptor(fd_, &facts_)) {
        const int e = errno;
        closeInput(fd_);
        throw fileError(name_, std::string("cannot open: ") + std::strerror(e));
    }
    if (facts_.directory) {
        closeInput(fd_);
        throw fileError(name_, "is a directory");
    }
    // Standard input is read from where it stands, as a stream, even when it
    // is a regular file: its position is shared with whoever handed it over.
    if (isStandardInput(path)) facts_.regular = false;
    stream_ = std::make_unique<InputStream>(fd_, facts_.regular, name_);
}

OpenedInput::~OpenedInput() {
    closeTemporary(spool_);
    closeInput(fd_);
}

int OpenedInput::spoolRest(uint64_t limit) {
    if (spool_ >= 0) return spool_;
    spool_ = createUnnamedTemporary();
    if (spool_ < 0) {
        const int e = errno;
        throw fileError(name_, "cannot make a temporary file" + inTemporaryFolder() + ": " + std::strerror(e));
    }
    bool copied = true;
    if (limit == UINT64_MAX) {
        copied = stream_->copyRest(spool_);
    } else {
        std::unique_ptr<uint8_t[]> head(new uint8_t[static_cast<size_t>(limit)]);
        const size_t n = stream_->look(head.get(), static_cast<size_t>(limit));
        copied = writeAll(spool_, head.get(), n);
    }
    if (!copied) {
        const int e = errno;
        throw fileError(name_, "cannot hold the input in a temporary file" + inTemporaryFolder() + ": " +
                                   std::strerror(e));
    }
    return spool_;
}

InputFile OpenedInput::forKernel(uint64_t limit) {
    InputFile f;
    f.path = name_;
    f.regular = true;
    if (facts_.regular) {
        f.kernelName = fileNameFromUtf8(path_);
        f.size = facts_.size;
        return f;
    }
    const int spool = spoolRest(limit);
    FileFacts spooled;
    factsOfDescriptor(spool, &spooled);
    f.kernelName = fileNameFromUtf8(descriptorName(spool));
    f.size = spooled.size;
    if (limit != UINT64_MAX) {
        uint8_t block[16384];
        stream_->seek(stream_->position() + spooled.size);  // past what the spool holds
        for (size_t n; (n = stream_->look(block, sizeof block)) > 0;) {
            stream_->read(block, n);
            f.size += n;
        }
    }
    return f;
}
