// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// On Linux the descriptor's entry in /proc opens the file itself again (a new
// open of the same file, at offset 0), as the tool's spools are reached.

#include <sys/stat.h>

#include "file_names.h"
#include "file_stream_name.h"
#include "kernel_services.h"

bool fileStreamName(FILE* stream, std::u16string* kernelName, uint64_t* size) {
    const int fd = fileno(stream);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::u16string name = fileNameFromUtf8("/proc/self/fd/" + std::to_string(fd));
    // Where /proc is not mounted the name opens nothing.
    const FltFileHandle probe = kernelOpen(name.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    if (probe == FLT_NO_FILE) return false;
    kernelClose(probe);
    *kernelName = name;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}
