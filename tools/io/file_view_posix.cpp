// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "file_view.h"

namespace {

// The views in use, for the fault handler: a fixed table that it can walk
// without locks or allocation. More than the batch's most threads, each
// with one view at a time.
struct Guard {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
constexpr int GUARDS = 2048;
Guard guards[GUARDS];
uintptr_t pageBytes = 4096;
struct sigaction previousAction {};
std::once_flag handlerInstalled;

// A fault in a view means the file ended before the view did. The page gets
// zeros in place of the file's and the read goes on; the view's mark tells
// its reader. The handler returns: jumping out of it would skip the
// releases of everything between the reader and the fault, the filter's
// among them.
extern "C" void onBusError(int, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Guard& g : guards) {
        if (address < g.begin.load() || address >= g.end.load()) continue;
        void* page = reinterpret_cast<void*>(address - address % pageBytes);
        if (::mmap(page, pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            g.cut.store(true);
            return;
        }
        break;
    }
    // Not a view's (or no page to be had): the action that was there before
    // (the removal of temporary files, then the default) takes the same
    // fault again when the instruction is retried.
    ::sigaction(SIGBUS, &previousAction, nullptr);
}

void installHandler() {
    pageBytes = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = &onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousAction);
}

int claimGuard(uintptr_t begin, uintptr_t end) {
    for (int i = 0; i < GUARDS; ++i) {
        bool expected = false;
        if (guards[i].taken.compare_exchange_strong(expected, true)) {
            guards[i].cut.store(false);
            guards[i].begin.store(begin);
            guards[i].end.store(end);
            return i;
        }
    }
    return -1;
}

}  // namespace

bool fileViewMap(int fd, uint64_t offset, size_t bytes, FileView* view) {
    *view = FileView{};
    // Installed with the first view, after the tool's own handlers, which
    // it hands the faults that are not a view's.
    std::call_once(handlerInstalled, installHandler);
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const uint64_t start = offset - offset % page;
    const size_t length = bytes + static_cast<size_t>(offset - start);
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(start));
    if (p == MAP_FAILED) return false;
    const auto begin = reinterpret_cast<uintptr_t>(p);
    const int guard = claimGuard(begin, begin + length);
    if (guard < 0) {
        // Unguarded, a cut file would end the process: read it instead.
        ::munmap(p, length);
        return false;
    }
    view->base = p;
    view->length = length;
    view->data = static_cast<const uint8_t*>(p) + (offset - start);
    view->guard = guard;
    return true;
}

void fileViewUnmap(FileView* view) {
    if (view->base != nullptr) {
        Guard& g = guards[view->guard];
        g.begin.store(0);
        g.end.store(0);
        ::munmap(view->base, view->length);
        g.taken.store(false);
    }
    *view = FileView{};
}

bool fileViewCut(const FileView& view) { return view.guard >= 0 && guards[view.guard].cut.load(); }
