// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The real kernel's services as the filter uses them: files opened with the
// platform's flag values and UTF-16 names, reads, writes and seeks with their
// counts and positions, the allocator, and the 8-bit bitmap preparation.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_names.h"
#include "kernel_services.h"
#include "module_host.h"

namespace {

constexpr bool SANITIZED = sizeof(SGI_SANITIZE) > 1;

FltFileHandle openUtf8(const std::string& path, int32_t access, int32_t permission) {
    const std::u16string name = fileNameFromUtf8(path);
    return kernelOpen(name.c_str(), access, permission);
}

// A file the kernel creates under `name` (UTF-16) is the one the system
// names `onDisk`: what is written through the one is read from the other.
void expectCreatedAs(const std::u16string& name, const std::string& onDisk) {
    const FltFileHandle file = kernelOpen(name.c_str(), 0x102, 0x80);
    ASSERT_NE(file, FLT_NO_FILE);
    EXPECT_EQ(kernelWrite(file, "sgi", 3), 3);
    kernelClose(file);
    EXPECT_EQ(modhost::readFile(onDisk), (std::vector<uint8_t>{'s', 'g', 'i'}));
}

struct OpenCase {
    const char* what;
    bool exists;  // the file holds "0123456789" before the open
    int32_t access;
    int32_t permission;
    bool opens;
    long sizeAfterOpen;    // -1: no file
    bool writable;         // a write through the handle moves its bytes
    bool userWriteBit;     // of a file the open created
    const char* afterClose = nullptr;  // the file's bytes once closed, where checked
};

TEST(KernelFiles, OpenFlagsAreThePlatformRuntimeValues) {
    const OpenCase cases[] = {
        {"read only, missing", false, 0x0, 0x100, false, -1, false, false},
        {"read only, existing", true, 0x0, 0x100, true, 10, false, false},
        {"read-write, missing, no create", false, 0x2, 0x80, false, -1, false, false},
        {"read-write, existing: nothing truncated", true, 0x2, 0x80, true, 10, true, false},
        {"create for writing, missing", false, 0x102, 0x80, true, 0, true, true},
        {"create for writing, existing: nothing truncated", true, 0x102, 0x80, true, 10, true, false},
        // The truncation is made at the close, to the end of what was written.
        {"create and truncate, existing", true, 0x302, 0x80, true, 10, true, false, "ab"},
        {"create read-only file", false, 0x102, 0x100, true, 0, true, false},
    };
    modhost::TempDir dir;
    int k = 0;
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("open-" + std::to_string(k++));
        if (c.exists) modhost::writeFile(path, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
        const FltFileHandle file = openUtf8(path, c.access, c.permission);
        EXPECT_EQ(file != FLT_NO_FILE, c.opens);
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        EXPECT_EQ(ec ? -1L : static_cast<long>(size), c.sizeAfterOpen);
        if (file == FLT_NO_FILE) continue;
        EXPECT_EQ(kernelWrite(file, "ab", 2) == 2, c.writable);
        kernelClose(file);
        if (c.afterClose != nullptr) {
            const std::vector<uint8_t> bytes = modhost::readFile(path);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.afterClose);
        }
        if (!c.exists) {
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ((st.st_mode & S_IWUSR) != 0, c.userWriteBit);
            EXPECT_NE(st.st_mode & S_IRUSR, 0u);
        }
    }
    EXPECT_EQ(kernelOpen(nullptr, 0, 0x100), FLT_NO_FILE);
}

TEST(KernelFiles, ReadWriteAndSeekKeepOnePositionAndReportCounts) {
    modhost::TempDir dir;
    const std::string path = dir.file("rw");
    const FltFileHandle file = openUtf8(path, 0x102, 0x80);
    ASSERT_NE(file, FLT_NO_FILE);
    EXPECT_EQ(kernelWrite(file, "header", 6), 6);
    EXPECT_EQ(kernelSeek(file, 0, KERNEL_SEEK_CURRENT), 6);
    // Past the end: allowed, and a write there extends the file with a hole
    // that reads as zeros.
    EXPECT_EQ(kernelSeek(file, 10, KERNEL_SEEK_CURRENT), 16);
    EXPECT_EQ(kernelWrite(file, "Z", 1), 1);
    EXPECT_EQ(std::filesystem::file_size(path), 17u);
    EXPECT_EQ(kernelSeek(file, 2, KERNEL_SEEK_START), 2);
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(kernelRead(file, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), std::string("ader\0\0", 6));
    EXPECT_EQ(kernelSeek(file, -3, KERNEL_SEEK_CURRENT), 5);
    // A read across the end moves what there is and says so.
    EXPECT_EQ(kernelRead(file, buffer, 32), 12);
    EXPECT_EQ(buffer[0], 'r');
    EXPECT_EQ(buffer[11], 'Z');
    EXPECT_EQ(kernelRead(file, buffer, 1), 0);
    EXPECT_EQ(kernelRead(file, buffer, 0), 0);
    EXPECT_EQ(kernelSeek(file, 0, KERNEL_SEEK_CURRENT), 17);
    // Positions are 64-bit: a seek beyond 4 GiB is not folded back.
    const int64_t far = (int64_t{1} << 32) + 5;
    EXPECT_EQ(kernelSeek(file, far, KERNEL_SEEK_START), far);
    EXPECT_EQ(kernelSeek(file, 0, KERNEL_SEEK_CURRENT), far);
    // Negative counts move nothing.
    EXPECT_EQ(kernelRead(file, buffer, -1), -1);
    EXPECT_EQ(kernelWrite(file, buffer, -1), -1);
    EXPECT_EQ(std::filesystem::file_size(path), 17u);
    kernelClose(file);
}

