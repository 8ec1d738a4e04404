// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The real kernel's file services against a model of the file they stand for.
//
// A program of operations runs on one scratch file twice over: through
// kernelOpen, kernelSeek, kernelRead, kernelWrite and kernelClose, with their
// kept positions, read-ahead windows and gathered appends, and on a model of
// the file's bytes and a position, which is what a descriptor used with
// lseek, read and write gives. Every result and every byte read must agree,
// the bytes of a read buffer past what was read must keep their old value,
// and after each close the descriptor must be closed, no write counted as
// lost, and the file, read back with pread, must have the model's size and
// hold the model's bytes.
//
// Input, from the front (missing bytes read as 0):
//   byte 0  bits 0-3: the file's size before the program (SIZES below);
//           bits 4-5: the first open (read-only, read-write, create-truncate,
//           none)
//   byte 1  the seed of the file's bytes and of every write's bytes
//   then    operations, each one byte (bits 0-2 what, bit 3 the origin of a
//           seek) and its operands:
//             0 open read-only, as a load does (0, permission 0x100)
//             1 open read-write without truncation (0x102, 0x80)
//             2 create and truncate, as a save does (0x302, 0x80)
//               (an open first closes the handle before it)
//             3 seek to a target; bit 3 set: from the current position
//             4 position query: a seek by 0 from the current position
//             5 read, 6 write at the kept position, of an amount
//             7 close
//           Operations that need a handle are skipped while none is open.
//   amount  one byte a, by bits 0-1: a >> 2 bytes; a 16-bit count; an edge
//           of the windows or of the gathering buffer (EDGES[bits 2-4])
//           moved by a signed byte; a 24-bit count up to 4 MiB
//   target  one byte t, by bits 0-2 (x = t >> 3): a 24-bit place inside the
//           file; the end moved by a signed byte; window edge x moved by a
//           signed byte; the position moved by a signed 16-bit number; a far
//           place, FAR[x]; any 64-bit offset (8 bytes, used as the offset as
//           it is, whatever the origin); x - 16; a place inside the file
//
// Past what the file holds, the system decides which seeks it allows; the
// model asks it with lseek on a descriptor of its own. A write whose end
// would lie beyond any offset is refused by the system and must fail with
// the position kept. The model holds the file's first 6 MiB densely and
// writes that end past them as stretches of their own (at most 4 MiB of them
// a program), so that the file may grow to the largest size the system
// takes while a run stays fast and small; a write across that size, which
// the system would take only in part, is skipped, and so is a read of bytes
// of the file whose end lies beyond any offset, which the plain call refuses
// whole. No transfer exceeds 4 MiB, and a program moves at most 24 MiB in at
// most 256 operations.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_names.h"
#include "file_services.h"
#include "fuzz_support.h"
#include "kernel_services.h"

