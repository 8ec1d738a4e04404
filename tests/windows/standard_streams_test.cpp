// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// sgitool.exe's standard streams as Windows hands them over: a process
// started without a standard output handle (whose writes the runtime would
// drop without a word), a pipe whose reader has gone (no signal here: the
// write fails), a TMP folder that is missing, a list written with CRLF, and
// names in messages, where "\" is an ordinary character, and SGITOOL_MODULE
// naming a module by a path outside the ANSI code page. Each case starts
// the tool with CreateProcessW and the handles it names, in a folder of its
// own, and holds it to the exit code and the whole of standard error.
//
// SGITOOL_UNDER_TEST names another sgitool.exe to run instead.

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "beside_executable.h"

namespace {

std::wstring wide(const std::string& s) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::wstring toolPath() {
    wchar_t other[MAX_PATH * 4];
    const DWORD n = ::GetEnvironmentVariableW(L"SGITOOL_UNDER_TEST", other, MAX_PATH * 4);
    if (n > 0 && n < MAX_PATH * 4) return std::wstring(other, n);
    return wide(besideExecutable("sgitool.exe"));
}

std::string slurp(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

enum class Output { None, File, ClosedPipe };

struct Ran {
    DWORD exitCode = 99;
    std::string err;
};

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    const HANDLE h = ::FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeTree(dir + L"\\" + name);
            } else {
                ::DeleteFileW((dir + L"\\" + name).c_str());
            }
        } while (::FindNextFileW(h, &found));
        ::FindClose(h);
    }
    ::RemoveDirectoryW(dir.c_str());
}

class StandardStreams : public ::testing::Test {
protected:
    void TearDown() override { removeTree(dir_); }

    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, temp);
        dir_ = std::wstring(temp) + L"sgi-standard-streams-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               wide(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ::CreateDirectoryW(dir_.c_str(), nullptr);
        ASSERT_EQ(run(L"sample --size 20x10 x.sgi", Output::File).exitCode, 0u);
    }

    // The tool with `arguments`; standard input from `input` (none when
    // empty), standard output as `output` says, standard error into a file.
    Ran run(const std::wstring& arguments, Output output, const std::wstring& input = L"") {
        const std::wstring errPath = dir_ + L"\\err.txt";
        HANDLE err = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        HANDLE in = input.empty() ? nullptr : inheritable(dir_ + L"\\" + input, GENERIC_READ, OPEN_EXISTING);
        HANDLE out = nullptr;
        if (output == Output::File) out = inheritable(dir_ + L"\\out.txt", GENERIC_WRITE, CREATE_ALWAYS);
        if (output == Output::ClosedPipe) {
            SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
            HANDLE reader = nullptr;
            ::CreatePipe(&reader, &out, &sa, 0);
            ::CloseHandle(reader);
        }
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        std::wstring command = L"\"" + toolPath() + L"\" " + arguments;
        PROCESS_INFORMATION pi{};
        Ran ran;
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.c_str(), &si, &pi)) {
            ::WaitForSingleObject(pi.hProcess, 120000);
            ::GetExitCodeProcess(pi.hProcess, &ran.exitCode);
            ::CloseHandle(pi.hThread);
            ::CloseHandle(pi.hProcess);
        }
        for (HANDLE h : {err, in, out}) {
            if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        }
        ran.err = slurp(errPath);
        return ran;
    }

    std::wstring dir_;
};

constexpr const char* NO_OUTPUT = "sgitool: standard output: cannot write: Bad file descriptor\n";

// Without the stand-in the runtime drops these writes and the tool ends with 0.
TEST_F(StandardStreams, ReportsWithoutAStandardOutputHandleFail) {
    for (const wchar_t* arguments : {L"info x.sgi", L"check --json x.sgi", L"--version", L"--help"}) {
        SCOPED_TRACE(std::string(arguments, arguments + wcslen(arguments)));
        const Ran r = run(arguments, Output::None);
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_EQ(r.err, NO_OUTPUT);
    }
    const Ran r = run(L"convert --to png --json -o D x.sgi", Output::None);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.err, NO_OUTPUT);
    EXPECT_TRUE(exists(dir_ + L"\\D\\x.png"));
}

