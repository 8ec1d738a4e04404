// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Threads of POSIX: pthread_create with the stack size set in its attributes.

#include "native_thread.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread's handle is held as a number");

namespace {

extern "C" void* runThread(void* thread) {
    auto* t = static_cast<NativeThread*>(thread);
    t->run(t->argument);
    return nullptr;
}

}  // namespace

bool nativeThreadStart(NativeThread* t, size_t stackBytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, std::max(stackBytes, static_cast<size_t>(PTHREAD_STACK_MIN)));
    pthread_t thread{};
    const bool started = pthread_create(&thread, &attributes, &runThread, t) == 0;
    pthread_attr_destroy(&attributes);
    if (started) t->handle = static_cast<uintptr_t>(thread);
    return started;
}

void nativeThreadJoin(NativeThread* t) { pthread_join(static_cast<pthread_t>(t->handle), nullptr); }
