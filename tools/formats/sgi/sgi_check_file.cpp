#include "sgi_check_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "file_names.h"
#include "input_file.h"
#include "kernel_file.h"
#include "opened_input.h"
#include "sgi_stream_spool.h"
#include "tool_error.h"

SgiCheck sgiCheckFile(const std::string& path, uint64_t maxSpool) {
    SgiCheck check;
    InputFile input;
    KernelFile file;
    const bool standardInput = OpenedInput::isStandardInput(path);
    if (!standardInput && !inputFileExamine(path, &input, &check.message)) {
        check.status = FLT_OPEN_FAILED;
        return check;
    }
    // A stream (standard input, a pipe, a FIFO) is read at random from a
    // copy of it, as a conversion reads one.
    std::unique_ptr<OpenedInput> stream;
    if (standardInput || !input.regular) {
        try {
            stream = std::make_unique<OpenedInput>(path);
            input = sgiInputForKernel(*stream, SgiReach::Rows, maxSpool);
        } catch (const ToolError& e) {
            check.status = FLT_OPEN_FAILED;
            check.message = messageWithoutName(e, standardInput ? OpenedInput::STANDARD_INPUT_NAME : path);
            return check;
        }
    }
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
