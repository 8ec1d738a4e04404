// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

// Handed to posix_spawnp so that the child inherits the test's environment.
extern char** environ;

namespace {

// Gives an empty string when the file cannot be opened, whereas readFile throws.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empties a directory before removing it, because rmdir fails on one with entries. Errors are
// ignored, so a missing path does nothing.
void removeTree(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (d != nullptr) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a symbolic link to a directory is unlinked and its
            // target left alone. Real subdirectories first get their permissions back, since one
            // without read access could not be listed.
            if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                ::chmod(child.c_str(), 0700);
                removeTree(child);
            } else {
                ::unlink(child.c_str());
            }
        }
        ::closedir(d);
    }
    ::rmdir(path.c_str());
}

// Creates each parent in turn: "/a/b/c" tries "/", "/a" and "/a/b", then the full path. Results
// are ignored because existing directories are expected.
void makeDirectories(const std::string& path) {
    for (size_t p = 1; p != std::string::npos; p = path.find('/', p + 1)) {
        ::mkdir(path.substr(0, p).c_str(), 0777);
    }
    ::mkdir(path.c_str(), 0777);
}

}  // namespace

// Returns while the program is still running; waitProgram must follow to reap it, collect its
// output and delete the two files. Writing to files means the child cannot stall on a full pipe
// that nobody reads.
Child startProgram(const std::vector<std::string>& args, const std::string& workDir) {
    // Together with the process id this gives separate file names to concurrent calls and to test
    // processes sharing the directory.
    static std::atomic<int> counter{0};
    const std::string base = std::string(SGI_TOOL_TEST_WORK_DIR) + "/.run-" +
                             std::to_string(::getpid()) + "-" + std::to_string(counter++);
    makeDirectories(SGI_TOOL_TEST_WORK_DIR);
    Child child;
    child.outPath = base + ".out";
    child.errPath = base + ".err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, child.outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, child.errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Actions run in the order added, so the output files are opened before the directory changes
    // and a relative path still refers to the parent's directory.
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    std::vector<char*> argv;
    // The pointers borrow from `args`, which outlives the spawn call. `args` needs at least one
    // element, the program itself.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number directly instead of setting errno.
    if (spawned != 0) throw std::runtime_error("cannot run " + args[0] + ": " + std::strerror(spawned));
    child.pid = pid;
    return child;
}

ToolRun waitProgram(Child& child) {
    int status = 0;
    rusage usage {};
    // A signal can interrupt the wait before the child ends, hence the retry on EINTR. wait4 also
    // delivers the resource usage of this one child.
    while (::wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    ToolRun run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    // Read only after the wait, when the program has finished writing.
    run.out = slurp(child.outPath);
    run.err = slurp(child.errPath);
    run.peakRssBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
    ::unlink(child.outPath.c_str());
    ::unlink(child.errPath.c_str());
    child.pid = -1;
    return run;
}

ToolRun runProgram(const std::vector<std::string>& args, const std::string& workDir) {
    Child child = startProgram(args, workDir);
    return waitProgram(child);
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& workDir) {
    std::vector<std::string> all{SGITOOL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(all, workDir);
}

std::string freshDirectory() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : "test";
    // Parameterised tests have slashes in their names, which would create nested directories:
    // "P/Suite.Case/0" becomes "P_Suite.Case_0".
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string dir = std::string(SGI_TOOL_TEST_WORK_DIR) + "/" + name;
    // Clears leftovers of an earlier run, and also means that a second call in the same test wipes
    // what the first one held.
    removeTree(dir);
    makeDirectories(dir);
    return dir;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link whose target is missing counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDirectory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // readdir promises no order, so sorting makes the result comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Looks through the process's open descriptors under /proc, so it also finds files that have no
// directory entry. `dir` must be spelled as the kernel reports it, absolute and with links
// resolved.
bool holdsTemporaryIn(int pid, const std::string& dir) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    const std::string prefix = dir + "/";
    for (const std::string& fd : listDirectory(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        // A descriptor may be closed between listing and reading it; such entries are skipped.
        if (n <= 0) continue;
        const std::string link(target, static_cast<size_t>(n));
        // The slash in the prefix keeps "/w/a" from matching files under "/w/ab".
        if (link.rfind(prefix, 0) != 0) continue;
        const std::string name = link.substr(prefix.size());
        // Linux shows an unnamed O_TMPFILE file as "#" and its inode number, which the first test
        // catches; the second catches named ones.
        if (name[0] == '#' || name.find(".sgitool-") != std::string::npos) return true;
    }
    return false;
}

// Sees directory entries only, so unnamed files are left to holdsTemporaryIn.
std::vector<std::string> temporariesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : listDirectory(dir)) {
        if (name.find(".sgitool-") != std::string::npos) found.push_back(name);
    }
    return found;
}