namespace {

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;
constexpr int64_t WINDOW = 256 * KiB;  // the kernel's read-ahead window
constexpr int64_t MAX_FILE = 6 * MiB;
constexpr int64_t MAX_AMOUNT = 4 * MiB;
constexpr int64_t MAX_MOVED = 24 * MiB;
constexpr int MAX_OPERATIONS = 256;

constexpr int64_t SIZES[16] = {0,          1,          511,         512,
                               4095,       65536,      WINDOW - 1,  WINDOW,
                               WINDOW + 1, 2 * WINDOW + 7, MiB - 1, MiB,
                               MiB + 1,    5 * WINDOW / 2 + 3, 3 * WINDOW + 100, 4 * MiB + 1};
// Window edges, and the gathering buffer's 1 MiB and its multiples.
constexpr int64_t EDGES[8] = {WINDOW, 2 * WINDOW, 3 * WINDOW, MiB, MiB + WINDOW, 2 * MiB, 3 * MiB, 4 * MiB};
constexpr int64_t FAR[32] = {
    INT64_MAX,           INT64_MAX - 1,       INT64_MAX - WINDOW,  INT64_MIN,
    INT64_MIN + 1,       -1,                  -2,                  INT32_MIN,
    INT32_MAX,           int64_t{1} << 31,    (int64_t{1} << 32) - 1, int64_t{1} << 32,
    (int64_t{1} << 32) + 1, int64_t{1} << 40, (int64_t{1} << 44) - 1, int64_t{1} << 44,
    int64_t{1} << 62,    (int64_t{1} << 62) + WINDOW - 1, MAX_FILE, MAX_FILE + 1,
    8 * MiB,             16 * MiB,            256 * MiB,           INT64_MAX / 2,
    -WINDOW,             -MiB,                INT64_MIN / 2,       (int64_t{1} << 53) + 1,
    int64_t{1} << 50,    (int64_t{1} << 48) - 1, int64_t{1} << 41, 1'000'000'000'000};

// The scratch file, one per process and reused by every run, in memory where
// the system offers a file system there; removed when the process ends
// normally, or by a later process once this one is gone.
struct Scratch {
    std::string path;
    std::u16string name;
    int fd = -1;  // plain descriptor: sets the file up, reads it back, asks about seeks
    int64_t largestSize = 0;  // the largest file the system takes here
    // Blocks kept from run to run, since fresh pages for every transfer cost
    // more than the transfers. A transfer of n bytes uses the last n bytes of
    // its block, so that a byte put past them lies past the block's end.
    std::vector<uint8_t> readBlock = std::vector<uint8_t>(static_cast<size_t>(MAX_AMOUNT));
    std::vector<uint8_t> writeBlock = std::vector<uint8_t>(static_cast<size_t>(MAX_AMOUNT));
    std::vector<uint8_t> fileBytes;      // the file read back
    std::vector<uint8_t> expectedBytes;  // what the model says is there
    std::vector<uint8_t> modelBytes;     // lent to each run's model

    Scratch();
    ~Scratch() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

std::string scratchDirectory() {
    struct stat st {};
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

constexpr char SCRATCH_PREFIX[] = "fuzz_file_services.";

// A run that ends without its destructor (a crash, a kill, and every run a
// crash minimisation makes) leaves its file: such files are removed once the
// process that named them is gone.
void removeStaleScratchFiles(const std::string& directory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(SCRATCH_PREFIX, 0) != 0) continue;
        const std::string digits = name.substr(sizeof SCRATCH_PREFIX - 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        const auto pid = static_cast<pid_t>(std::stol(digits));
        if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlink(entry.path().c_str());
    }
}

Scratch::Scratch()
    : path(scratchDirectory() + "/" + SCRATCH_PREFIX + std::to_string(::getpid())),
      name(fileNameFromUtf8(path)),
      fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    removeStaleScratchFiles(scratchDirectory());
    // The system lets a descriptor seek up to the largest size a file may
    // have on this file system, and no further.
    int64_t refused = INT64_MAX;
    if (::lseek(fd, static_cast<off_t>(refused), SEEK_SET) >= 0) {
        largestSize = INT64_MAX;
    } else {
        while (refused - largestSize > 1) {
            const int64_t middle = largestSize + (refused - largestSize) / 2;
            if (::lseek(fd, static_cast<off_t>(middle), SEEK_SET) >= 0) {
                largestSize = middle;
            } else {
                refused = middle;
            }
        }
    }
}

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Noise, made once: the bytes of the file before a program and of every
// write are stretches of it, each starting at a place chosen by its seed, so
// that bytes from a wrong place or from an earlier write show.
constexpr size_t NOISE_STARTS = size_t{1} << 20;

const uint8_t* noise(uint64_t seed) {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> v(static_cast<size_t>(std::max(MAX_AMOUNT, MAX_FILE)) + NOISE_STARTS);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t k = 0; k + 8 <= v.size(); k += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(v.data() + k, &x, 8);
        }
        return v;
    }();
    return bytes.data() + (seed * 0x9E3779B97F4A7C15ull >> 40) % NOISE_STARTS;
}

// The value a read buffer holds before the read; past what a read returns it
// must still hold it.
constexpr uint8_t UNREAD = 0xA5;

bool allUnread(const uint8_t* p, size_t n) {
    static const std::vector<uint8_t> unread(64 * KiB, UNREAD);
    for (size_t done = 0; done < n; done += unread.size()) {
        if (std::memcmp(p + done, unread.data(), std::min(unread.size(), n - done)) != 0) return false;
    }
    return true;
}

