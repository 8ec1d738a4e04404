/*
 * Fills an InputFile from a single look-up of the path's facts; on a failure, a directory
 * included, only *error is written and *input keeps what it held.
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>

#include "file_names.h"
#include "stream_files.h"

bool inputFileExamine(const std::string& path, InputFile* input, std::string* error) {
    FileFacts facts;
    if (!factsOfPath(path, &facts)) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    if (facts.directory) {
        *error = "is a directory";
        return false;
    }
    input->path = path;
    input->kernelName = fileNameFromUtf8(path);
    input->size = facts.size;
    input->regular = facts.regular;
    return true;
}
