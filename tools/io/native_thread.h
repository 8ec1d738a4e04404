// A thread of the system, as worker_thread.cpp starts and joins it: the one
// thing each system does its own way.
#pragma once

#include <cstddef>

struct NativeThread;

// Runs run(argument) on a new thread with a stack of stackBytes (at least the
// system's least); null when the system has no thread, or no stack, for it.
NativeThread* nativeThreadStart(void (*run)(void*), void* argument, size_t stackBytes);
// Waits for the thread to end and frees what start took.
void nativeThreadJoin(NativeThread* thread);
