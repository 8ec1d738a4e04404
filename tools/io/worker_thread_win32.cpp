// Threads of the C runtime (_beginthreadex), their stack's reservation given
// as asked rather than the executable's default.

#include "worker_thread.h"

#include <windows.h>
#include <process.h>

#include <new>

namespace {

// Runs a function on a thread of its own, keeping the function and the thread's handle together in
// one heap-allocated Running behind handle_. join() waits for the thread before freeing the
// Running it reads from. start() joins any earlier thread first, and returns false with nothing
// left allocated when memory or a thread is lacking.
struct Running {
    HANDLE thread = nullptr;
    std::function<void()> body;
};

unsigned __stdcall runBody(void* running) {
    static_cast<Running*>(running)->body();
    return 0;
}

}  // namespace

bool WorkerThread::start(std::function<void()> body, size_t stackBytes) {
    join();
    auto* running = new (std::nothrow) Running;
    if (running == nullptr) return false;
    try {
        running->body = std::move(body);
    } catch (const std::bad_alloc&) {
        delete running;
        return false;
    }
    const uintptr_t thread = ::_beginthreadex(nullptr, static_cast<unsigned>(stackBytes), &runBody, running,
                                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        delete running;
        return false;
    }
    // The thread may already be running here; runBody reads only body, so setting the handle this
    // late does not race with it.
    running->thread = reinterpret_cast<HANDLE>(thread);
    handle_ = running;
    return true;
}

void WorkerThread::join() {
    if (handle_ == nullptr) return;
    auto* running = static_cast<Running*>(handle_);
    ::WaitForSingleObject(running->thread, INFINITE);
    ::CloseHandle(running->thread);
    delete running;
    handle_ = nullptr;
}

WorkerThread::~WorkerThread() { join(); }
