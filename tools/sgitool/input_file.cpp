#include "input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "file_kinds.h"
#include "file_names.h"

bool inputFileExamine(const std::string& path, InputFile* input, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = NOT_A_REGULAR_FILE;
        return false;
    }
    input->path = path;
    input->kernelName = fileNameFromUtf8(path);
    input->size = static_cast<uint64_t>(st.st_size);
    return true;
}
