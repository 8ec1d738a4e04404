// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The real kernel's file services against the plain system calls they stand
// for: the kernel keeps positions itself and serves reads from read-ahead
// windows, and every result, byte and file size must still be what a
// descriptor used with lseek, read and write gives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_names.h"
#include "file_services.h"
#include "kernel_services.h"
#include "module_host.h"
#include "write_gathering.h"

namespace {

constexpr FltChar SOURCE[] = u"fileformats/c/sgi/common/sgi";

FltFileHandle openUtf8(const std::string& path, int32_t access, int32_t permission) {
    const std::u16string name = fileNameFromUtf8(path);
    return kernelOpen(name.c_str(), access, permission);
}

// Byte k of a pattern file: no two nearby stretches look alike, so a read
// from the wrong place shows.
uint8_t patternByte(uint64_t k) { return static_cast<uint8_t>((k * 2654435761u) >> 13); }

std::vector<uint8_t> patternBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t k = 0; k < n; ++k) bytes[k] = patternByte(k);
    return bytes;
}

int32_t plainRead(int fd, uint8_t* p, int32_t count) {
    if (count < 0) return -1;
    int32_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, p + done, static_cast<size_t>(count - done));
        if (got <= 0) break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

int32_t plainWrite(int fd, const uint8_t* p, int32_t count) {
    if (count < 0) return -1;
    int32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, p + done, static_cast<size_t>(count - done));
        if (put <= 0) break;
        done += static_cast<int32_t>(put);
    }
    return done;
}

int64_t plainSeek(int fd, int64_t offset, int32_t origin) {
    return ::lseek(fd, offset, origin == KERNEL_SEEK_CURRENT ? SEEK_CUR : SEEK_SET);
}

int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

enum class Step { SeekStart, SeekCurrent, Read, Write };
struct Op {
    Step step;
    int64_t value;  // offset, or count
};

// Seeks and reads (and writes for a writer) of every size that matters to the
// windows: none, single bytes, rows, window-sized and larger, across window
// edges, before the start and past the end.
std::vector<Op> randomScript(uint32_t seed, int64_t fileSize, bool writes, int n) {
    std::mt19937 random(seed);
    const int64_t counts[] = {0, 1, 3, 511, 512, 4096, 65535, 262143, 262144, 262145, 700000};
    std::vector<Op> ops;
    for (int k = 0; k < n; ++k) {
        switch (random() % (writes ? 7 : 5)) {
            case 0:
                ops.push_back({Step::SeekStart, static_cast<int64_t>(random() % static_cast<uint32_t>(fileSize + 2000)) - 10});
                break;
            case 1:
                ops.push_back({Step::SeekCurrent, static_cast<int64_t>(random() % 1200001) - 600000});
                break;
            case 2:
                ops.push_back({Step::SeekCurrent, 0});
                break;
            case 5:
            case 6:
                ops.push_back({Step::Write, counts[random() % 8]});
                break;
            default:
                ops.push_back({Step::Read, counts[random() % 11]});
                break;
        }
    }
    return ops;
}

