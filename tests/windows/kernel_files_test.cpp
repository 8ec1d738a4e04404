// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The kernel DLL's file services on Windows, called as the module calls them
// (imported by ordinal): the runtime's open flags in their Win32 meaning,
// UTF-16 names as they are passed, every byte kept as it is (no text mode),
// positions past 4 GiB, and the read windows and gathered writes giving what
// plain reads and writes would.

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel_services.h"

namespace {

class KernelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        dir_ = std::wstring(temp) + L"sgi-kernel-files-" + std::to_wstring(::GetCurrentProcessId()) +
               L"-" + std::to_wstring(::GetTickCount64());
        ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
    }
    void TearDown() override {
        WIN32_FIND_DATAW found;
        const HANDLE h = ::FindFirstFileW((dir_ + L"\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = dir_ + L"\\" + name;
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(path.c_str());
            } while (::FindNextFileW(h, &found));
            ::FindClose(h);
        }
        ::RemoveDirectoryW(dir_.c_str());
    }

    std::wstring path(const std::wstring& name) const { return dir_ + L"\\" + name; }
    // As the filter passes names: 16-bit characters, zero-terminated.
    static const FltChar* flt(const std::wstring& s) { return reinterpret_cast<const FltChar*>(s.c_str()); }

    static void writeWhole(const std::wstring& file, const std::vector<uint8_t>& bytes) {
        const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
        ::CloseHandle(h);
    }
    static std::vector<uint8_t> readWhole(const std::wstring& file) {
        const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return {};
        LARGE_INTEGER size{};
        ::GetFileSizeEx(h, &size);
        std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        if (!bytes.empty()) ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        ::CloseHandle(h);
        bytes.resize(got);
        return bytes;
    }
    static bool exists(const std::wstring& file) {
        return ::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::wstring dir_;
};

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

struct OpenCase {
    const char* what;
    bool existing;      // the file holds "kept" before the open
    int32_t access;
    int32_t permission;
    bool opens;
    size_t sizeAfter;   // bytes in the file once opened and closed
    bool readOnlyFile;  // the file's read-only attribute afterwards
};

TEST_F(KernelFiles, OpenFlagsTakeTheirWin32Meaning) {
    const int32_t rw = KERNEL_OPEN_READ_WRITE, create = KERNEL_OPEN_CREATE,
                  truncate = KERNEL_OPEN_TRUNCATE;
    const int32_t r = KERNEL_PERMIT_READ, w = KERNEL_PERMIT_WRITE;
    const OpenCase cases[] = {
        {"read only, missing", false, KERNEL_OPEN_READ_ONLY, r, false, 0, false},
        {"read only, existing", true, KERNEL_OPEN_READ_ONLY, r, true, 4, false},
        {"read and write, missing, no create", false, rw, w, false, 0, false},
        {"the save's open: create, missing", false, rw | create, w, true, 0, false},
        {"the save's open: create, existing, kept", true, rw | create, w, true, 4, false},
        {"create and truncate, existing", true, rw | create | truncate, w, true, 0, false},
        {"truncate, existing", true, rw | truncate, w, true, 0, false},
        {"created without permission to write", false, rw | create, r, true, 0, true},
        {"existing keeps its attributes", true, rw | create, r, true, 4, false},
    };
    int n = 0;
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring file = path(L"open" + std::to_wstring(n++));
        if (c.existing) writeWhole(file, {'k', 'e', 'p', 't'});
        const FltFileHandle h = kernelOpen(flt(file), c.access, c.permission);
        EXPECT_EQ(h != FLT_NO_FILE, c.opens);
        if (h != FLT_NO_FILE) kernelClose(h);
        EXPECT_EQ(exists(file), c.existing || c.opens);
        if (!exists(file)) continue;
        EXPECT_EQ(readWhole(file).size(), c.sizeAfter);
        const DWORD attributes = ::GetFileAttributesW(file.c_str());
        EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, c.readOnlyFile);
    }
}

