// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A temporary file that the system removes when the process ends (delete on
// close), held by a binary descriptor of the C runtime.

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <string>

#include "fuzz_support.h"
#include "input_file.h"

namespace {

int makeFile() {
    wchar_t dir[MAX_PATH];
    wchar_t name[MAX_PATH];
    FUZZ_CHECK(::GetTempPathW(MAX_PATH, dir) != 0);
    FUZZ_CHECK(::GetTempFileNameW(dir, L"fzi", 0, name) != 0);
    const HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    FUZZ_CHECK(h != INVALID_HANDLE_VALUE);
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    FUZZ_CHECK(fd >= 0);
    return fd;
}

}  // namespace

int fuzzInputFile(const uint8_t* data, size_t size) {
    static const int fd = makeFile();
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    LARGE_INTEGER start{};
    FUZZ_CHECK(::SetFilePointerEx(h, start, nullptr, FILE_BEGIN));
    FUZZ_CHECK(::SetEndOfFile(h));
    size_t done = 0;
    while (done < size) {
        DWORD put = 0;
        FUZZ_CHECK(::WriteFile(h, data + done, static_cast<DWORD>(size - done), &put, nullptr) && put > 0);
        done += put;
    }
    return fd;
}
