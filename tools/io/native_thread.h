// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A thread of the system, as worker_thread.cpp starts and joins it: the one
// thing each system does its own way.
#pragma once

#include <cstddef>
#include <cstdint>

struct NativeThread {
    void (*run)(void*) = nullptr;  // what the thread runs, on `argument`
    void* argument = nullptr;
    uintptr_t handle = 0;  // the system's, once started
};

// Runs thread->run(thread->argument) on a new thread with a stack of
// stackBytes (at least the system's least); false when the system has no
// thread, or no stack, for it. *thread stays in place until the join.
bool nativeThreadStart(NativeThread* thread, size_t stackBytes);
// Waits for the thread to end.
void nativeThreadJoin(NativeThread* thread);
