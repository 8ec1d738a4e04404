// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_check_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "file_names.h"
#include "kernel_file.h"
#include "sgi_stream_spool.h"

SgiCheck sgiCheckFile(const std::string& path, uint64_t maxSpool) {
    SgiCheck check;
    // A stream (standard input, a pipe, a FIFO) is read at random from a
    // copy of it, as a conversion reads one.
    InputFile input;
    const std::unique_ptr<OpenedInput> opened = sgiOpenForKernel(path, SgiReach::Rows, maxSpool, &input, &check.message);
    if (!opened) {
        check.status = FLT_OPEN_FAILED;
        return check;
    }
    KernelFile file;
    if (!file.openForReading(fileNameToUtf8(input.kernelName.c_str()))) {
        check.status = FLT_OPEN_FAILED;
        check.message = std::string("cannot open: ") + std::strerror(errno);
        return check;
    }
    check.fileSize = input.size;
    check.findings = sgiCheckFindings(input.size, [&file](uint64_t offset, void* buffer, uint64_t count) {
        return file.readAt(offset, buffer, count);
    });
    return check;
}
