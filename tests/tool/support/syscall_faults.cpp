// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// syscall_faults [--no-unnamed-files] [--fail CALL=ERRNO]... PROGRAM ARGS...
//
// Runs PROGRAM with some system calls made to fail, through a seccomp filter
// that the program inherits (so a sanitized build runs under it as any other):
//   --no-unnamed-files   opening a file with O_TMPFILE fails with EOPNOTSUPP,
//                        as on a file system that has no unnamed files;
//   --fail CALL=ERRNO    every CALL fails with ERRNO (a number, or EIO, ENOSPC,
//                        EXDEV, EPERM, EACCES); CALL is fdatasync, fsync, link
//                        (link and linkat) or rename (rename, renameat,
//                        renameat2).
// Exits 77 where the filter cannot be installed.

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned ARCH = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned ARCH = 0;
#endif

struct Fault {
    std::vector<long> calls;
    int error;
};

std::vector<long> callsNamed(const std::string& name) {
    if (name == "fdatasync") return {__NR_fdatasync};
    if (name == "fsync") return {__NR_fsync};
#ifdef __NR_link
    if (name == "link") return {__NR_link, __NR_linkat};
#else
    if (name == "link") return {__NR_linkat};
#endif
    if (name == "rename") {
        std::vector<long> calls{__NR_renameat2};
#ifdef __NR_rename
        calls.push_back(__NR_rename);
#endif
#ifdef __NR_renameat
        calls.push_back(__NR_renameat);
#endif
        return calls;
    }
    return {};
}

int errorNamed(const std::string& text) {
    static const struct {
        const char* name;
        int value;
    } NAMES[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EXDEV", EXDEV}, {"EPERM", EPERM}, {"EACCES", EACCES}};
    for (const auto& n : NAMES) {
        if (text == n.name) return n.value;
    }
    return std::atoi(text.c_str());
}

void add(std::vector<sock_filter>& f, sock_filter s) { f.push_back(s); }

// Returns ERRNO when the flags argument (argument `index`) holds every bit
// of O_TMPFILE.
void failTemporaryFiles(std::vector<sock_filter>& f, long call, int index) {
    add(f, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 4));
    add(f, BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                    static_cast<uint32_t>(offsetof(seccomp_data, args) + sizeof(uint64_t) * static_cast<size_t>(index))));
    add(f, BPF_STMT(BPF_ALU | BPF_AND | BPF_K, static_cast<uint32_t>(O_TMPFILE)));
    add(f, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(O_TMPFILE), 0, 1));
    add(f, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP));
    // Reload the call number for the tests after this one.
    add(f, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
}

}  // namespace

int main(int argc, char** argv) {
    bool noUnnamed = false;
    std::vector<Fault> faults;
    int a = 1;
    for (; a < argc && argv[a][0] == '-'; ++a) {
        const std::string option = argv[a];
        if (option == "--no-unnamed-files") {
            noUnnamed = true;
        } else if (option == "--fail" && a + 1 < argc) {
            const std::string asked = argv[++a];
            const size_t eq = asked.find('=');
            Fault fault{callsNamed(asked.substr(0, eq)), eq == std::string::npos ? 0 : errorNamed(asked.substr(eq + 1))};
            if (fault.calls.empty() || fault.error <= 0) {
                std::fprintf(stderr, "syscall_faults: cannot fail %s\n", asked.c_str());
                return 2;
            }
            faults.push_back(fault);
        } else {
            std::fprintf(stderr, "syscall_faults: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (a >= argc) {
        std::fprintf(stderr, "usage: syscall_faults [--no-unnamed-files] [--fail CALL=ERRNO]... PROGRAM ARGS...\n");
        return 2;
    }
    if (ARCH == 0) {
        std::fprintf(stderr, "syscall_faults: no seccomp filter for this processor\n");
        return 77;
    }

    std::vector<sock_filter> f;
    add(f, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    add(f, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0));
    add(f, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    add(f, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    if (noUnnamed) {
        failTemporaryFiles(f, __NR_openat, 2);
#ifdef __NR_open
        failTemporaryFiles(f, __NR_open, 1);
#endif
        // openat2 passes its flags in memory that a filter cannot read:
        // callers fall back to openat.
        add(f, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1));
        add(f, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    }
    for (const Fault& fault : faults) {
        for (const long call : fault.calls) {
            add(f, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
            add(f, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(fault.error)));
        }
    }
    add(f, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

    sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(stderr, "syscall_faults: cannot install the filter: %s\n", std::strerror(errno));
        return 77;
    }
    ::execvp(argv[a], argv + a);
    std::fprintf(stderr, "syscall_faults: cannot run %s: %s\n", argv[a], std::strerror(errno));
    return 127;
}
