// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Outputs on Windows. There is no unnamed file that could be given a name
// later, so the temporary is always named after its target and held
// (held_temporary_win32.cpp), made with CreateFileW (CREATE_NEW), opened so
// that others may rename or remove it, and handed to the writers as a binary
// descriptor of the C runtime. FlushFileBuffers puts its data on the disk and
// MoveFileExW, writing through, replaces the target: rename refuses an
// existing target here; without clobbering, MoveFileExW without replacing
// refuses a target that exists by then. Ctrl-C, Ctrl-Break and the closing
// of the console remove the temporary files in use before the process ends;
// one left by a process that was killed is removed by a later run towards
// the same target. Unlike POSIX, a target is replaced as it is named (a
// symbolic link is replaced, not written through) and gets the attributes of
// a new file.

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_names.h"
#include "held_temporary.h"
#include "output_file_native.h"
#include "system_errors.h"
#include "system_files.h"
#include "temporary_names.h"

namespace {

std::wstring wide(const std::string& path) {
    const std::u16string u = fileNameFromUtf8(path);
    return std::wstring(u.begin(), u.end());
}

// Temporary files in use, for the console handler: a fixed table of wide C
// strings that it can walk without taking locks or allocating.
constexpr int SLOTS = 1024;
std::array<std::atomic<wchar_t*>, SLOTS> liveTemporaries{};

int claimSlot(const std::wstring& path) {
    auto* copy = static_cast<wchar_t*>(std::malloc((path.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return -1;
    std::memcpy(copy, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    for (int i = 0; i < SLOTS; ++i) {
        wchar_t* expected = nullptr;
        if (liveTemporaries[static_cast<size_t>(i)].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;  // more outputs in flight than slots: such a file is not cleaned up on Ctrl-C
}

void releaseSlot(int* slot) {
    if (*slot < 0) return;
    std::free(liveTemporaries[static_cast<size_t>(*slot)].exchange(nullptr));
    *slot = -1;
}

// Runs on a thread of its own while the conversions go on. The files are
// opened for sharing with removal, so each goes at once, or when its last
// handle closes. Then the process ends at once, with the status of an end by
// Ctrl-C, as a POSIX process ends by the signal: an orderly exit would run
// the destructors of objects that the conversions are still using.
BOOL WINAPI removeTemporariesAndExit(DWORD /*event*/) {
    for (auto& slot : liveTemporaries) {
        const wchar_t* path = slot.load();
        if (path != nullptr) ::DeleteFileW(path);
    }
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

std::string systemErrorText(DWORD error) { return std::strerror(errnoFromSystemError(error)); }

}  // namespace

uint32_t nativeOutputSetUp() {
    ::SetConsoleCtrlHandler(&removeTemporariesAndExit, TRUE);
    return 0666;  // not used: a new file has the attributes of a new file
}

void nativeUntrackTemporary(int* slot) { releaseSlot(slot); }

bool nativeWrittenInPlace(const FileFacts&) { return false; }

bool nativeMakeTemporary(const std::string& folder, const std::string& name, int* held, std::string* temporary,
                         bool* unnamed, int* slot) {
    *unnamed = false;
    if (!claimTemporaryName(folder, name, [held](const std::string& path) { return createHeldTemporary(path, held); },
                            temporary)) {
        return false;
    }
    *slot = claimSlot(wide(*temporary));
    return true;
}

// Windows keeps no permission bits: a new file has the attributes of a new file.
bool nativeSetMode(int, uint32_t) { return true; }

int nativeDuplicate(int held) { return ::_dup(held); }

void nativeRemove(const std::string& path) { ::DeleteFileW(wide(path).c_str()); }

Placed nativePlace(const NativePlacement& p, std::string* error) {
    DWORD how = p.sync ? MOVEFILE_WRITE_THROUGH : 0;
    if (!p.noClobber) how |= MOVEFILE_REPLACE_EXISTING;
    if (::MoveFileExW(wide(p.temporary).c_str(), wide(p.target).c_str(), how)) return Placed::Done;
    const DWORD failure = ::GetLastError();
    if (p.noClobber && (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS)) return Placed::TargetExists;
    *error = systemErrorText(failure);
    return Placed::Failed;
}
