// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "worker_thread.h"

#include <new>

#include "native_thread.h"

namespace {

// Lives on the heap from start() to join(), because the new thread reads body through a plain
// pointer to it.
struct Running {
    NativeThread thread;
    std::function<void()> body;
};

void runBody(void* running) { static_cast<Running*>(running)->body(); }

}  // namespace

bool WorkerThread::start(std::function<void()> body, size_t stackBytes) {
    // A thread from an earlier start is waited for first, since handle_ has room for one.
    join();
    auto* running = new (std::nothrow) Running;
    if (running == nullptr) return false;
    try {
        running->body = std::move(body);
    } catch (const std::bad_alloc&) {
        delete running;
        return false;
    }
    running->thread.run = &runBody;
    running->thread.argument = running;
    if (!nativeThreadStart(&running->thread, stackBytes)) {
        delete running;
        return false;
    }
    // Set only once the thread exists, so after a failed start join() finds null and returns at
    // once.
    handle_ = running;
    return true;
}

void WorkerThread::join() {
    if (handle_ == nullptr) return;
    auto* running = static_cast<Running*>(handle_);
    nativeThreadJoin(&running->thread);
    delete running;
    handle_ = nullptr;
}

WorkerThread::~WorkerThread() { join(); }