// Runs the script on a kernel handle and on a plain descriptor of a twin file
// and compares every result and every byte read. Writes at the end may be
// gathered, so the callers compare the files themselves after the close.
void runAgainstPlainCalls(const std::vector<Op>& ops, FltFileHandle file, int twin) {
    std::vector<uint8_t> got(700000);
    std::vector<uint8_t> want(700000);
    uint32_t writeSeed = 1;
    for (size_t k = 0; k < ops.size(); ++k) {
        const Op& op = ops[k];
        SCOPED_TRACE("step " + std::to_string(k) + " value " + std::to_string(op.value));
        switch (op.step) {
            case Step::SeekStart:
            case Step::SeekCurrent: {
                const int32_t origin = op.step == Step::SeekStart ? KERNEL_SEEK_START : KERNEL_SEEK_CURRENT;
                ASSERT_EQ(kernelSeek(file, op.value, origin), plainSeek(twin, op.value, origin));
                break;
            }
            case Step::Read: {
                const auto count = static_cast<int32_t>(op.value);
                // A little past the count too: nothing may be written there.
                const size_t span = std::min(got.size(), static_cast<size_t>(count) + 64);
                std::memset(got.data(), 0xA5, span);
                std::memset(want.data(), 0xA5, span);
                const int32_t n = kernelRead(file, got.data(), count);
                ASSERT_EQ(n, plainRead(twin, want.data(), count));
                ASSERT_EQ(std::memcmp(got.data(), want.data(), span), 0);
                break;
            }
            case Step::Write: {
                const auto count = static_cast<int32_t>(op.value);
                for (int32_t i = 0; i < count; ++i) want[static_cast<size_t>(i)] = static_cast<uint8_t>(writeSeed * 31 + static_cast<uint32_t>(i));
                ++writeSeed;
                ASSERT_EQ(kernelWrite(file, want.data(), count), plainWrite(twin, want.data(), count));
                break;
            }
        }
    }
}

TEST(KernelFileWindows, ReadsAndSeeksGiveWhatThePlainCallsGive) {
    modhost::TempDir dir;
    const std::string path = dir.file("pattern");
    // Five and a bit windows, with a short last one.
    const std::vector<uint8_t> bytes = patternBytes(5 * 262144 + 12345);
    modhost::writeFile(path, bytes);
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const FltFileHandle file = openUtf8(path, KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
        ASSERT_NE(file, FLT_NO_FILE);
        const int twin = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(twin, 0);
        std::vector<Op> ops = randomScript(seed, static_cast<int64_t>(bytes.size()), false, 3000);
        // Far seeks: the system decides what lies beyond its largest file.
        for (int64_t far : {INT64_MAX, INT64_MAX / 2, int64_t{1} << 40, int64_t{1} << 62}) {
            ops.push_back({Step::SeekStart, far});
            ops.push_back({Step::Read, 1});
            ops.push_back({Step::SeekCurrent, far});
            ops.push_back({Step::SeekCurrent, -far});
        }
        runAgainstPlainCalls(ops, file, twin);
        ::close(twin);
        kernelClose(file);
    }
}