void pwriteAll(int fd, const uint8_t* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd, p + done, n - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        FUZZ_CHECK(put > 0);
        done += static_cast<size_t>(put);
    }
}

// n bytes of the file from at, read with pread.
void readBack(int fd, int64_t at, size_t n, std::vector<uint8_t>& bytes) {
    bytes.resize(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, bytes.data() + done, n - done, static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        FUZZ_CHECK(got > 0);
        done += static_cast<size_t>(got);
    }
}

int64_t wrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t signedByte(fuzz::ByteReader& in) { return static_cast<int8_t>(in.byte()); }
int64_t big24(fuzz::ByteReader& in) {
    const uint32_t high = in.byte();
    return static_cast<int64_t>((high << 16) | in.big16());
}

// What a descriptor used with lseek, read and write would make of the file:
// its first bytes, densely, and what was written ending past MAX_FILE, as
// stretches over them, each kept up to date by the writes after it; the rest
// of the file reads as zeros.
struct Stretch {
    int64_t start;
    std::vector<uint8_t> bytes;
};

struct Model {
    std::vector<uint8_t> bytes;  // from offset 0, no further than MAX_FILE
    std::vector<Stretch> stretches;
    int64_t stretchBytes = 0;
    int64_t size = 0;
    int64_t position = 0;
    bool writable = false;

    // n bytes written at at: over the stretches they overlap, and into the
    // dense bytes or as a stretch of their own when they end past MAX_FILE.
    void write(int64_t at, const uint8_t* data, size_t n) {
        const int64_t end = at + static_cast<int64_t>(n);
        for (Stretch& s : stretches) {
            const int64_t from = std::max(at, s.start);
            const int64_t to = std::min(end, s.start + static_cast<int64_t>(s.bytes.size()));
            if (from < to) {
                std::memcpy(s.bytes.data() + (from - s.start), data + (from - at), static_cast<size_t>(to - from));
            }
        }
        if (end > MAX_FILE) {
            stretches.push_back(Stretch{at, std::vector<uint8_t>(data, data + n)});
            stretchBytes += static_cast<int64_t>(n);
        } else {
            if (end > static_cast<int64_t>(bytes.size())) bytes.resize(static_cast<size_t>(end), 0);
            std::memcpy(bytes.data() + at, data, n);
        }
        size = std::max(size, end);
    }

    // The n bytes from at, which lie inside the file.
    void read(int64_t at, size_t n, uint8_t* out) const {
        if (n == 0) return;
        std::memset(out, 0, n);
        const int64_t end = at + static_cast<int64_t>(n);
        const auto dense = static_cast<int64_t>(bytes.size());
        if (at < dense) std::memcpy(out, bytes.data() + at, static_cast<size_t>(std::min(end, dense) - at));
        for (const Stretch& s : stretches) {
            const int64_t from = std::max(at, s.start);
            const int64_t to = std::min(end, s.start + static_cast<int64_t>(s.bytes.size()));
            if (from < to) {
                std::memcpy(out + (from - at), s.bytes.data() + (from - s.start), static_cast<size_t>(to - from));
            }
        }
    }
};

// The most that a program writes past MAX_FILE.
constexpr int64_t MAX_STRETCH_BYTES = 4 * MiB;

struct Run {
    Scratch& file;
    Model model;
    FltFileHandle handle = FLT_NO_FILE;
    uint64_t lostBefore = 0;
    uint64_t seed = 0;
    uint64_t writes = 0;
    int64_t moved = 0;
};

int32_t amount(fuzz::ByteReader& in) {
    const uint8_t a = in.byte();
    int64_t n = 0;
    switch (a & 3) {
        case 0: n = a >> 2; break;
        case 1: n = in.big16(); break;
        case 2: n = EDGES[(a >> 2) & 7] + signedByte(in); break;
        default: n = big24(in) % (MAX_AMOUNT + 1); break;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, MAX_AMOUNT));
}

