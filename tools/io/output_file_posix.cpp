// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Outputs on POSIX systems: an unnamed temporary in the target's folder
// (O_TMPFILE), linked at the commit and renamed over the target; where the
// file system has none, a held temporary named after the target. SIGINT,
// SIGTERM, SIGHUP, SIGBUS and SIGPIPE remove the named ones in use.

#include "output_file_native.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "held_temporary.h"
#include "system_files.h"
#include "temporary_names.h"

namespace {

// Named temporary files in use, for the signal handler: a fixed table of C
// strings that the handler can walk without taking locks or allocating.
constexpr int SLOTS = 1024;
std::array<std::atomic<char*>, SLOTS> liveTemporaries{};

int claimSlot(const std::string& path) {
    char* copy = ::strdup(path.c_str());
    if (copy == nullptr) return -1;
    for (int i = 0; i < SLOTS; ++i) {
        char* expected = nullptr;
        if (liveTemporaries[static_cast<size_t>(i)].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;  // more outputs in flight than slots: such a file is not cleaned up on a signal
}

void releaseSlot(int* slot) {
    if (*slot < 0) return;
    std::free(liveTemporaries[static_cast<size_t>(*slot)].exchange(nullptr));
    *slot = -1;
}

// Threads between making a named temporary and putting it in its slot.
std::atomic<int> temporariesInTheMaking{0};

extern "C" void removeTemporariesAndExit(int signal) {
    // A second at most: a thread in the middle of it is a few calls from done.
    for (int i = 0; i < 1000 && temporariesInTheMaking.load() > 0; ++i) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    for (auto& slot : liveTemporaries) {
        char* path = slot.load();
        if (path != nullptr) ::unlink(path);
    }
    // Re-raise with the default action so the parent sees the real cause.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string systemText(int error) { return std::strerror(error); }

// The clean-up's asynchronous signals held back on this thread while a named
// temporary is made or linked and put in its slot, and the handler, should
// another thread take the signal, waits for the slot: otherwise a signal in
// between finds the file made but not yet in the table, and leaves it.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&held, s);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
        ++temporariesInTheMaking;
    }
    // Counted out before the signals are let go, so that a handler run on
    // this very thread does not wait for it.
    ~CleanupSignalsHeld() {
        --temporariesInTheMaking;
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// The name that links the file open on fd: linkat by the descriptor alone
// needs a privilege.
std::string selfName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in `folder`, held by its descriptor alone, or -1 where the
// file system has none (errno is then EOPNOTSUPP) or it fails (errno says
// why). The filter's save reaches it by the descriptor's name and the commit
// links it by that name, so that name must work too.
int createUnnamedBeside(const std::string& folder) {
#ifdef O_TMPFILE
    // Whether descriptors have names here (/proc is mounted), asked once.
    static std::atomic<int> named{-1};
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (named.load() < 0) {
            named = ::access(descriptorName(fd).c_str(), F_OK) == 0 && ::access(selfName(fd).c_str(), F_OK) == 0;
        }
        if (named.load() == 1) return fd;
        ::close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    // Older systems take the flag for O_DIRECTORY alone and refuse writing a
    // folder; others say the file system has no such files.
    if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
    return -1;
#else
    static_cast<void>(folder);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

}  // namespace

uint32_t nativeOutputSetUp() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct sigaction action {};
    action.sa_handler = &removeTemporariesAndExit;
    sigemptyset(&action.sa_mask);
    // SIGBUS too: an input that is mapped and cut short by someone else while
    // it is read ends the process there, and the output must not be left.
    // SIGPIPE too: a reader of standard output that goes away (head, a
    // scheduler that stopped) ends a batch whose outputs are still in flight.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGBUS, SIGPIPE}) ::sigaction(s, &action, nullptr);
    // A write past the file-size limit then fails with EFBIG, like a full disk,
    // instead of ending the process with the temporary file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    return static_cast<uint32_t>(0666 & ~mask);
}

void nativeUntrackTemporary(int* slot) { releaseSlot(slot); }

// A FIFO or a device is written as it is, like standard output.
bool nativeWrittenInPlace(const FileFacts& existing) { return !existing.regular; }

bool nativeMakeTemporary(const std::string& folder, const std::string& name, int* held, std::string* temporary,
                         bool* unnamed, int* slot) {
    *held = createUnnamedBeside(folder);
    if (*held >= 0) {
        *unnamed = true;
        *temporary = descriptorName(*held);
        ::flock(*held, LOCK_EX | LOCK_NB);  // for the moment between its link and its rename
        return true;
    }
    if (errno != EOPNOTSUPP) return false;
    const CleanupSignalsHeld signalsHeld;
    if (!claimTemporaryName(folder, name, [held](const std::string& path) { return createHeldTemporary(path, held); },
                            temporary)) {
        return false;
    }
    *slot = claimSlot(*temporary);
    return true;
}

bool nativeSetMode(int held, uint32_t mode) { return ::fchmod(held, static_cast<mode_t>(mode)) == 0; }

int nativeDuplicate(int held) { return ::fcntl(held, F_DUPFD_CLOEXEC, 0); }

void nativeRemove(const std::string& path) { ::unlink(path.c_str()); }

Placed nativePlace(const NativePlacement& p, std::string* error) {
    std::string from = p.temporary;
    if (p.unnamed) {
        const std::string self = selfName(p.held);
        const auto link = [&self](const std::string& path) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return Claim::Made;
            return errno == EEXIST ? Claim::Taken : Claim::Failed;
        };
        if (p.noClobber) {
            // Fails where the target exists, however it came to be there.
            const Claim c = link(p.target);
            if (c == Claim::Taken) return Placed::TargetExists;
            if (c == Claim::Failed) {
                *error = systemText(errno);
                return Placed::Failed;
            }
            return Placed::Done;
        }
        const CleanupSignalsHeld signalsHeld;
        if (!claimTemporaryName(p.folder, p.target.substr(p.folder.size()), link, p.linked)) {
            *error = systemText(errno);
            return Placed::Failed;
        }
        *p.slot = claimSlot(*p.linked);
        from = *p.linked;
    } else if (p.noClobber) {
        // A new name for the file that fails where the target exists, however
        // it came to be there; where links cannot be made, the check and the
        // rename are two steps.
        if (::link(from.c_str(), p.target.c_str()) == 0) {
            releaseSlot(p.slot);
            ::unlink(from.c_str());
            return Placed::Done;
        }
        if (errno == EEXIST || nameExists(p.target)) return Placed::TargetExists;
    }
    if (::rename(from.c_str(), p.target.c_str()) != 0) {
        *error = systemText(errno);
        return Placed::Failed;
    }
    return Placed::Done;
}