TEST(KernelFileWindows, PlanesWalkedBackwardsArriveIntact) {
    // How a load reads an uncompressed file: for each row from the top down,
    // one row of every plane. Five planes keep more streams going than there
    // are windows, so windows are taken over as the walk goes on.
    modhost::TempDir dir;
    const std::string path = dir.file("planes");
    constexpr int64_t kWidth = 3000;
    constexpr int64_t kHeight = 200;
    constexpr int64_t kPlanes = 5;
    const std::vector<uint8_t> bytes = patternBytes(512 + kWidth * kHeight * kPlanes);
    modhost::writeFile(path, bytes);
    const FltFileHandle file = openUtf8(path, KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(file, FLT_NO_FILE);
    std::vector<uint8_t> row(kWidth);
    for (int64_t g = kHeight; g-- > 0;) {
        for (int64_t i = 0; i < kPlanes; ++i) {
            const int64_t at = 512 + i * kWidth * kHeight + g * kWidth;
            ASSERT_EQ(kernelSeek(file, at, KERNEL_SEEK_START), at);
            ASSERT_EQ(kernelRead(file, row.data(), kWidth), kWidth);
            ASSERT_EQ(std::memcmp(row.data(), bytes.data() + at, kWidth), 0) << "plane " << i << " row " << g;
        }
    }
    kernelClose(file);
}

TEST(KernelFileWindows, WritesSeeksAndReadsOnAWriterGiveWhatThePlainCallsGive) {
    modhost::TempDir dir;
    for (uint32_t seed : {7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string path = dir.file("rw-" + std::to_string(seed));
        const std::string twinPath = dir.file("twin-" + std::to_string(seed));
        const std::vector<uint8_t> start = patternBytes(300000);
        modhost::writeFile(path, start);
        modhost::writeFile(twinPath, start);
        const FltFileHandle file = openUtf8(path, KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE, KERNEL_PERMIT_WRITE);
        ASSERT_NE(file, FLT_NO_FILE);
        const int twin = ::open(twinPath.c_str(), O_RDWR);
        ASSERT_GE(twin, 0);
        runAgainstPlainCalls(randomScript(seed, 300000, true, 1500), file, twin);
        ::close(twin);
        kernelClose(file);
        EXPECT_TRUE(modhost::readFile(path) == modhost::readFile(twinPath));
    }
}

// Writes gathered by position, and the truncation of a truncating open made
// at the close. Each case runs its steps on a kernel handle and on a plain
// descriptor of a twin file (opened truncating at once where the case is),
// comparing every result and every byte read; before the close the file must
// hold its initial bytes with only the first `passedOn` writes made (the rest
// still gathered, as one span, and nothing truncated yet), and after it the
// twin's bytes.
TEST(KernelFileWindows, WritesAreGatheredWhileTheyContinueOneSpan) {
    constexpr int64_t ROW = 1000;
    constexpr int64_t BUFFER = int64_t{1} << 20;
    struct GatherStep {
        char what;  // 's' seek to, 'w' write, 'r' read, 'q' position query
        int64_t value;
    };
    struct Case {
        const char* name;
        int64_t initialSize;  // -1: a new file, opened truncating as a save does
        std::vector<GatherStep> steps;
        int passedOn;
        bool truncating = false;  // an existing file opened truncating
    };
    // Rows of a plane, upward and downward; 4096-byte rows across the buffer.
    auto rows = [](int64_t first, int64_t step, int count, int64_t bytes) {
        std::vector<GatherStep> v;
        for (int k = 0; k < count; ++k) {
            v.push_back({'s', first + step * k});
            v.push_back({'w', bytes});
        }
        return v;
    };
    auto appends = [](int count, int64_t bytes) {
        std::vector<GatherStep> v;
        for (int k = 0; k < count; ++k) {
            v.push_back({'q', 0});
            v.push_back({'w', bytes});
        }
        return v;
    };
    const std::vector<Case> cases = {
        {"appends to a new file", -1, appends(5, ROW), 0},
        {"rows upward at their places", 10 * ROW, rows(0, ROW, 10, ROW), 0},
        {"rows downward at their places", 10 * ROW, rows(9 * ROW, -ROW, 10, ROW), 0},
        {"up, then down from the span's start", 10 * ROW,
         {{'s', 4 * ROW}, {'w', ROW}, {'w', ROW}, {'s', 3 * ROW}, {'w', ROW}, {'s', 2 * ROW}, {'w', ROW}}, 0},
        // Moved to the back of the buffer by the downward writes, then to the front again.
        {"down, then up from the span's end", 10 * ROW,
         {{'s', 5 * ROW}, {'w', ROW}, {'s', 4 * ROW}, {'w', ROW}, {'s', 6 * ROW}, {'w', ROW}, {'w', ROW}}, 0},
        {"a gap passes the span on", 10 * ROW, {{'s', 0}, {'w', ROW}, {'s', 2 * ROW}, {'w', ROW}}, 1},
        {"an overlap passes the span on first", 10 * ROW,
         {{'s', 0}, {'w', 2 * ROW}, {'s', ROW / 2}, {'w', ROW}, {'w', ROW}}, 1},
        {"a write inside the span", 10 * ROW, {{'s', 0}, {'w', 3 * ROW}, {'s', ROW}, {'w', 10}}, 1},
        {"a read sees what was gathered", 10 * ROW,
         {{'s', 5 * ROW}, {'w', ROW}, {'s', 4 * ROW}, {'w', ROW}, {'s', 4 * ROW + 10}, {'r', 3 * ROW}}, 2},
        {"past the end is written at once, then gathered from there", ROW,
         {{'s', 5 * ROW}, {'w', 100}, {'w', 100}, {'w', ROW}}, 1},
        {"upward across a full buffer", -1, appends(300, 4096), 256},
        {"downward across a full buffer", 300 * 4096, rows(299 * 4096, -4096, 300, 4096), 256},
        {"a write of the buffer's size goes out at once", 0, {{'w', ROW}, {'w', BUFFER}, {'w', ROW}}, 2},
        // A save over a longer file: the header, the byte that extends the
        // file to its size, the rows; the rest of the old file goes at the close.
        {"a save over a longer file", 20 * ROW,
         {{'w', 512}, {'s', 5 * ROW - 1}, {'w', 1}, {'s', 512}, {'w', 5 * ROW - 513}}, 2, true},
        {"reads see zeros where nothing was written, and the end", 20 * ROW,
         {{'s', 3 * ROW}, {'w', 100}, {'s', 0}, {'r', 5 * ROW}, {'s', ROW}, {'w', 10}, {'s', 0}, {'r', 5 * ROW}}, 2, true},
        {"nothing written leaves an empty file", 5 * ROW, {{'r', ROW}}, 0, true},
        // The stretch [ROW, 10 ROW) that no write reached, covered in part at
        // its start, at its end, inside it (which splits it) and across the
        // split; the second stretch left covered from exactly its start; a
        // third one, past the end, then covered whole.
        {"writes covering unwritten stretches in part", 20 * ROW,
         {{'w', ROW}, {'s', 10 * ROW}, {'w', ROW}, {'s', ROW / 2}, {'w', ROW}, {'s', 10 * ROW - ROW / 2}, {'w', ROW},
          {'s', 4 * ROW}, {'w', ROW}, {'s', 3 * ROW + ROW / 2}, {'w', 2 * ROW}, {'s', 5 * ROW + ROW / 2}, {'w', ROW},
          {'s', 12 * ROW}, {'w', ROW}, {'s', 11 * ROW - 100}, {'w', ROW + 200}, {'s', 0}, {'r', 14 * ROW},
          {'s', 2 * ROW}, {'r', 3 * ROW}, {'s', 8 * ROW}, {'r', ROW}},
         9, true},
    };
    modhost::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("gathered");
        const std::string twinPath = dir.file("twin");
        const std::vector<uint8_t> initial = patternBytes(static_cast<size_t>(std::max<int64_t>(c.initialSize, 0)));
        modhost::writeFile(path, initial);
        modhost::writeFile(twinPath, initial);
        const bool truncating = c.initialSize < 0 || c.truncating;
        const int32_t access = KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | (truncating ? KERNEL_OPEN_TRUNCATE : 0);
        const FltFileHandle file = openUtf8(path, access, KERNEL_PERMIT_WRITE);
        ASSERT_NE(file, FLT_NO_FILE);
        const int twin = ::open(twinPath.c_str(), O_RDWR | (truncating ? O_TRUNC : 0));
        ASSERT_GE(twin, 0);
        // The file as it should be with only the first writes made.
        std::vector<uint8_t> partial = initial;
        int64_t partialPosition = 0;
        int writes = 0;
        std::vector<uint8_t> got(static_cast<size_t>(BUFFER) + 64);
        std::vector<uint8_t> want(got.size());
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const GatherStep& step = c.steps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            const auto count = static_cast<int32_t>(step.value);
            switch (step.what) {
                case 's':
                    ASSERT_EQ(kernelSeek(file, step.value, KERNEL_SEEK_START), plainSeek(twin, step.value, KERNEL_SEEK_START));
                    partialPosition = step.value;
                    break;
                case 'q':
                    ASSERT_EQ(kernelSeek(file, 0, KERNEL_SEEK_CURRENT), plainSeek(twin, 0, KERNEL_SEEK_CURRENT));
                    break;
                case 'r':
                    std::memset(got.data(), 0xA5, got.size());
                    std::memset(want.data(), 0xA5, want.size());
                    ASSERT_EQ(kernelRead(file, got.data(), count), plainRead(twin, want.data(), count));
                    ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0);
                    partialPosition += count;
                    break;
                default: {
                    ++writes;
                    for (int32_t i = 0; i < count; ++i) {
                        want[static_cast<size_t>(i)] = static_cast<uint8_t>(writes * 37 + i / 7);
                    }
                    ASSERT_EQ(kernelWrite(file, want.data(), count), plainWrite(twin, want.data(), count));
                    if (writes <= c.passedOn) {
                        const auto at = static_cast<size_t>(partialPosition);
                        if (partial.size() < at + static_cast<size_t>(count)) partial.resize(at + static_cast<size_t>(count), 0);
                        std::copy(want.begin(), want.begin() + count, partial.begin() + static_cast<long>(at));
                    }
                    partialPosition += count;
                }
            }
        }
        EXPECT_TRUE(modhost::readFile(path) == partial) << "before the close";
        ::close(twin);
        kernelClose(file);
        EXPECT_TRUE(modhost::readFile(path) == modhost::readFile(twinPath)) << "after the close";
    }
}

