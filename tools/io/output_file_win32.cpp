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

#include "durable_files.h"
#include "file_names.h"
#include "held_temporary.h"
#include "output_file.h"
#include "system_errors.h"
#include "system_files.h"
#include "temporary_names.h"
#include "tool_error.h"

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

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of(pathSeparators());
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string systemErrorText(DWORD error) { return std::strerror(errnoFromSystemError(error)); }

}  // namespace

void OutputFile::initialise() { ::SetConsoleCtrlHandler(&removeTemporariesAndExit, TRUE); }

void OutputFile::openTarget(const std::string& target) {
    FileFacts info;
    if (factsOfPath(target, &info) && info.directory) throw fileError(target, "is a directory");
    folder_ = directoryOf(target);
    const std::string name = target.substr(folder_.size());
    removeAbandonedTemporaries(folder_, name);
    if (!claimTemporaryName(folder_, name,
                            [this](const std::string& path) { return createHeldTemporary(path, &held_); },
                            &temporary_)) {
        const int e = errno;
        throw fileError(target, "cannot create output in " + named(folder_.empty() ? std::string(".") : folder_) +
                                    ": " + std::strerror(e));
    }
    slot_ = claimSlot(wide(temporary_));
    // The writers' own descriptor, closed before the commit, while the held
    // one keeps the lock.
    fd_ = ::_dup(held_);
    if (fd_ < 0) throw fileError(target, std::string("cannot create output: ") + std::strerror(errno));
}

void OutputFile::dropFile() {
    if (fd_ >= 0) ::_close(fd_);
    releaseSlot(&slot_);
    // Removed while still held, so that nobody takes it for abandoned.
    if (!committed_ && !temporary_.empty()) ::DeleteFileW(wide(temporary_).c_str());
    if (held_ >= 0) ::_close(held_);
}

void OutputFile::closeDescriptor() {
    if (fd_ < 0 || toStream_) return;
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
}

bool OutputFile::commitFile() {
    closeDescriptor();
    if (policy_.sync && !syncFileData(held_)) {
        throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
    }
    DWORD how = policy_.sync ? MOVEFILE_WRITE_THROUGH : 0;
    if (!policy_.noClobber) how |= MOVEFILE_REPLACE_EXISTING;
    if (!::MoveFileExW(wide(temporary_).c_str(), wide(final_).c_str(), how)) {
        const DWORD error = ::GetLastError();
        if (policy_.noClobber && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return false;
        throw fileError(target_, "cannot replace: " + systemErrorText(error));
    }
    // The temporary's name is another run's next.
    releaseSlot(&slot_);
    committed_ = true;
    syncFolderOfTarget();
    return true;
}
