#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream_files.h"
#include "tool_error.h"

namespace {

// Temporary files in use, for the signal handler: a fixed table of C strings
// that the handler can walk without taking locks or allocating.
constexpr int SLOTS = 1024;
std::array<std::atomic<char*>, SLOTS> liveTemporaries{};
mode_t creationMode = 0644;

int claimSlot(char* path) {
    for (int i = 0; i < SLOTS; ++i) {
        char* expected = nullptr;
        if (liveTemporaries[static_cast<size_t>(i)].compare_exchange_strong(expected, path)) return i;
    }
    return -1;  // more outputs in flight than slots: such a file is not cleaned up on a signal
}

void releaseSlot(int slot) {
    if (slot < 0) return;
    char* path = liveTemporaries[static_cast<size_t>(slot)].exchange(nullptr);
    std::free(path);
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

OutputFile::OutputFile(const std::string& target, bool noClobber)
    : target_(target), noClobber_(noClobber) {
    if (isStandardOutput(target)) {
        target_ = STANDARD_OUTPUT_NAME;
        toStream_ = true;
        fd_ = STANDARD_OUTPUT;
        return;
    }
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
    // A short name of its own: the target's name may already be as long as
    // the system allows.
    std::string pattern = directoryOf(final_) + ".sgitool-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int e = errno;
        const std::string dir = directoryOf(final_).empty() ? "." : directoryOf(final_);
        throw fileError(target, "cannot create output in " + named(dir) + ": " + std::strerror(e));
    }
    temporary_ = name.data();
    // A file that is replaced keeps its permission bits; a new one has those
    // that the umask leaves.
    ::fchmod(fd_, exists && existing.regular ? static_cast<mode_t>(existing.permissions) : creationMode);
    slot_ = claimSlot(::strdup(temporary_.c_str()));
}

OutputFile::~OutputFile() {
    if (toStream_) {
        closeTemporary(spool_);
        if (fd_ > STANDARD_OUTPUT) ::close(fd_);
        return;
    }
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporary_.c_str());
    releaseSlot(slot_);
}

void OutputFile::closeDescriptor() {
    if (fd_ < 0 || toStream_) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
    }
}

bool OutputFile::commit() {
    if (toStream_) {
        if (spool_ >= 0 && !copyWholeFile(spool_, fd_)) {
            throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
        }
        committed_ = true;
        return true;
    }
    closeDescriptor();
    if (noClobber_) {
        // A new name for the file that fails where the target exists, however
        // it came to be there; where links cannot be made, the check and the
        // rename are two steps.
        if (::link(temporary_.c_str(), final_.c_str()) == 0) {
            ::unlink(temporary_.c_str());
            committed_ = true;
            return true;
        }
        if (errno == EEXIST) return false;
        if (nameExists(final_)) return false;
    }
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
        const int e = errno;
        throw fileError(target_, std::string("cannot replace: ") + std::strerror(e));
    }
    committed_ = true;
    return true;
}
