#include "sgi_header_io.h"

#include <cstring>

#include "kernel_file.h"
#include "sgi_format.h"

bool sgiReadHeaderFields(const std::string& path, SgiHeaderFields* fields) {
    KernelFile file;
    uint8_t header[SGI_HEADER_SIZE];
    if (!file.openForReading(path) || !file.readAt(0, header, SGI_HEADER_SIZE)) return false;
    *fields = sgiHeaderFields(header);
    return true;
}

bool sgiWriteImageName(const std::string& path, const std::string& name) {
    if (name.size() >= SGI_IMAGENAME_SIZE) return false;
    uint8_t field[SGI_IMAGENAME_SIZE] = {};
    std::memcpy(field, name.data(), name.size());
    KernelFile file;
    if (!file.openForUpdate(path) || !file.writeAt(SGI_OFFSET_IMAGENAME, field, sizeof field)) return false;
    return file.close();
}