// The offset of a seek for its origin.
int64_t seekOffset(fuzz::ByteReader& in, const Model& m, bool fromPosition) {
    const uint8_t t = in.byte();
    const int64_t x = t >> 3;
    int64_t target = 0;
    switch (t & 7) {
        case 0:
        case 7: target = m.size == 0 ? 0 : big24(in) % wrappingAdd(m.size, 1); break;
        case 1: target = wrappingAdd(m.size, signedByte(in)); break;
        case 2: target = WINDOW * x + signedByte(in); break;
        case 3: target = wrappingAdd(m.position, static_cast<int16_t>(in.big16())); break;
        case 4: target = FAR[x]; break;
        case 5: {
            uint64_t raw = 0;
            for (int k = 0; k < 8; ++k) raw = (raw << 8) | in.byte();
            return static_cast<int64_t>(raw);
        }
        default: target = x - 16; break;
    }
    return fromPosition ? wrappingAdd(target, -m.position) : target;
}

// Kind 0 as a load opens, 1 for reading and writing without truncation, 2 as
// a save opens.
void checkedOpen(Run& r, int kind) {
    static constexpr int32_t ACCESS[3] = {KERNEL_OPEN_READ_ONLY, KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE,
                                          KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE};
    static constexpr int32_t PERMISSION[3] = {KERNEL_PERMIT_READ, KERNEL_PERMIT_WRITE, KERNEL_PERMIT_WRITE};
    r.handle = kernelOpen(r.file.name.c_str(), ACCESS[kind], PERMISSION[kind]);
    FUZZ_CHECK(r.handle != FLT_NO_FILE);
    r.model.position = 0;
    r.model.writable = kind != 0;
    if (kind == 2) {
        r.model.bytes.clear();
        r.model.stretches.clear();
        r.model.size = 0;
    }
}

void checkedClose(Run& r) {
    kernelClose(r.handle);
    // The descriptor is gone (nothing else in the process opens files meanwhile).
    FUZZ_CHECK(::fcntl(static_cast<int>(r.handle), F_GETFD) == -1 && errno == EBADF);
    r.handle = FLT_NO_FILE;
    FUZZ_CHECK(hostFileWritesLostAtClose() == r.lostBefore);
    // The file's size, its first bytes and every stretch written far past them.
    const Model& m = r.model;
    struct stat st {};
    FUZZ_CHECK(::fstat(r.file.fd, &st) == 0 && st.st_size == m.size);
    auto compare = [&](int64_t at, size_t n) {
        readBack(r.file.fd, at, n, r.file.fileBytes);
        r.file.expectedBytes.resize(n);
        m.read(at, n, r.file.expectedBytes.data());
        FUZZ_CHECK(r.file.fileBytes == r.file.expectedBytes);
    };
    compare(0, static_cast<size_t>(std::min(m.size, MAX_FILE)));
    for (const Stretch& s : m.stretches) compare(s.start, s.bytes.size());
}

void checkedSeek(Run& r, int64_t offset, int32_t origin) {
    Model& m = r.model;
    int64_t target = offset;
    bool allowed = true;
    if (origin == KERNEL_SEEK_CURRENT && __builtin_add_overflow(m.position, offset, &target)) allowed = false;
    if (target < 0) allowed = false;
    if (allowed && target > m.size) allowed = ::lseek(r.file.fd, static_cast<off_t>(target), SEEK_SET) >= 0;
    const int64_t got = kernelSeek(r.handle, offset, origin);
    if (allowed) {
        FUZZ_CHECK(got == target);
        m.position = target;
    } else {
        FUZZ_CHECK(got == -1);
    }
}

void checkedRead(Run& r, int32_t count) {
    Model& m = r.model;
    // Skipped: a read of bytes of the file whose end lies beyond any offset,
    // which the plain call refuses whole and the windows serve in part.
    int64_t end = 0;
    if (m.position < m.size && __builtin_add_overflow(m.position, int64_t{count}, &end)) return;
    const auto n = static_cast<size_t>(count);
    uint8_t* buffer = r.file.readBlock.data() + r.file.readBlock.size() - n;
    std::memset(buffer, UNREAD, n);
    const int64_t available = m.position < m.size ? m.size - m.position : 0;
    const auto expected = static_cast<size_t>(std::min<int64_t>(available, count));
    const int32_t got = kernelRead(r.handle, buffer, count);
    FUZZ_CHECK(got == static_cast<int32_t>(expected));
    r.file.expectedBytes.resize(expected);
    m.read(m.position, expected, r.file.expectedBytes.data());
    FUZZ_CHECK(expected == 0 || std::memcmp(buffer, r.file.expectedBytes.data(), expected) == 0);
    FUZZ_CHECK(allUnread(buffer + expected, n - expected));
    m.position += static_cast<int64_t>(expected);
}

