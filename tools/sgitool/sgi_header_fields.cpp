/*
 * Reads the fixed-size header in one pass, decodes three fields from that buffer, and separately
 * turns a colour map value into a word.
 */
#include "sgi_header_fields.h"

#include <fcntl.h>
#include <unistd.h>

#include "sgi_format.h"

namespace {

constexpr uint32_t IMAGENAME_OFFSET = 24;
constexpr uint32_t IMAGENAME_SIZE = 80;

// Most significant byte first: 01 02 gives 258. More than 4 bytes would overflow the result.
uint32_t big(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v = (v << 8) | p[k];
    return v;
}

}  // namespace

bool sgiReadHeaderFields(const std::string& path, SgiHeaderFields* fields) {
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    uint8_t h[SGI_HEADER_SIZE];
    size_t got = 0;
    // pread may return fewer bytes than asked, so partial reads accumulate.
    while (got < sizeof h) {
        const ssize_t n = ::pread(fd, h + got, sizeof h - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // A short file fails here, before *fields is touched.
    if (got != sizeof h) return false;
    fields->dimension = big(h + SGI_OFFSET_DIMENSION, 2);
    fields->colourMap = big(h + SGI_OFFSET_COLORMAP, 4);
    fields->imageName.clear();
    for (uint32_t k = 0; k + 1 < IMAGENAME_SIZE && h[IMAGENAME_OFFSET + k] != 0; ++k) {
        fields->imageName.push_back(static_cast<char>(h[IMAGENAME_OFFSET + k]));
    }
    return true;
}

const char* sgiColourMapKind(uint32_t colourMap) {
    static const char* const KINDS[SGI_COLORMAP_LIMIT] = {"normal", "dithered", "screen", "colormap"};
    // 0x102 gives 2, "screen".
    const uint32_t low = colourMap & 0xFF;
    return low < SGI_COLORMAP_LIMIT ? KINDS[low] : "unknown";
}
