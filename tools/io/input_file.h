// An input file as the tool looks at it, on its way from the command line to
// the readers and to the kernel's open: the facts of one stat, and the name
// in the UTF-16 that the kernel's services take.
#pragma once

#include <cstdint>
#include <string>

struct InputFile {
    std::string path;           // as given: for messages and for readers that open by path
    std::u16string kernelName;  // the name the kernel's open takes for it
    uint64_t size = 0;          // bytes, from the one stat
    bool regular = false;       // else a stream (pipe, FIFO, device), read front to back
};

// Examines `path`: a missing file and a directory are refused, with the
// message for each in *error.
bool inputFileExamine(const std::string& path, InputFile* input, std::string* error);
