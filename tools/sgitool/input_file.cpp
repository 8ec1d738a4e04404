/*
 * Checks that a path names a regular file and records its path, converted name and size; on
 * failure it returns false with the reason in *error and leaves *input untouched.
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>

#include "file_kinds.h"
#include "file_names.h"
#include "system_files.h"

bool inputFileExamine(const std::string& path, InputFile* input, std::string* error) {
    PathInfo info;
    if (!pathInfo(path, &info)) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    if (info.directory) {
        *error = "is a directory";
        return false;
    }
    if (!info.regular) {
        *error = NOT_A_REGULAR_FILE;
        return false;
    }
    input->path = path;
    input->kernelName = fileNameFromUtf8(path);
    input->size = info.size;
    return true;
}