// What the system refuses is refused at once, not gathered: a write through a
// handle opened for reading, and a write from a null buffer.
TEST(KernelFileWindows, WritesTheSystemRefusesFailAtOnce) {
    modhost::TempDir dir;
    const std::string path = dir.file("refused");
    modhost::writeFile(path, patternBytes(100));
    const uint64_t lost = hostFileWritesLostAtClose();
    const uint8_t bytes[3] = {1, 2, 3};

    const FltFileHandle reader = openUtf8(path, KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(reader, FLT_NO_FILE);
    ASSERT_EQ(kernelSeek(reader, 100, KERNEL_SEEK_START), 100);
    EXPECT_EQ(kernelWrite(reader, bytes, 3), 0);
    kernelClose(reader);

    const FltFileHandle writer = openUtf8(path, KERNEL_OPEN_READ_WRITE, KERNEL_PERMIT_WRITE);
    ASSERT_NE(writer, FLT_NO_FILE);
    ASSERT_EQ(kernelSeek(writer, 100, KERNEL_SEEK_START), 100);
    EXPECT_EQ(kernelWrite(writer, nullptr, 8), 0);
    EXPECT_EQ(kernelWrite(writer, bytes, 3), 3);
    kernelClose(writer);

    std::vector<uint8_t> want = patternBytes(100);
    want.insert(want.end(), bytes, bytes + 3);
    EXPECT_TRUE(modhost::readFile(path) == want);
    EXPECT_EQ(hostFileWritesLostAtClose(), lost);

    // A truncating open: a refused write past the end does not move the end
    // the close cuts the file at.
    const FltFileHandle saver =
        openUtf8(path, KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE, KERNEL_PERMIT_WRITE);
    ASSERT_NE(saver, FLT_NO_FILE);
    EXPECT_EQ(kernelWrite(saver, bytes, 3), 3);
    ASSERT_EQ(kernelSeek(saver, 5000, KERNEL_SEEK_START), 5000);
    EXPECT_EQ(kernelWrite(saver, nullptr, 8), 0);
    kernelClose(saver);
    EXPECT_TRUE(modhost::readFile(path) == std::vector<uint8_t>(bytes, bytes + 3));
}

// With the file size limited, passing gathered bytes on fails part way, as it
// would on a full disk. Each case returns 0, or the number of the check that
// failed.
TEST(KernelFileWindows, AFailedPassOnFailsThatCallAndEveryLaterWriteOrIsCountedAtClose) {
    modhost::TempDir dir;
    const std::string path = dir.file("limited");
    const std::vector<uint8_t> bytes = patternBytes(12000);
    auto open = [&] {
        return openUtf8(path, KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE, KERNEL_PERMIT_WRITE);
    };
    struct Case {
        const char* what;
        std::function<int()> body;
    };
    const std::vector<Case> cases = {
        {"a write elsewhere", [&] {
             const FltFileHandle f = open();
             if (kernelWrite(f, bytes.data(), 8000) != 8000) return 1;
             if (kernelWrite(f, bytes.data() + 8000, 4000) != 4000) return 2;
             // A seek passes nothing on; the write that leaves the span does.
             if (kernelSeek(f, 0, KERNEL_SEEK_START) != 0) return 3;
             if (kernelWrite(f, bytes.data(), 10) != 0) return 4;
             const uint64_t lost = hostFileWritesLostAtClose();
             kernelClose(f);
             // Reported already: the close adds nothing.
             if (hostFileWritesLostAtClose() != lost) return 5;
             return sizeOf(path) == 10000 ? 0 : 6;
         }},
        {"a read", [&] {
             const FltFileHandle f = open();
             if (kernelWrite(f, bytes.data(), 12000) != 12000) return 1;
             if (kernelSeek(f, 0, KERNEL_SEEK_CURRENT) != 12000) return 2;  // a query passes nothing on
             uint8_t b = 0;
             if (kernelRead(f, &b, 1) != 0) return 3;
             if (kernelSeek(f, 9000, KERNEL_SEEK_START) != 9000) return 4;
             if (kernelWrite(f, bytes.data(), 1) != 0) return 5;
             kernelClose(f);
             return 0;
         }},
        {"the close", [&] {
             const FltFileHandle f = open();
             if (kernelWrite(f, bytes.data(), 12000) != 12000) return 1;
             const uint64_t lost = hostFileWritesLostAtClose();
             kernelClose(f);
             if (hostFileWritesLostAtClose() != lost + 1) return 2;
             // Another thread's closes are its own.
             uint64_t seenThere = 99;
             std::thread([&] { seenThere = hostFileWritesLostAtClose(); }).join();
             return seenThere == 0 ? 0 : 3;
         }},
        // Refused by the limit, a write past the end is not gathered there
        // afterwards either: the next one is refused at its call too.
        {"a write past the end", [&] {
             const FltFileHandle f = open();
             if (kernelWrite(f, bytes.data(), 100) != 100) return 1;
             if (kernelSeek(f, 20000, KERNEL_SEEK_START) != 20000) return 2;
             if (kernelWrite(f, bytes.data(), 10) != 0) return 3;
             if (kernelWrite(f, bytes.data(), 10) != 0) return 4;
             const uint64_t lost = hostFileWritesLostAtClose();
             kernelClose(f);
             if (hostFileWritesLostAtClose() != lost) return 5;
             return sizeOf(path) == 100 ? 0 : 6;
         }},
        {"a full buffer", [&] {
             const FltFileHandle f = open();
             const std::vector<uint8_t> row(4096, 0x5A);
             int32_t last = 0;
             int rows = 0;
             while (rows < 1000 && (last = kernelWrite(f, row.data(), 4096)) == 4096) ++rows;
             // The buffer of 1 MiB fails to pass on at the write that finds it full.
             if (last != 0 || rows != 256) return 1;
             kernelClose(f);
             return 0;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modhost::exitCodeUnderFileSizeLimit(10000, c.body), 0) << c.what;
    }
}

// Where the blocks taken below are kept: a store the compiler must make, so
// that it cannot leave the allocations out.
void* volatile gKeptBlock = nullptr;

// With no memory for the gathering buffer (an address-space limit just above
// what the process has, in a child), writes go straight to the file. The
// sanitizers reserve more address space than any such limit allows.
TEST(KernelFileWindows, WritesGoStraightToTheFileWithNoMemoryToGatherIn) {
    if (sizeof(SGI_SANITIZE) > 1) GTEST_SKIP() << "an address-space limit and a sanitizer do not mix";
    modhost::TempDir dir;
    const std::string path = dir.file("ungathered");
    const std::vector<uint8_t> bytes = patternBytes(300);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        if (pages <= 0) ::_exit(100);
        const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (256u << 10);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(101);
        // Blocks of the buffer's size that the process could still give (ones
        // earlier tests freed) are taken and kept, so the kernel's ask fails.
        void* block = nullptr;
        for (int n = 0; n < 4096 && (block = std::malloc(GATHER_BYTES)) != nullptr; ++n) gKeptBlock = block;
        const FltFileHandle f =
            openUtf8(path, KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE, KERNEL_PERMIT_WRITE);
        if (f == FLT_NO_FILE) ::_exit(1);
        if (kernelWrite(f, bytes.data(), 100) != 100) ::_exit(2);
        if (kernelWrite(f, bytes.data() + 100, 200) != 200) ::_exit(3);
        // Out of the file before the close: nothing was held back.
        if (sizeOf(path) != 300) ::_exit(4);
        kernelClose(f);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(modhost::readFile(path) == bytes);
}

TEST(KernelFileWindows, ReaderSeesGrowthAndSurvivesShrinking) {
    modhost::TempDir dir;
    const std::string path = dir.file("changing");
    modhost::writeFile(path, patternBytes(1000));
    const FltFileHandle file = openUtf8(path, KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(file, FLT_NO_FILE);
    std::vector<uint8_t> buffer(4096);
    ASSERT_EQ(kernelRead(file, buffer.data(), 4096), 1000);

    // Bytes appended by another writer are read at the old end.
    {
        const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(writer, 0);
        const std::vector<uint8_t> more(600000, 0x77);
        ASSERT_EQ(plainWrite(writer, more.data(), 600000), 600000);
        ::close(writer);
    }
    ASSERT_EQ(kernelRead(file, buffer.data(), 10), 10);
    EXPECT_EQ(buffer[0], 0x77);
    // A seek past the size the file had when it was opened is now inside it.
    EXPECT_EQ(kernelSeek(file, 500000, KERNEL_SEEK_START), 500000);
    ASSERT_EQ(kernelRead(file, buffer.data(), 10), 10);
    EXPECT_EQ(buffer[9], 0x77);

    // Cut short behind the reader: nothing faults, and a read past the new
    // end, away from the stretches read so far, is short.
    ASSERT_EQ(::truncate(path.c_str(), 2000), 0);
    EXPECT_EQ(kernelSeek(file, 550000, KERNEL_SEEK_START), 550000);
    EXPECT_EQ(kernelRead(file, buffer.data(), 100), 0);
    kernelClose(file);
}

TEST(KernelFileWindows, DescriptorsFromElsewhereUseThePlainCalls) {
    // A host may hand the information query a descriptor it opened itself,
    // even one whose number a kernel handle had before it was closed.
    modhost::TempDir dir;
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    modhost::writeFile(first, std::vector<uint8_t>(100, 'a'));
    modhost::writeFile(second, std::vector<uint8_t>(100, 'b'));
    const FltFileHandle file = openUtf8(first, KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(file, FLT_NO_FILE);
    uint8_t byte = 0;
    ASSERT_EQ(kernelRead(file, &byte, 1), 1);
    EXPECT_EQ(byte, 'a');
    kernelClose(file);
    const int fd = ::open(second.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kernelSeek(fd, 40, KERNEL_SEEK_START), 40);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 40) << "the descriptor's own position moves";
    ASSERT_EQ(kernelRead(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 'b');
    EXPECT_EQ(kernelSeek(fd, -100, KERNEL_SEEK_CURRENT), -1);
    ::close(fd);
}

TEST(KernelFileWindows, ThreadsSharingOneHandleReadEveryByteOnce) {
    // Reads on one handle are serialised: each takes the next stretch, so the
    // stretches the threads get are the file, cut up, each byte once.
    modhost::TempDir dir;
    const std::string path = dir.file("shared");
    constexpr int kWords = 400000;  // 1.6 MB of 32-bit word indices
    std::vector<uint8_t> bytes(4 * kWords);
    for (uint32_t w = 0; w < kWords; ++w) std::memcpy(bytes.data() + 4 * w, &w, 4);
    modhost::writeFile(path, bytes);
    const FltFileHandle file = openUtf8(path, KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(file, FLT_NO_FILE);
    std::vector<std::atomic<int>> seen(kWords);
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint32_t> words(1 + 97 * static_cast<size_t>(t));
            for (;;) {
                const int32_t n = kernelRead(file, words.data(), static_cast<int32_t>(4 * words.size()));
                if (n <= 0) break;
                for (int32_t k = 0; k < n / 4; ++k) {
                    if (words[static_cast<size_t>(k)] != words[0] + static_cast<uint32_t>(k)) torn = true;
                    seen[words[static_cast<size_t>(k)]].fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    kernelClose(file);
    EXPECT_FALSE(torn.load()) << "a read returned bytes that are not one stretch";
    for (int w = 0; w < kWords; ++w) ASSERT_EQ(seen[static_cast<size_t>(w)].load(), 1) << "word " << w;
}

TEST(KernelFileWindows, ThreadsWithFilesOfTheirOwn) {
    // Each thread writes rows out of order into its own file, reads them back
    // through a second handle and checks them, with descriptors opened and
    // closed by all threads at once.
    modhost::TempDir dir;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = dir.file("own-" + std::to_string(t));
            constexpr int kRows = 64;
            constexpr int kRow = 5000;
            for (int round = 0; round < 3; ++round) {
                const FltFileHandle out = openUtf8(path, 0x302, KERNEL_PERMIT_WRITE);
                if (out == FLT_NO_FILE) {
                    ++failures;
                    return;
                }
                std::vector<uint8_t> row(kRow);
                for (int r = kRows; r-- > 0;) {
                    for (int k = 0; k < kRow; ++k) row[static_cast<size_t>(k)] = static_cast<uint8_t>(t + r * 7 + k + round);
                    kernelSeek(out, int64_t{r} * kRow, KERNEL_SEEK_START);
                    if (kernelWrite(out, row.data(), kRow) != kRow) ++failures;
                }
                kernelClose(out);
                const FltFileHandle in = openUtf8(path, KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
                for (int r = 0; r < kRows; ++r) {
                    if (kernelSeek(in, int64_t{r} * kRow, KERNEL_SEEK_START) != int64_t{r} * kRow) ++failures;
                    if (kernelRead(in, row.data(), kRow) != kRow) ++failures;
                    for (int k = 0; k < kRow; ++k) {
                        if (row[static_cast<size_t>(k)] != static_cast<uint8_t>(t + r * 7 + k + round)) {
                            ++failures;
                            break;
                        }
                    }
                }
                kernelClose(in);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(KernelMemoryReuse, ReusedBlocksAreNeverSmallerThanAsked) {
    // A released block may be handed out again; it must hold the new request.
    // Sizes next to each other, sizes far apart and releases on another thread.
    const uint64_t sizes[] = {100, 101, 4096, 4095, 4097, 60, 200, 4096, 1 << 20, (1 << 20) + 1, 3, 0};
    std::vector<void*> released;
    for (int round = 0; round < 3; ++round) {
        for (uint64_t size : sizes) {
            void* p = kernelAllocate(1, size, 222, SOURCE);
            ASSERT_NE(p, nullptr);
            EXPECT_GE(malloc_usable_size(p), size) << "size " << size;
            std::memset(p, 0x3C, static_cast<size_t>(size));
            if (size % 2 == 0) {
                kernelRelease(p, 313, SOURCE);
            } else {
                released.push_back(p);
            }
        }
        std::thread([&] {
            for (void* p : released) kernelRelease(p, 313, SOURCE);
        }).join();
        released.clear();
    }
    // Two live blocks of one size are two blocks.
    void* a = kernelAllocate(1, 4096, 222, SOURCE);
    void* b = kernelAllocate(1, 4096, 222, SOURCE);
    EXPECT_NE(a, b);
    kernelRelease(a, 313, SOURCE);
    kernelRelease(b, 313, SOURCE);
}

}  // namespace
