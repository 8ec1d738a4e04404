// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "task_pool.h"

#include <algorithm>
#include <new>

TaskPool::TaskPool(unsigned ownThreads, unsigned parallelism)
    : ownThreads_(ownThreads), parallelism_(std::max(parallelism, 1u)) {}

TaskPool::~TaskPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (WorkerThread& t : threads_) t.join();
}

void TaskPool::lessParallelism(unsigned missing) {
    unsigned now = parallelism_.load();
    while (!parallelism_.compare_exchange_weak(now, now > missing ? now - missing : 1u)) {}
}

void TaskPool::startThreads() {
    // Threads are made on first use: a conversion with nothing to share out
    // never starts them. A thread that cannot be made (no thread, no stack
    // under an address-space limit) leaves its work to the others and the
    // waiters.
    try {
        threads_.reserve(ownThreads_);
        while (threads_.size() < ownThreads_) {
            WorkerThread t;
            if (!t.start([this] { serve(); }, COMPRESSION_STACK_BYTES)) break;
            threads_.push_back(std::move(t));
        }
    } catch (const std::bad_alloc&) {
    }
    if (threads_.size() < ownThreads_) {
        lessParallelism(ownThreads_ - static_cast<unsigned>(threads_.size()));
        ownThreads_ = static_cast<unsigned>(threads_.size());
    }
}

void TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (threads_.size() < ownThreads_) startThreads();
        queue_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void TaskPool::runFirst(std::unique_lock<std::mutex>& hold) {
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    hold.unlock();
    task();
    hold.lock();
    changed_.notify_all();
}

void TaskPool::serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, with nothing left
        runFirst(hold);
    }
}

void TaskPool::helpUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(lock_);
    while (!done()) {
        if (queue_.empty()) {
            changed_.wait(hold);
            continue;
        }
        runFirst(hold);
    }
}

void TaskPool::wake() {
    { std::lock_guard<std::mutex> hold(lock_); }
    changed_.notify_all();
}
