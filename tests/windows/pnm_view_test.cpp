// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The PNM source's views of a file that someone else cuts short, on Windows.
// While a view exists the system refuses to cut its file (SetEndOfFile fails
// with ERROR_USER_MAPPED_FILE), so no page of a view goes missing under the
// reader, and every row is served whole. A file cut before its rows are
// viewed cannot be mapped that far: it is read instead, and found short.

#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pnm_format.h"
#include "pnm_row_source.h"
#include "system_files.h"

namespace {

constexpr int32_t WIDTH = 64;
constexpr int32_t HEIGHT = 64;
const std::string HEADER = "P6\n64 64\n255\n";

std::vector<uint8_t> pixels() {
    std::vector<uint8_t> p(static_cast<size_t>(WIDTH) * HEIGHT * 3);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + i / 191) % 251);
    return p;
}

class PnmViewWindows : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = "pnm-view-" + std::to_string(::GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm";
        const std::vector<uint8_t> p = pixels();
        std::string bytes = HEADER;
        bytes.append(reinterpret_cast<const char*>(p.data()), p.size());
        const HANDLE h = ::CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
        ::CloseHandle(h);
        fd_ = openForReading(name_);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) closeDescriptor(fd_);
        ::DeleteFileA(name_.c_str());
    }

    // Cuts the file to `bytes` through a handle of its own, as another
    // program would; the system's answer.
    DWORD cutTo(int64_t bytes) {
        const HANDLE h = ::CreateFileA(name_.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
        LARGE_INTEGER at{};
        at.QuadPart = bytes;
        DWORD error = ERROR_SUCCESS;
        if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) error = ::GetLastError();
        ::CloseHandle(h);
        return error;
    }

    std::string name_;
    int fd_ = -1;
};

TEST_F(PnmViewWindows, AFileWithAViewCannotBeCutAndEveryRowIsWhole) {
    const PnmHeader header = pnmReadHeader(fd_, name_);
    PnmRowSource source(fd_, header);
    ASSERT_NE(source.row(0), nullptr);  // the file is viewed now, whole
    EXPECT_EQ(cutTo(static_cast<int64_t>(HEADER.size()) + 4096), static_cast<DWORD>(ERROR_USER_MAPPED_FILE));
    const std::vector<uint8_t> p = pixels();
    const size_t rowBytes = static_cast<size_t>(WIDTH) * 3;
    for (int32_t y = 0; y < HEIGHT; ++y) {
        const uint8_t* row = source.row(y);
        ASSERT_NE(row, nullptr) << "row " << y << ": " << source.errorText();
        EXPECT_EQ(std::memcmp(row, p.data() + rowBytes * static_cast<size_t>(y), rowBytes), 0) << "row " << y;
    }
    EXPECT_EQ(source.failureAfterUse(), "");
}

TEST_F(PnmViewWindows, AFileCutBeforeItsRowsAreViewedIsReadAndFoundShort) {
    const PnmHeader header = pnmReadHeader(fd_, name_);
    ASSERT_EQ(cutTo(static_cast<int64_t>(HEADER.size()) + 4096), static_cast<DWORD>(ERROR_SUCCESS));
    PnmRowSource source(fd_, header);
    int32_t served = 0;
    while (served < HEIGHT && source.row(served) != nullptr) ++served;
    EXPECT_LT(served, HEIGHT);
    EXPECT_EQ(source.errorText(), "file is truncated");
}

}  // namespace