TEST(KernelFiles, ReadOnlyHandleRefusesWritesAndKeepsTheFile) {
    modhost::TempDir dir;
    const std::string path = dir.file("ro");
    modhost::writeFile(path, {'a', 'b', 'c'});
    const FltFileHandle file = openUtf8(path, 0x0, 0x100);
    ASSERT_NE(file, FLT_NO_FILE);
    EXPECT_NE(kernelWrite(file, "xyz", 3), 3);
    char buffer[3];
    EXPECT_EQ(kernelRead(file, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    kernelClose(file);
    EXPECT_EQ(modhost::readFile(path), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(KernelFiles, Utf16NamesReachTheFileSystemAsUtf8) {
    struct NameCase {
        std::u16string utf16;
        std::string onDisk;
    };
    const NameCase cases[] = {
        {u"plain.sgi", "plain.sgi"},
        {u"gr\u00fcn-\u00e9t\u00e9.sgi", "gr\xc3\xbcn-\xc3\xa9t\xc3\xa9.sgi"},
        {u"\u65e5\u672c\u8a9e.sgi", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.sgi"},
        // A character beyond the basic plane, as a surrogate pair.
        {u"bild-\U0001F5BC.sgi", "bild-\xf0\x9f\x96\xbc.sgi"},
        // An unpaired surrogate cannot be spelled in UTF-8: it becomes U+FFFD.
        {std::u16string(u"lone-") + char16_t{0xD83D} + u".sgi", "lone-\xef\xbf\xbd.sgi"},
    };
    modhost::TempDir dir;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.onDisk);
        const std::u16string name = fileNameFromUtf8(dir.path() + "/") + c.utf16;
        expectCreatedAs(name, dir.file(c.onDisk));
        // And back: the same name opens the same file for reading.
        const FltFileHandle again = kernelOpen(name.c_str(), 0x0, 0x100);
        EXPECT_NE(again, FLT_NO_FILE);
        kernelClose(again);
    }
}

// Names that are not UTF-8: each byte outside a well-formed sequence is the
// lone surrogate U+DC80 + (byte - 0x80), and comes back as that byte, so the
// file the filter opens is the one the host named.
TEST(KernelFiles, BytesThatAreNotUtf8SurviveTheTripThroughUtf16) {
    struct ByteCase {
        const char* what;
        std::string onDisk;
        std::u16string utf16;
    };
    const ByteCase cases[] = {
        {"Latin-1 byte", "out\xe9.sgi", u"out\xdce9.sgi"},
        {"stray continuation", "a\x80z", u"a\xdc80z"},
        {"truncated sequence at the end", "ab\xe6\x97", u"ab\xdce6\xdc97"},
        {"overlong slash", "x\xc0\xafy", u"x\xdcc0\xdcafy"},
        {"encoded surrogate", "\xed\xa0\x80", u"\xdced\xdca0\xdc80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},
        {"valid and invalid side by side", "\xc3\xa9\xe9\xc3\xa9", u"\x00e9\xdce9\x00e9"},
    };
    modhost::TempDir dir;
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileNameFromUtf8(c.onDisk), c.utf16);
        EXPECT_EQ(fileNameToUtf8(c.utf16.c_str()), c.onDisk);
        expectCreatedAs(fileNameFromUtf8(dir.path() + "/") + c.utf16, dir.file(c.onDisk));
    }
    // Every byte string comes back as it went: all one- and two-byte names,
    // and three-byte ones around the UTF-8 boundaries.
    std::vector<std::string> names;
    for (int a = 1; a < 256; ++a) {
        names.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 1; b < 256; ++b) names.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    for (int a : {0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5}) {
        for (int b = 0x70; b < 0xD0; ++b) {
            for (int c : {0x30, 0x80, 0xBF, 0xC0}) {
                names.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
            }
        }
    }
    for (const std::string& n : names) {
        ASSERT_EQ(fileNameToUtf8(fileNameFromUtf8(n).c_str()), n);
    }
}

TEST(KernelFiles, ModuleSavesAndLoadsUnderNonAsciiNames) {
    modhost::TempDir dir;
    const modhost::Image image = modhost::patternImage(7, 5, 3, 11);
    for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE}) {
        const std::string path = dir.file("\xe7\x94\xbb\xe5\x83\x8f-\xf0\x9f\x96\xbc-" +
                                          std::to_string(format) + ".sgi");
        std::vector<std::string> errors;
        ASSERT_EQ(modhost::saveFile(path, image, format, FLT_ORIENT_BOTTOM_UP, &errors), FLT_OK);
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_TRUE(std::filesystem::exists(path));
        const modhost::LoadResult loaded = modhost::loadFile(path, 24, 7, 5);
        ASSERT_EQ(loaded.status, FLT_OK);
        EXPECT_EQ(modhost::firstDifference(image, loaded.image), "");
    }
}

