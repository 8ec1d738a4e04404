// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Files beyond 4 GiB through the built module and the real kernel. Loading
// forms uncompressed offsets in 64 bits, so rows past 4 GiB arrive with their
// own pixels; run-length start entries are 32-bit, so a row may begin just
// below 4 GiB and run past it, and a save whose next row would begin at or
// beyond 4 GiB fails with FLT_WRITE_FAILED instead of writing a table that
// points elsewhere.
//
// The files are sparse: only the rows a test marks hold data, the rest are
// holes that read as zeros. Tests skip, saying why, where the file system
// cannot hold such a file or has too little room.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_names.h"
#include "module_host.h"

namespace {

constexpr uint64_t FOUR_GIB = uint64_t{1} << 32;

uint64_t freeBytes(const std::string& dir) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// A file of the given length whose bytes are holes except those written
// later; empty string when the file system cannot make one, with the reason.
std::string makeSparse(const std::string& path, uint64_t length, int* fd) {
    *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (*fd < 0) return "cannot create " + path + ": " + std::strerror(errno);
    if (::ftruncate(*fd, static_cast<off_t>(length)) != 0) {
        return "the file system cannot hold a file of " + std::to_string(length) +
               " bytes: " + std::strerror(errno);
    }
    return {};
}

bool writeAt(int fd, uint64_t offset, const std::vector<uint8_t>& bytes) {
    return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(bytes.size());
}

// Bytes the file really occupies; a file system without holes occupies its
// whole length.
uint64_t occupiedBytes(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}

// The samples of a marked channel row: never all zero, and different for every
// channel and row, so that a row read from anywhere else shows.
uint8_t markedSample(uint32_t channel, uint32_t row, uint32_t x) {
    return static_cast<uint8_t>(1 + (x * 7 + row * 13 + channel * 101) % 251);
}

std::vector<uint8_t> markedRow(uint32_t channel, uint32_t row, uint32_t width) {
    std::vector<uint8_t> bytes(width);
    for (uint32_t x = 0; x < width; ++x) bytes[x] = markedSample(channel, row, x);
    return bytes;
}

// Checks every delivered row against the marks as it arrives: a load of
// gigabytes is never held in memory.
struct MarkedRowCheck {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::set<std::pair<uint32_t, uint32_t>> marked;  // (channel, row)
    std::vector<uint8_t> zeroRow;                    // one pixel row of holes
    int64_t expectedRow = 0;
    uint64_t rowsSeen = 0;
    uint64_t rowsWrong = 0;
    std::string firstWrong;
};

FltStatus checkMarkedRow(uint64_t sinkContext, FltBitmapDesc* /*bitmap*/, const uint8_t* row,
                         int32_t flags, int32_t rowIndex, int32_t /*rowCount*/,
                         uint64_t /*sinkUserValue*/) {
    auto* c = reinterpret_cast<MarkedRowCheck*>(sinkContext);
    ++c->rowsSeen;
    const auto g = static_cast<uint32_t>(rowIndex);
    const int32_t expectedFlags = g == 0 ? FLT_ROWS_LAST : g == c->height - 1 ? FLT_ROWS_FIRST : 0;
    bool right = rowIndex == c->expectedRow && flags == expectedFlags;
    c->expectedRow = rowIndex - 1;
    bool anyMarked = false;
    for (uint32_t ch = 0; ch < c->channels; ++ch) anyMarked = anyMarked || c->marked.count({ch, g}) == 1;
    if (!anyMarked) {
        // Most rows are holes: all zero, compared in one go.
        if (right && std::memcmp(row, c->zeroRow.data(), c->zeroRow.size()) != 0) {
            right = false;
            if (c->firstWrong.empty()) c->firstWrong = "row " + std::to_string(g) + " is not all zero";
        }
    }
    for (uint32_t ch = 0; right && anyMarked && ch < c->channels; ++ch) {
        const bool isMarked = c->marked.count({ch, g}) == 1;
        for (uint32_t x = 0; right && x < c->width; ++x) {
            const uint8_t want = isMarked ? markedSample(ch, g, x) : 0;
            if (row[x * c->channels + ch] != want) {
                right = false;
                if (!c->firstWrong.empty()) break;
                c->firstWrong = "row " + std::to_string(g) + " channel " + std::to_string(ch) +
                                " x " + std::to_string(x) + ": " +
                                std::to_string(row[x * c->channels + ch]) + ", expected " +
                                std::to_string(want);
            }
        }
    }
    if (!right) {
        ++c->rowsWrong;
        if (c->firstWrong.empty()) c->firstWrong = "row " + std::to_string(g) + " out of order";
    }
    return FLT_OK;
}

TEST(LargeFile, UncompressedRowsBeyondFourGiBLoadWithTheirOwnPixels) {
    // Four planes of 65535 × 20000: plane 3 begins below 4 GiB and ends near
    // 5 GiB, so its rows 5536 (which straddles 4 GiB) and up lie beyond it.
    constexpr uint32_t W = 65535, H = 20000, Z = 4;
    constexpr uint64_t plane = uint64_t{W} * H;
    constexpr uint64_t length = 512 + Z * plane;
    auto rowOffset = [&](uint32_t channel, uint32_t row) {
        return 512 + channel * plane + uint64_t{row} * W;
    };
    static_assert(512 + 3 * plane < FOUR_GIB && 512 + 4 * plane > FOUR_GIB);
    const uint32_t straddling = static_cast<uint32_t>((FOUR_GIB - rowOffset(3, 0)) / W);
    ASSERT_LT(rowOffset(3, straddling), FOUR_GIB);
    ASSERT_GT(rowOffset(3, straddling) + W, FOUR_GIB);

    modhost::TempDir dir;
    if (freeBytes(dir.path()) < (uint64_t{256} << 20)) {
        GTEST_SKIP() << "less than 256 MiB free under " << dir.path();
    }
    const std::string path = dir.file("beyond-4gib.sgi");
    int fd = -1;
    const std::string why = makeSparse(path, length, &fd);
    if (!why.empty()) {
        if (fd >= 0) ::close(fd);
        GTEST_SKIP() << why;
    }

    MarkedRowCheck check;
    check.width = W;
    check.height = H;
    check.channels = Z;
    check.expectedRow = H - 1;
    check.zeroRow.assign(size_t{W} * Z, 0);
    // Rows on both sides of 4 GiB and the one across it, the first and last
    // rows of every plane (the load reads the top row first), and rows whose
    // offsets folded to 32 bits would land on other marked rows.
    check.marked = {{0, 0},          {0, 1},          {0, H - 1},      {1, 0},
                    {1, H - 1},      {2, 0},          {2, H - 1},      {3, 0},
                    {3, straddling - 1}, {3, straddling}, {3, straddling + 1},
                    {3, H / 2},      {3, H - 2},      {3, H - 1}};
    std::vector<uint8_t> header = modhost::sgiHeaderBytes(W, H, Z, false);
    bool written = writeAt(fd, 0, header);
    for (const auto& [channel, row] : check.marked) {
        written = written && writeAt(fd, rowOffset(channel, row), markedRow(channel, row, W));
    }
    const uint64_t occupied = occupiedBytes(fd);
    ::close(fd);
    ASSERT_TRUE(written) << "cannot write the marked rows of " << path;
    if (occupied > (uint64_t{64} << 20)) {
        GTEST_SKIP() << "the file system does not keep holes: " << occupied << " bytes occupied";
    }

    const std::u16string name = fileNameFromUtf8(path);
    FltBitmapDesc bitmap{};
    bitmap.width = W;
    bitmap.height = H;
    bitmap.bitsPerPixel = 8 * Z;
    FltLoadRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.rowSink = &checkMarkedRow;
    request.sinkContext = reinterpret_cast<uint64_t>(&check);
    const auto start = std::chrono::steady_clock::now();
    const FltStatus status = modhost::module().load(&request);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("load_seconds", std::to_string(seconds));
    std::printf("loaded %llu bytes of pixels in %.2f s\n",
                static_cast<unsigned long long>(Z * plane), seconds);

    EXPECT_EQ(status, FLT_OK);
    EXPECT_EQ(check.rowsSeen, H);
    EXPECT_EQ(check.rowsWrong, 0u) << check.firstWrong;
    EXPECT_EQ(bitmap.byteSize, uint64_t{W * Z} * H);  // rows of 4-byte pixels need no padding
}

TEST(BeyondFourGiB, RunLengthRowsMayStartJustBelowFourGiBAndRunPastIt) {
    // Start entries are 32-bit; the highest ones still address their rows,
    // including one that begins below 4 GiB and ends beyond it.
    constexpr uint32_t W = 64, H = 3, Z = 3;
    const modhost::Image image = modhost::patternImage(W, H, Z, 77);
    modhost::TempDir dir;
    if (freeBytes(dir.path()) < (uint64_t{64} << 20)) {
        GTEST_SKIP() << "less than 64 MiB free under " << dir.path();
    }
    const std::string path = dir.file("rle-near-4gib.sgi");
    int fd = -1;
    const std::string why = makeSparse(path, FOUR_GIB + 4096, &fd);
    if (!why.empty()) {
        if (fd >= 0) ::close(fd);
        GTEST_SKIP() << why;
    }
    // Take the hand-made file and move every compressed row to its own place
    // just below 4 GiB, rewriting the tables.
    std::vector<uint8_t> bytes = modhost::sgiBytes(image, true);
    const uint32_t m = 4 * H * Z;
    auto entry = [&](uint32_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
               (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    auto setEntry = [&](uint32_t at, uint32_t v) {
        for (uint32_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    bool written = true;
    uint64_t lastEnd = 0;
    for (uint32_t index = 0; index < H * Z; ++index) {
        const uint32_t start = entry(512 + 4 * index);
        const uint32_t len = entry(512 + m + 4 * index);
        // The last row begins 16 bytes below 4 GiB and runs past it.
        const uint64_t place = FOUR_GIB - 16 - uint64_t{H * Z - 1 - index} * 256;
        const std::vector<uint8_t> row(bytes.begin() + start, bytes.begin() + start + len);
        written = written && writeAt(fd, place, row);
        setEntry(512 + 4 * index, static_cast<uint32_t>(place));
        lastEnd = place + len;
    }
    ASSERT_GT(lastEnd, FOUR_GIB) << "the last row must cross 4 GiB";
    bytes.resize(512 + 2 * m);
    written = written && writeAt(fd, 0, bytes);
    const uint64_t occupied = occupiedBytes(fd);
    ::close(fd);
    ASSERT_TRUE(written);
    if (occupied > (uint64_t{64} << 20)) {
        GTEST_SKIP() << "the file system does not keep holes: " << occupied << " bytes occupied";
    }
    const modhost::LoadResult loaded = modhost::loadFile(path, 8 * Z, W, H);
    ASSERT_EQ(loaded.status, FLT_OK);
    EXPECT_TRUE(loaded.errors.empty()) << loaded.errors.front();
    EXPECT_EQ(modhost::firstDifference(image, loaded.image), "");
}

// A save of 65535 grey rows that cannot be compressed: every row is about
// 66 KB, so the rows pass 4 GiB before the last one. getRow is cheap: the row
// is made once, in prepare.
struct HugeSave {
    std::vector<uint8_t> row;
    uint64_t getRowCalls = 0;
    int finishCalls = 0;
};

FltStatus prepareHuge(FltBitmapDesc* bitmap, uint64_t* handle, int32_t, int32_t*, uint8_t** rowBuffer,
                      int32_t, uint64_t param1, uint64_t, uint64_t*) {
    auto* s = reinterpret_cast<HugeSave*>(param1);
    s->row.resize(static_cast<size_t>(bitmap->width));
    // No two neighbours equal: nothing but literals.
    for (size_t x = 0; x < s->row.size(); ++x) s->row[x] = static_cast<uint8_t>(x % 251);
    *handle = param1;
    *rowBuffer = s->row.data();
    return FLT_OK;
}

FltStatus getHugeRow(FltBitmapDesc*, uint64_t handle, uint8_t*, int32_t, int32_t, int32_t, uint64_t,
                     uint64_t, uint64_t) {
    ++reinterpret_cast<HugeSave*>(handle)->getRowCalls;
    return FLT_OK;
}

int32_t finishHuge(FltBitmapDesc*, uint64_t* handle, int32_t*, uint8_t**, uint64_t*) {
    ++reinterpret_cast<HugeSave*>(*handle)->finishCalls;
    return FLT_OK;
}

TEST(LargeFile, RunLengthSaveWhoseRowsWouldStartBeyondFourGiBFailsWithWriteFailed) {
    constexpr uint32_t W = 65535, H = 65535;
    constexpr uint64_t m = 4 * uint64_t{H};  // one channel
    constexpr uint64_t firstRow = 512 + 2 * m;
    modhost::TempDir dir;
    // The rows up to 4 GiB are real data, not holes.
    const uint64_t needed = FOUR_GIB + (uint64_t{512} << 20);
    if (freeBytes(dir.path()) < needed) {
        GTEST_SKIP() << "this save writes 4 GiB; less than " << (needed >> 20) << " MiB free under "
                     << dir.path();
    }
    const std::string path = dir.file("too-large.sgi");
    const std::u16string name = fileNameFromUtf8(path);
    HugeSave save;
    FltBitmapDesc bitmap{};
    bitmap.width = W;
    bitmap.height = H;
    bitmap.bitsPerPixel = 8;
    bitmap.orientation = FLT_ORIENT_BOTTOM_UP;
    FltSaveRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.outBitsPerPixel = 8;
    request.format = FLT_FORMAT_SGI_RLE;
    request.conversionParam1 = reinterpret_cast<uint64_t>(&save);
    request.prepare = &prepareHuge;
    request.getRow = &getHugeRow;
    request.finish = &finishHuge;
    const auto start = std::chrono::steady_clock::now();
    const FltStatus status = modhost::module().save(&request);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("save_seconds", std::to_string(seconds));

    EXPECT_EQ(status, FLT_WRITE_FAILED);
    EXPECT_EQ(save.finishCalls, 1);
    // The file stays as far as it was written: equal rows up to the last one
    // that begins below 4 GiB, and the next one, which would begin at or
    // beyond it, fetched but never written.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto size = static_cast<uint64_t>(st.st_size);
    std::printf("wrote %llu bytes in %.2f s, failing at row %llu\n",
                static_cast<unsigned long long>(size), seconds,
                static_cast<unsigned long long>(save.getRowCalls - 1));
    ASSERT_GE(save.getRowCalls, 2u);
    const uint64_t rowsWritten = save.getRowCalls - 1;
    ASSERT_LT(rowsWritten, H) << "every row was fetched: the save did not stop at 4 GiB";
    ASSERT_EQ((size - firstRow) % rowsWritten, 0u) << "rows of unequal length";
    const uint64_t rowLength = (size - firstRow) / rowsWritten;
    EXPECT_GT(rowLength, uint64_t{W});  // literals only: longer than the row
    EXPECT_GE(size, FOUR_GIB);
    EXPECT_LT(size - rowLength, FOUR_GIB);
    // The tables were never written: the reserved area holds nothing but the
    // reservation byte at its end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> tables(2 * m);
    ASSERT_EQ(::pread(fd, tables.data(), tables.size(), 512), static_cast<ssize_t>(tables.size()));
    ::close(fd);
    std::vector<uint8_t> reserved(2 * m, 0);
    reserved.back() = '0';
    EXPECT_TRUE(tables == reserved) << "the offset tables were written";
}

}  // namespace
