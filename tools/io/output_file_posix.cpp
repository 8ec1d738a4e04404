#include "output_file.h"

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

#include "durable_files.h"
#include "held_temporary.h"
#include "system_files.h"
#include "temporary_names.h"
#include "tool_error.h"

namespace {

// Named temporary files in use, for the signal handler: a fixed table of C
// strings that the handler can walk without taking locks or allocating.
constexpr int SLOTS = 1024;
std::array<std::atomic<char*>, SLOTS> liveTemporaries{};
mode_t creationMode = 0644;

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

extern "C" void removeTemporariesAndExit(int signal) {
    for (auto& slot : liveTemporaries) {
        char* path = slot.load();
        if (path != nullptr) ::unlink(path);
    }
    // Re-raise with the default action so the parent sees the real cause.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string systemText(int error) { return std::strerror(error); }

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

void OutputFile::initialise() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    creationMode = static_cast<mode_t>(0666 & ~mask);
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
}

void OutputFile::openTarget(const std::string& target) {
    FileFacts existing;
    bool exists = factsOfPath(target, &existing);
    if (exists && existing.directory) throw fileError(target, "is a directory");
    if (exists && !existing.regular) {
        // A FIFO or a device is written as it is, like standard output.
        do {
            fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) throw fileError(target, std::string("cannot open: ") + std::strerror(errno));
        toStream_ = true;
        return;
    }
    std::string error;
    if (!followSymbolicLinks(target, &final_, &error)) throw fileError(target, error);
    folder_ = directoryOf(final_);
    const std::string name = final_.substr(folder_.size());
    removeAbandonedTemporaries(folder_, name);
    // A file that is replaced keeps its permission bits; a new one has those
    // that the umask leaves. They are given at the commit: until then the
    // owner must be able to open it for writing, as the filter's save does.
    const uint32_t created = policy_.newFileMode != 0 ? policy_.newFileMode : static_cast<uint32_t>(creationMode);
    mode_ = exists ? existing.permissions : created;
    held_ = createUnnamedBeside(folder_);
    if (held_ >= 0) {
        unnamed_ = true;
        temporary_ = descriptorName(held_);
        ::flock(held_, LOCK_EX | LOCK_NB);  // for the moment between its link and its rename
    } else if (errno == EOPNOTSUPP &&
               claimTemporaryName(folder_, name,
                                  [this](const std::string& path) { return createHeldTemporary(path, &held_); },
                                  &temporary_)) {
        slot_ = claimSlot(temporary_);
    } else {
        const int e = errno;
        throw fileError(target, "cannot create output in " + named(folder_.empty() ? std::string(".") : folder_) +
                                    ": " + systemText(e));
    }
    fd_ = ::fcntl(held_, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
        const int e = errno;
        throw fileError(target, "cannot create output: " + systemText(e));
    }
}

void OutputFile::dropFile() {
    if (fd_ >= 0) ::close(fd_);
    // Removed while still held, so that nobody takes it for abandoned.
    releaseSlot(&slot_);
    if (!committed_ && !linked_.empty()) ::unlink(linked_.c_str());
    if (!committed_ && !unnamed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    if (held_ >= 0) ::close(held_);
}

void OutputFile::closeDescriptor() {
    if (fd_ < 0 || toStream_) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
    }
}

bool OutputFile::commitFile() {
    closeDescriptor();
    if (::fchmod(held_, static_cast<mode_t>(mode_)) != 0) {
        throw fileError(target_, std::string("cannot set the mode: ") + std::strerror(errno));
    }
    if (policy_.sync && !syncFileData(held_)) {
        throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
    }
    std::string from = temporary_;
    if (unnamed_) {
        const std::string self = selfName(held_);
        const auto link = [&self](const std::string& path) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return Claim::Made;
            return errno == EEXIST ? Claim::Taken : Claim::Failed;
        };
        if (policy_.noClobber) {
            // Fails where the target exists, however it came to be there.
            const Claim c = link(final_);
            if (c == Claim::Taken) return false;
            if (c == Claim::Failed) throw fileError(target_, "cannot replace: " + systemText(errno));
            committed_ = true;
            syncFolderOfTarget();
            return true;
        }
        if (!claimTemporaryName(folder_, final_.substr(folder_.size()), link, &linked_)) {
            throw fileError(target_, "cannot replace: " + systemText(errno));
        }
        slot_ = claimSlot(linked_);
        from = linked_;
    } else if (policy_.noClobber) {
        // A new name for the file that fails where the target exists, however
        // it came to be there; where links cannot be made, the check and the
        // rename are two steps.
        if (::link(from.c_str(), final_.c_str()) == 0) {
            releaseSlot(&slot_);
            ::unlink(from.c_str());
            committed_ = true;
            syncFolderOfTarget();
            return true;
        }
        if (errno == EEXIST || nameExists(final_)) return false;
    }
    if (::rename(from.c_str(), final_.c_str()) != 0) {
        const int e = errno;
        throw fileError(target_, "cannot replace: " + systemText(e));
    }
    // The temporary's name is the target's now, or another run's next.
    releaseSlot(&slot_);
    committed_ = true;
    syncFolderOfTarget();
    return true;
}