TEST_F(KernelFiles, AHandleOpenedForReadingRefusesWrites) {
    const std::wstring file = path(L"read-only");
    writeWhole(file, {1, 2, 3, 4});
    const FltFileHandle h = kernelOpen(flt(file), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(h, FLT_NO_FILE);
    const uint8_t bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(kernelSeek(h, 4, KERNEL_SEEK_START), 4);  // at the end: a write would be gathered
    EXPECT_NE(kernelWrite(h, bytes, 4), 4);
    EXPECT_EQ(kernelSeek(h, 0, KERNEL_SEEK_START), 0);
    EXPECT_NE(kernelWrite(h, bytes, 4), 4);
    kernelClose(h);
    EXPECT_EQ(readWhole(file), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(KernelFiles, WideNamesReachTheFileSystemAsTheyArePassed) {
    // Latin with accents, CJK, and a character outside the 16-bit plane (a
    // surrogate pair): none of them survives an ANSI code page.
    const std::wstring names[] = {L"caf\u00e9-\u00f1and\u00fa.sgi", L"\u65e5\u672c\u8a9e.rgb",
                                  L"note-\U0001D11E.bw"};
    for (const std::wstring& name : names) {
        const std::wstring file = path(name);
        const FltFileHandle h = kernelOpen(flt(file), KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE,
                                           KERNEL_PERMIT_READ | KERNEL_PERMIT_WRITE);
        ASSERT_NE(h, FLT_NO_FILE);
        const uint8_t bytes[3] = {1, 0xDA, 7};
        EXPECT_EQ(kernelWrite(h, bytes, 3), 3);
        kernelClose(h);
        // The directory lists the very name, character for character.
        WIN32_FIND_DATAW found;
        const HANDLE f = ::FindFirstFileW(file.c_str(), &found);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(std::wstring(found.cFileName) == name);
        ::FindClose(f);
        EXPECT_EQ(readWhole(file), (std::vector<uint8_t>{1, 0xDA, 7}));
    }
}

TEST_F(KernelFiles, EveryByteIsKeptAsItIs) {
    // What a text mode would change: CR LF pairs, lone LF and CR, and 0x1A,
    // which ends a text-mode read; then every byte value.
    std::vector<uint8_t> bytes = {'\r', '\n', '\n', '\r', 0x1A, 'x', 0x1A, '\r', '\n'};
    for (int v = 0; v < 256; ++v) bytes.push_back(static_cast<uint8_t>(v));
    const std::wstring file = path(L"binary");
    FltFileHandle h = kernelOpen(flt(file), KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE, KERNEL_PERMIT_WRITE);
    ASSERT_NE(h, FLT_NO_FILE);
    EXPECT_EQ(kernelWrite(h, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
    kernelClose(h);
    EXPECT_EQ(readWhole(file), bytes);
    h = kernelOpen(flt(file), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(h, FLT_NO_FILE);
    std::vector<uint8_t> back(bytes.size() + 8, 0);
    EXPECT_EQ(kernelRead(h, back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(bytes.size()));
    back.resize(bytes.size());
    EXPECT_EQ(back, bytes);
    kernelClose(h);
}

TEST_F(KernelFiles, PositionsPastFourGiBReadAndWrite) {
    const std::wstring file = path(L"large");
    {
        // Sparse where the file system allows it, so that the file takes no
        // room for the gigabytes it skips.
        const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD ignored = 0;
        ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        ::CloseHandle(h);
    }
    const int64_t fourGiB = int64_t{1} << 32;
    const int64_t across = fourGiB - 4;   // a write whose bytes straddle 2^32
    const int64_t beyond = 5 * (int64_t{1} << 30);
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t b[8] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
    FltFileHandle h = kernelOpen(flt(file), KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE, KERNEL_PERMIT_WRITE);
    ASSERT_NE(h, FLT_NO_FILE);
    ASSERT_EQ(kernelSeek(h, across, KERNEL_SEEK_START), across);
    EXPECT_EQ(kernelWrite(h, a, 8), 8);
    EXPECT_EQ(kernelSeek(h, 0, KERNEL_SEEK_CURRENT), across + 8);
    ASSERT_EQ(kernelSeek(h, beyond - (across + 8), KERNEL_SEEK_CURRENT), beyond);
    EXPECT_EQ(kernelWrite(h, b, 8), 8);
    kernelClose(h);

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ((int64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, beyond + 8);

    h = kernelOpen(flt(file), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(h, FLT_NO_FILE);
    uint8_t back[8] = {};
    ASSERT_EQ(kernelSeek(h, beyond, KERNEL_SEEK_START), beyond);
    EXPECT_EQ(kernelRead(h, back, 8), 8);
    EXPECT_EQ(std::memcmp(back, b, 8), 0);
    ASSERT_EQ(kernelSeek(h, across, KERNEL_SEEK_START), across);
    EXPECT_EQ(kernelRead(h, back, 8), 8);
    EXPECT_EQ(std::memcmp(back, a, 8), 0);
    // The gap between reads as zeros; the end is short.
    ASSERT_EQ(kernelSeek(h, fourGiB + 1024, KERNEL_SEEK_START), fourGiB + 1024);
    EXPECT_EQ(kernelRead(h, back, 8), 8);
    EXPECT_EQ(std::memcmp(back, "\0\0\0\0\0\0\0\0", 8), 0);
    ASSERT_EQ(kernelSeek(h, beyond + 4, KERNEL_SEEK_START), beyond + 4);
    EXPECT_EQ(kernelRead(h, back, 8), 4);
    kernelClose(h);
}

TEST_F(KernelFiles, SeeksReadsAndWritesGiveWhatPlainCallsWould) {
    // Reads scattered over a file of a few read windows, forwards and
    // backwards, across window edges, larger than a window, and at the end.
    const std::vector<uint8_t> content = noise(3 * (size_t{1} << 20) + 123, 7);
    const std::wstring file = path(L"scattered");
    writeWhole(file, content);
    FltFileHandle h = kernelOpen(flt(file), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(h, FLT_NO_FILE);
    const int64_t size = static_cast<int64_t>(content.size());
    const int64_t window = int64_t{256} << 10;
    const std::pair<int64_t, int32_t> reads[] = {
        {0, 512},          {window - 3, 10},    {3 * window - 100, 300}, {window + 5, 4096},
        {size - 10, 10},   {size - 10, 64},     {size, 16},              {10, 600000},
        {2 * window, 1},   {7 * window + 9, 777}, {1, window * 2}};
    std::vector<uint8_t> buffer;
    for (const auto& [at, count] : reads) {
        SCOPED_TRACE("read of " + std::to_string(count) + " at " + std::to_string(at));
        ASSERT_EQ(kernelSeek(h, at, KERNEL_SEEK_START), at);
        buffer.assign(static_cast<size_t>(count), 0);
        const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(count, size - at));
        ASSERT_EQ(kernelRead(h, buffer.data(), count), expected);
        EXPECT_EQ(std::memcmp(buffer.data(), content.data() + at, static_cast<size_t>(expected)), 0);
        EXPECT_EQ(kernelSeek(h, 0, KERNEL_SEEK_CURRENT), at + expected);
    }
    // A seek before the start fails and leaves the position where the last read ended.
    EXPECT_EQ(kernelSeek(h, -1, KERNEL_SEEK_START), -1);
    EXPECT_EQ(kernelSeek(h, 0, KERNEL_SEEK_CURRENT), 1 + 2 * window);
    kernelClose(h);

    // A run-length save's pattern: a reserved table, rows appended after a
    // position query (2.5 MiB in all, past the gathering buffer), the table
    // written in place at the end, a read back through the same handle, and
    // a write past the end that extends the file with zeros.
    const std::wstring saved = path(L"saved");
    h = kernelOpen(flt(saved), KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE, KERNEL_PERMIT_WRITE);
    ASSERT_NE(h, FLT_NO_FILE);
    std::vector<uint8_t> expected(4096, 0);
    EXPECT_EQ(kernelWrite(h, expected.data(), 4096), 4096);
    const std::vector<uint8_t> rows = noise(5 * (size_t{1} << 19), 11);
    for (size_t at = 0; at < rows.size(); at += 3001) {
        const auto n = static_cast<int32_t>(std::min<size_t>(3001, rows.size() - at));
        ASSERT_EQ(kernelSeek(h, 0, KERNEL_SEEK_CURRENT), static_cast<int64_t>(4096 + at));
        ASSERT_EQ(kernelWrite(h, rows.data() + at, n), n);
    }
    expected.insert(expected.end(), rows.begin(), rows.end());
    const std::vector<uint8_t> table = noise(4096, 13);
    ASSERT_EQ(kernelSeek(h, 0, KERNEL_SEEK_START), 0);
    EXPECT_EQ(kernelWrite(h, table.data(), 4096), 4096);
    std::copy(table.begin(), table.end(), expected.begin());
    uint8_t back[64];
    ASSERT_EQ(kernelSeek(h, static_cast<int64_t>(expected.size()) - 64, KERNEL_SEEK_START),
              static_cast<int64_t>(expected.size()) - 64);
    EXPECT_EQ(kernelRead(h, back, 64), 64);
    EXPECT_EQ(std::memcmp(back, expected.data() + expected.size() - 64, 64), 0);
    const int64_t past = static_cast<int64_t>(expected.size()) + 100;
    ASSERT_EQ(kernelSeek(h, past, KERNEL_SEEK_START), past);
    EXPECT_EQ(kernelWrite(h, back, 1), 1);
    expected.resize(static_cast<size_t>(past), 0);
    expected.push_back(back[0]);
    kernelClose(h);
    EXPECT_EQ(readWhole(saved) == expected, true);
}

// A truncating open over a longer file keeps its pages and cuts it at the
// close: the bytes no write reached read as zeros, through the handle and
// afterwards, wherever writes covered that stretch in part. Writes go to a
// model of what a truncating open leaves as they go to the handle: a stretch
// left unwritten and then covered at its start, its end, inside and across
// the split, the second one from exactly its start, a third past the end
// whole; a span grown downward and then upward; a refused write past
// the end, which must not move it.
TEST_F(KernelFiles, ATruncatingOpenLeavesZerosWhereNoWriteReached) {
    const std::wstring file = path(L"truncated");
    writeWhole(file, noise(20000, 17));
    const FltFileHandle h =
        kernelOpen(flt(file), KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE, KERNEL_PERMIT_WRITE);
    ASSERT_NE(h, FLT_NO_FILE);
    std::vector<uint8_t> model;
    uint32_t seed = 100;
    auto write = [&](int64_t at, int32_t count) {
        const std::vector<uint8_t> bytes = noise(static_cast<size_t>(count), ++seed);
        ASSERT_EQ(kernelSeek(h, at, KERNEL_SEEK_START), at);
        ASSERT_EQ(kernelWrite(h, bytes.data(), count), count);
        if (model.size() < static_cast<size_t>(at + count)) model.resize(static_cast<size_t>(at + count), 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + at);
    };
    auto readBack = [&](int64_t at, int32_t count) {
        std::vector<uint8_t> got(static_cast<size_t>(count), 0xA5);
        ASSERT_EQ(kernelSeek(h, at, KERNEL_SEEK_START), at);
        const int32_t expected = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(model.size()) - at));
        ASSERT_EQ(kernelRead(h, got.data(), count), expected);
        EXPECT_EQ(std::memcmp(got.data(), model.data() + at, static_cast<size_t>(expected)), 0)
            << "read of " << count << " at " << at;
    };
    write(0, 1000);
    write(10000, 1000);  // [1000, 10000) unwritten
    write(500, 1000);    // its start
    write(9500, 1000);   // its end
    write(4000, 1000);   // inside: split in two
    write(3500, 2000);   // across the split
    write(5500, 1000);   // the second stretch from exactly its start
    write(12000, 1000);  // a third stretch, past the end
    write(10900, 1200);  // covered whole
    readBack(0, 14000);
    readBack(2000, 3000);
    write(15000, 1000);  // down, then up from the span's end
    write(14000, 1000);
    write(16000, 1000);
    readBack(11000, 8000);
    ASSERT_EQ(kernelSeek(h, 30000, KERNEL_SEEK_START), 30000);
    EXPECT_EQ(kernelWrite(h, nullptr, 8), 0);
    kernelClose(h);
    EXPECT_EQ(readWhole(file) == model, true);
}

}  // namespace
