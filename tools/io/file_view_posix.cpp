#include <sys/mman.h>
#include <unistd.h>

#include "file_view.h"

bool fileViewMap(int fd, uint64_t offset, size_t bytes, FileView* view) {
    *view = FileView{};
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const uint64_t start = offset - offset % page;
    const size_t length = bytes + static_cast<size_t>(offset - start);
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(start));
    if (p == MAP_FAILED) return false;
    view->base = p;
    view->length = length;
    view->data = static_cast<const uint8_t*>(p) + (offset - start);
    return true;
}

void fileViewUnmap(FileView* view) {
    if (view->base != nullptr) ::munmap(view->base, view->length);
    *view = FileView{};
}