// The runtime keeps descriptors 0 to 2 for itself, so the spool of a piped
// input never takes standard output's place here.
TEST_F(StandardStreams, APipedInputToAMissingStandardOutputFails) {
    const Ran r = run(L"convert - --to ppm -", Output::None, L"x.sgi");
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.err, NO_OUTPUT);
}

TEST_F(StandardStreams, AReaderThatHasGoneIsNoFailureOfAReport) {
    for (const wchar_t* arguments : {L"info x.sgi", L"check --json x.sgi"}) {
        const Ran r = run(arguments, Output::ClosedPipe);
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(r.err, "");
    }
    const Ran r = run(L"convert x.sgi --to ppm -", Output::ClosedPipe);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.err, "sgitool: standard output: cannot write: Broken pipe\n");
}

TEST_F(StandardStreams, AMissingTemporaryFolderIsNamedWithItsVariable) {
    const std::wstring missing = dir_ + L"\\missing";
    wchar_t saved[MAX_PATH * 4];
    const DWORD had = ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH * 4);
    ::SetEnvironmentVariableW(L"TMP", missing.c_str());
    const Ran r = run(L"convert - out.png", Output::File, L"x.sgi");
    ::SetEnvironmentVariableW(L"TMP", had > 0 && had < MAX_PATH * 4 ? saved : nullptr);
    int n = ::WideCharToMultiByte(CP_UTF8, 0, missing.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string folder(static_cast<size_t>(n - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, missing.c_str(), -1, folder.data(), n, nullptr, nullptr);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.err, "sgitool: standard input: cannot make a temporary file in " + folder +
                         " (TMP): No such file or directory\n");
    EXPECT_FALSE(exists(dir_ + L"\\out.png"));
}

TEST_F(StandardStreams, ACrlfListIsRead) {
    ::CopyFileW((dir_ + L"\\x.sgi").c_str(), (dir_ + L"\\a.sgi").c_str(), FALSE);
    ::CopyFileW((dir_ + L"\\x.sgi").c_str(), (dir_ + L"\\b.sgi").c_str(), FALSE);
    std::ofstream((dir_ + L"\\list.txt").c_str(), std::ios::binary) << "a.sgi\r\nb.sgi\r\n";
    const Ran r = run(L"convert --to png -o D --files-from list.txt", Output::File);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists(dir_ + L"\\D\\a.png"));
    EXPECT_TRUE(exists(dir_ + L"\\D\\b.png"));
}

TEST_F(StandardStreams, BackslashesOfPathsNeedNoQuotes) {
    const Ran r = run(L"info C:\\nonexistent\\a.sgi \"C:\\nonexistent\\a b.sgi\"", Output::File);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.err,
              "sgitool: C:\\nonexistent\\a.sgi: cannot open: No such file or directory\n"
              "sgitool: 'C:\\nonexistent\\a b.sgi': cannot open: No such file or directory\n");
}

// The narrow environment would hand the tool "??" for the two characters;
// a path that names nothing must fail, so the variable is what is used.
TEST_F(StandardStreams, SgitoolModuleNamesAPathOutsideTheAnsiCodePage) {
    const std::wstring tool = toolPath();
    const std::wstring module = tool.substr(0, tool.find_last_of(L"\\/") + 1) + L"sgi_filter.dll";
    const std::wstring folder = dir_ + L"\\\u65e5\u672c";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(::CopyFileW(module.c_str(), (folder + L"\\sgi_filter.dll").c_str(), FALSE));
    ::SetEnvironmentVariableW(L"SGITOOL_MODULE", (folder + L"\\sgi_filter.dll").c_str());
    const Ran found = run(L"info x.sgi", Output::File);
    ::SetEnvironmentVariableW(L"SGITOOL_MODULE", (folder + L"\\none.dll").c_str());
    const Ran missing = run(L"info x.sgi", Output::File);
    ::SetEnvironmentVariableW(L"SGITOOL_MODULE", nullptr);
    EXPECT_EQ(found.exitCode, 0u);
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(missing.exitCode, 1u);
    EXPECT_NE(missing.err.find("none.dll: not found"), std::string::npos) << missing.err;
}

}  // namespace