void checkedWrite(Run& r, int32_t count) {
    Model& m = r.model;
    if (count == 0) {
        FUZZ_CHECK(kernelWrite(r.handle, "", 0) == 0);
        return;
    }
    int64_t end = 0;
    const bool endExists = !__builtin_add_overflow(m.position, int64_t{count}, &end);
    const bool stretch = endExists && end > MAX_FILE;
    // Skipped: a write the system would take only in part (here the kernel
    // may report a gathered write done before the system refuses it), and
    // more far writes than a run should hold.
    if (m.writable && stretch && (end > r.file.largestSize || m.stretchBytes + count > MAX_STRETCH_BYTES)) return;
    const auto n = static_cast<size_t>(count);
    uint8_t* data = r.file.writeBlock.data() + r.file.writeBlock.size() - n;
    std::memcpy(data, noise((r.seed << 32) + ++r.writes), n);
    const int32_t got = kernelWrite(r.handle, data, count);
    // A handle opened for reading, or an end past any offset: the system refuses.
    if (!m.writable || !endExists) {
        FUZZ_CHECK(got == 0);
        return;
    }
    FUZZ_CHECK(got == count);
    m.write(m.position, data, n);
    m.position = end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ByteReader in(data, size);
    const uint8_t setup = in.byte();
    Run r{scratch(), {}, FLT_NO_FILE, hostFileWritesLostAtClose(), in.byte(), 0, 0};

    // The file before the program, written with the plain calls over the
    // last run's file and cut to its size.
    r.model.bytes.swap(r.file.modelBytes);
    r.model.bytes.assign(noise(r.seed << 32), noise(r.seed << 32) + SIZES[setup & 15]);
    r.model.size = SIZES[setup & 15];
    pwriteAll(r.file.fd, r.model.bytes.data(), r.model.bytes.size());
    FUZZ_CHECK(::ftruncate(r.file.fd, static_cast<off_t>(r.model.bytes.size())) == 0);

    if (((setup >> 4) & 3) != 3) checkedOpen(r, (setup >> 4) & 3);

    for (int operations = 0; operations < MAX_OPERATIONS && in.restSize() > 0 && r.moved <= MAX_MOVED;
         ++operations) {
        const uint8_t op = in.byte();
        const int what = op & 7;
        if (what <= 2) {
            if (r.handle != FLT_NO_FILE) checkedClose(r);
            checkedOpen(r, what);
            continue;
        }
        // Operands are read whether or not a handle is open, so that an
        // operation means the same wherever it stands.
        const bool fromPosition = (op & 8) != 0;
        switch (what) {
            case 3: {
                const int64_t offset = seekOffset(in, r.model, fromPosition);
                const int32_t origin = fromPosition ? KERNEL_SEEK_CURRENT : KERNEL_SEEK_START;
                if (r.handle != FLT_NO_FILE) checkedSeek(r, offset, origin);
                break;
            }
            case 4:
                if (r.handle != FLT_NO_FILE) checkedSeek(r, 0, KERNEL_SEEK_CURRENT);
                break;
            case 5:
            case 6: {
                const int32_t count = amount(in);
                if (r.handle == FLT_NO_FILE) break;
                r.moved += count;
                if (what == 5) {
                    checkedRead(r, count);
                } else {
                    checkedWrite(r, count);
                }
                break;
            }
            default:
                if (r.handle != FLT_NO_FILE) checkedClose(r);
                break;
        }
    }
    if (r.handle != FLT_NO_FILE) checkedClose(r);
    r.model.bytes.swap(r.file.modelBytes);
    return 0;
}
