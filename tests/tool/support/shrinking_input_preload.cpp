// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Preloaded into sgitool (LD_PRELOAD) by the tests of inputs that shrink
// while they are read: it cuts one file short at the moment the tool has
// mapped it, or has made its first read at a given offset, and says so on
// standard error, so that a test knows the cut came where it meant it to.
//
//   SGI_TEST_SHRINK_FILE    the file to cut
//   SGI_TEST_SHRINK_TO      the bytes it keeps
//   SGI_TEST_SHRINK_AT      "map": after the first mapping of the file; a
//                           number: after its first mapping or its first read
//                           at that offset, whichever comes first
//   SGI_TEST_SHRINK_NO_MAP  when set, mappings of the file are refused
//                           (ENODEV), so that the tool reads it instead
//
// It changes nothing else. Built without sanitizers, so that it needs no
// runtime of theirs.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> fired{false};

struct Target {
    const char* path = nullptr;
    off_t keep = 0;
    bool atMap = true;  // only after a mapping
    off_t readAt = 0;
    bool noMap = false;
};

Target target() {
    Target t;
    t.path = std::getenv("SGI_TEST_SHRINK_FILE");
    const char* keep = std::getenv("SGI_TEST_SHRINK_TO");
    const char* at = std::getenv("SGI_TEST_SHRINK_AT");
    if (t.path == nullptr || keep == nullptr || at == nullptr) {
        t.path = nullptr;
        return t;
    }
    t.keep = static_cast<off_t>(std::strtoll(keep, nullptr, 10));
    t.atMap = std::strcmp(at, "map") == 0;
    if (!t.atMap) t.readAt = static_cast<off_t>(std::strtoll(at, nullptr, 10));
    t.noMap = std::getenv("SGI_TEST_SHRINK_NO_MAP") != nullptr;
    return t;
}

bool isTarget(int fd, const Target& t) {
    if (t.path == nullptr || fired.load()) return false;
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::stat(t.path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void cut(const Target& t, const char* when) {
    if (fired.exchange(true)) return;
    const int saved = errno;
    std::string line = "shrink hook: ";
    if (::truncate(t.path, t.keep) == 0) {
        line += "cut " + std::string(t.path) + " to " + std::to_string(t.keep) + " bytes " + when + "\n";
    } else {
        line += "cannot cut " + std::string(t.path) + ": " + std::strerror(errno) + "\n";
    }
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    errno = saved;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using MapCall = void* (*)(void*, size_t, int, int, int, off_t);
using ReadCall = ssize_t (*)(int, void*, size_t, off_t);

void* mapped(MapCall real, void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    const Target t = target();
    const bool ours = fd >= 0 && isTarget(fd, t);
    if (ours && t.noMap) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    void* p = real(address, length, protection, flags, fd, offset);
    if (ours && p != MAP_FAILED) cut(t, "after its mapping");
    return p;
}

ssize_t readSome(ReadCall real, int fd, void* bytes, size_t count, off_t offset) {
    const ssize_t n = real(fd, bytes, count, offset);
    const Target t = target();
    if (!t.atMap && offset == t.readAt && n > 0 && isTarget(fd, t)) cut(t, "after its first read");
    return n;
}

}  // namespace

extern "C" {

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    static const MapCall real = next<MapCall>("mmap");
    return mapped(real, address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    static const MapCall real = next<MapCall>("mmap64");
    return mapped(real, address, length, protection, flags, fd, offset);
}

ssize_t pread(int fd, void* bytes, size_t count, off_t offset) {
    static const ReadCall real = next<ReadCall>("pread");
    return readSome(real, fd, bytes, count, offset);
}

ssize_t pread64(int fd, void* bytes, size_t count, off_t offset) {
    static const ReadCall real = next<ReadCall>("pread64");
    return readSome(real, fd, bytes, count, offset);
}

}  // extern "C"