TEST(KernelFiles, SaveOverALongerFileLeavesExactlyTheNewImage) {
    // The filter opens with truncation, so nothing of an older, longer file
    // survives behind the new one.
    modhost::TempDir dir;
    const std::string path = dir.file("over.sgi");
    modhost::writeFile(path, std::vector<uint8_t>(100000, 0xEE));
    const modhost::Image image = modhost::patternImage(4, 3, 1, 5);
    std::vector<std::string> errors;
    ASSERT_EQ(modhost::saveFile(path, image, FLT_FORMAT_SGI, FLT_ORIENT_BOTTOM_UP, &errors), FLT_OK);
    EXPECT_EQ(modhost::readFile(path), modhost::sgiBytes(image, false));
}

TEST(KernelMemory, BlocksHoldCountTimesSizeAndOverflowGivesNull) {
    constexpr FltChar SOURCE[] = u"fileformats/c/sgi/common/sgi";
    struct AllocCase {
        int32_t count;
        uint64_t size;
        int32_t line;
    };
    // The filter's own requests: one and two rows, tables, and empty rows.
    const AllocCase cases[] = {{1, 65535 * 4, 442}, {2, 65535, 449}, {1, 8, 88},
                               {2, 1, 479}, {1, 0, 627}, {2, 0, 654}};
    std::vector<void*> blocks;
    for (const AllocCase& c : cases) {
        auto* p = static_cast<uint8_t*>(kernelAllocate(c.count, c.size, c.line, SOURCE));
        ASSERT_NE(p, nullptr) << "line " << c.line;
        // Every byte is the caller's: touch them all (a sanitizer build
        // reports a block that is too small).
        const uint64_t bytes = static_cast<uint64_t>(c.count) * c.size;
        std::memset(p, 0x5A, static_cast<size_t>(bytes));
        for (void* other : blocks) EXPECT_NE(other, p) << "a block handed out twice";
        blocks.push_back(p);
    }
    for (size_t k = 0; k < blocks.size(); ++k) kernelRelease(blocks[k], cases[k].line + 1, SOURCE);
    // count × size wraps in 64 bits.
    EXPECT_EQ(kernelAllocate(2, (uint64_t{1} << 63) + 1, 1, SOURCE), nullptr);
    EXPECT_EQ(kernelAllocate(2, UINT64_MAX, 1, SOURCE), nullptr);
    if (!SANITIZED) {
        // More than the machine has; a sanitizer's allocator would abort
        // instead of answering null.
        EXPECT_EQ(kernelAllocate(1, uint64_t{1} << 62, 1, SOURCE), nullptr);
    }
    // Releasing null is harmless.
    kernelRelease(nullptr, 1, SOURCE);
}

TEST(KernelBitmaps, Prepare8BitTouchesOnlyTheColourOrder) {
    FltBitmapDesc bitmap;
    std::memset(&bitmap, 0xA5, sizeof bitmap);
    FltBitmapDesc before = bitmap;
    kernelPrepare8BitBitmap(&bitmap);
    EXPECT_EQ(bitmap.colourOrder, 0);
    before.colourOrder = 0;
    EXPECT_EQ(std::memcmp(&before, &bitmap, sizeof bitmap), 0);
    kernelPrepare8BitBitmap(nullptr);
}

TEST(KernelBitmaps, EightBitLoadThroughTheRealKernel) {
    // The grey rows of a run-length file written by hand, its rows stored out
    // of table order, arrive intact through the real kernel.
    modhost::TempDir dir;
    const std::string path = dir.file("grey.sgi");
    const modhost::Image image = modhost::patternImage(9, 4, 1, 3);
    modhost::writeFile(path, modhost::sgiBytes(image, true));
    const modhost::LoadResult loaded = modhost::loadFile(path, 8, 9, 4);
    ASSERT_EQ(loaded.status, FLT_OK);
    EXPECT_TRUE(loaded.errors.empty()) << loaded.errors.front();
    EXPECT_EQ(loaded.bitmap.bitsPerPixel, 8);
    EXPECT_EQ(modhost::firstDifference(image, loaded.image), "");
}

}  // namespace
