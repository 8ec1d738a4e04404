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

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGBUS}) ::sigaction(s, &action, nullptr);
    // A write past the file-size limit then fails with EFBIG, like a full disk,
    // instead of ending the process with the temporary file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
}

OutputFile::OutputFile(const std::string& target) : target_(target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw fileError(target, "is a directory");
    }
    std::string pattern = directoryOf(target) + "." + baseName(target) + ".sgitool-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int e = errno;
        const std::string dir = directoryOf(target).empty() ? "." : directoryOf(target);
        throw fileError(target, std::string("cannot create output in ") + dir + ": " +
                                    std::strerror(e));
    }
    temporary_ = name.data();
    ::fchmod(fd_, creationMode);
    slot_ = claimSlot(::strdup(temporary_.c_str()));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporary_.c_str());
    releaseSlot(slot_);
}

void OutputFile::closeDescriptor() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        throw fileError(target_, std::string("cannot write: ") + std::strerror(errno));
    }
}

void OutputFile::commit() {
    closeDescriptor();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int e = errno;
        throw fileError(target_, std::string("cannot replace: ") + std::strerror(e));
    }
    committed_ = true;
}
