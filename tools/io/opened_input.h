// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// An input as a conversion opens it, once: a path, or "-" for standard
// input; a regular file, or a stream (a pipe, a FIFO, a device) that can be
// read only front to back. Its format is told from its first bytes, which
// stay in the stream for the reader that follows. A reader that needs to
// read at random (the filter's load, which the kernel opens by name) or more
// than once gets a stream copied into an unnamed temporary file, the spool,
// as far as the image needs it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input_file.h"
#include "input_stream.h"
#include "system_files.h"

class OpenedInput {
public:
    // Opens `path` ("-": standard input, left open at the end); a FIFO waits
    // for its writer. Throws ToolError naming the input when it cannot be
    // opened or is a directory.
    explicit OpenedInput(const std::string& path);
    ~OpenedInput();
    OpenedInput(const OpenedInput&) = delete;
    OpenedInput& operator=(const OpenedInput&) = delete;

    // The input as messages name it: the path as given, or "standard input".
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    // A regular file other than standard input, which is always read as a stream.
    bool regular() const { return facts_.regular; }
    // A regular file on the disk, standard input among them.
    bool regularFile() const { return regularFile_; }
    const FileFacts& facts() const { return facts_; }
    int descriptor() const { return fd_; }
    // The input front to back, from its first byte.
    InputStream& stream() { return *stream_; }

    // The input for the kernel's open by name: a regular file by its own
    // name and size; a stream by the spool's descriptor name, with the size
    // of what the spool holds. The name in the kernel's encoding is made
    // once, and held.
    InputFile forKernel();
    // Holds a stream in the spool from where it stood at the first call
    // until the spool has `bytes` of it or the stream ends; a later call
    // copies on from there. Nothing past that is read, so a stream that never
    // ends costs no more than the image needs. Refused, before anything is
    // copied, when `bytes` is above `limit` (--max-spool). Returns the bytes
    // held; throws ToolError.
    uint64_t spool(uint64_t bytes, uint64_t limit);
    // An empty spool that the caller fills with `bytes` of its own (rows
    // decoded from the stream), refused as spool() refuses; its descriptor.
    int spoolToFill(uint64_t bytes, uint64_t limit);
    int spoolDescriptor() const { return spool_; }

    static constexpr const char* STANDARD_INPUT_NAME = "standard input";
    static bool isStandardInput(const std::string& path) { return path == "-"; }

private:
    void makeSpool(uint64_t bytes, uint64_t limit);

    std::string path_;
    std::string name_;
    int fd_ = -1;
    FileFacts facts_;
    bool regularFile_ = false;
    std::unique_ptr<InputStream> stream_;
    int spool_ = -1;
    uint64_t spooled_ = 0;
    std::u16string kernelName_;
};
