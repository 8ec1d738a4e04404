// Threads of the C runtime (_beginthreadex), their stack's reservation given
// as asked rather than the executable's default.

#include "native_thread.h"

#include <windows.h>
#include <process.h>

#include <new>

struct NativeThread {
    HANDLE thread = nullptr;
    void (*run)(void*) = nullptr;
    void* argument = nullptr;
};

namespace {

unsigned __stdcall runThread(void* thread) {
    auto* t = static_cast<NativeThread*>(thread);
    t->run(t->argument);
    return 0;
}

}  // namespace

NativeThread* nativeThreadStart(void (*run)(void*), void* argument, size_t stackBytes) {
    auto* t = new (std::nothrow) NativeThread;
    if (t == nullptr) return nullptr;
    t->run = run;
    t->argument = argument;
    const uintptr_t thread = ::_beginthreadex(nullptr, static_cast<unsigned>(stackBytes), &runThread, t,
                                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        delete t;
        return nullptr;
    }
    t->thread = reinterpret_cast<HANDLE>(thread);
    return t;
}

void nativeThreadJoin(NativeThread* t) {
    ::WaitForSingleObject(t->thread, INFINITE);
    ::CloseHandle(t->thread);
    delete t;
}
