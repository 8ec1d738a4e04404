// Threads of POSIX: pthread_create with the stack size set in its attributes.

#include "native_thread.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <new>

struct NativeThread {
    pthread_t thread{};
    void (*run)(void*) = nullptr;
    void* argument = nullptr;
};

namespace {

extern "C" void* runThread(void* thread) {
    auto* t = static_cast<NativeThread*>(thread);
    t->run(t->argument);
    return nullptr;
}

}  // namespace

NativeThread* nativeThreadStart(void (*run)(void*), void* argument, size_t stackBytes) {
    auto* t = new (std::nothrow) NativeThread;
    if (t == nullptr) return nullptr;
    t->run = run;
    t->argument = argument;
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        pthread_attr_setstacksize(&attributes, std::max(stackBytes, static_cast<size_t>(PTHREAD_STACK_MIN)));
        started = pthread_create(&t->thread, &attributes, &runThread, t) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        delete t;
        return nullptr;
    }
    return t;
}

void nativeThreadJoin(NativeThread* t) {
    pthread_join(t->thread, nullptr);
    delete t;
}
