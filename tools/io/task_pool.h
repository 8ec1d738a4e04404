// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Work shared out over threads: tasks are queued, and run by the pool's own
// threads and by any thread that waits on the pool for something. A pool
// without threads of its own is served only by its waiters, which is how a
// batch lends its threads to the work of each file: a thread waiting for its
// file's tasks runs whatever is queued, its own file's or another's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "worker_thread.h"

class TaskPool {
public:
    // ownThreads threads of its own (started at the first task, on small
    // stacks); parallelism is how many threads in all are expected to run
    // tasks, waiters included, which users size their work in flight by. A
    // thread that the system does not give is counted out of both.
    TaskPool(unsigned ownThreads, unsigned parallelism);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    unsigned parallelism() const { return parallelism_.load(std::memory_order_relaxed); }
    // For a user whose own threads are fewer than it said: parallelism
    // counted down by `missing`, never below one.
    void lessParallelism(unsigned missing);

    // Queues a task. It must not throw; what it finds it reports through
    // memory of its owner's, before it returns.
    void submit(std::function<void()> task);
    // Runs queued tasks on the calling thread until done() holds. done() is
    // asked under the pool's lock, after every task that ends and after every
    // wake().
    void helpUntil(const std::function<bool()>& done);
    // Has the waiters ask their done() again: for a condition that something
    // other than a task of this pool makes true.
    void wake();

private:
    // Runs the first task of the queue with the lock let go meanwhile.
    void runFirst(std::unique_lock<std::mutex>& hold);
    void serve();
    void startThreads();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    std::vector<WorkerThread> threads_;
    unsigned ownThreads_;
    std::atomic<unsigned> parallelism_;
    bool stopping_ = false;
};
