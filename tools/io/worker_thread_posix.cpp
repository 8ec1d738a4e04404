/*
 * Runs a callable on a POSIX thread with a chosen stack size. start() puts the callable and the
 * thread's id in one heap object, which the new thread reads and join() frees after that thread
 * has ended. A null handle means nothing to join, so join() can be repeated.
 */
#include "worker_thread.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <new>

namespace {

struct Running {
    pthread_t thread{};
    std::function<void()> body;
};

extern "C" void* runBody(void* running) {
    static_cast<Running*>(running)->body();
    return nullptr;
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
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        // pthread_attr_setstacksize refuses sizes below PTHREAD_STACK_MIN, so a smaller request is
        // raised to it.
        pthread_attr_setstacksize(&attributes, std::max(stackBytes, static_cast<size_t>(PTHREAD_STACK_MIN)));
        started = pthread_create(&running->thread, &attributes, &runBody, running) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        delete running;
        return false;
    }
    handle_ = running;
    return true;
}

void WorkerThread::join() {
    if (handle_ == nullptr) return;
    auto* running = static_cast<Running*>(handle_);
    pthread_join(running->thread, nullptr);
    delete running;
    handle_ = nullptr;
}

WorkerThread::~WorkerThread() { join(); }
