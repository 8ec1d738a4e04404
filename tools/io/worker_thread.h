// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's own threads, with a stack of the size asked for instead of the
// system's default (8 MiB of address space each on Linux, which an
// address-space limit such as `ulimit -v` counts whether it is used or not).
// A thread that cannot be had is reported, never thrown: callers go on with
// the threads they have.
#pragma once

#include <cstddef>
#include <functional>

// Stacks of the tool's threads: a compression task filters and deflates a
// strip on buffers of the heap; a batch's thread converts whole files
// (readers, the filter's load and save) as the main thread does. Sanitizers
// make every frame several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t THREAD_STACK_SCALE = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t THREAD_STACK_SCALE = 8;
#else
constexpr size_t THREAD_STACK_SCALE = 1;
#endif
#else
constexpr size_t THREAD_STACK_SCALE = 1;
#endif
constexpr size_t COMPRESSION_STACK_BYTES = (size_t{512} << 10) * THREAD_STACK_SCALE;
constexpr size_t CONVERSION_STACK_BYTES = (size_t{2} << 20) * THREAD_STACK_SCALE;

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();  // joins a thread still running
    WorkerThread(WorkerThread&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    WorkerThread& operator=(WorkerThread&&) = delete;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs body on a new thread with a stack of stackBytes; false when the
    // system has no thread, or no stack, for it (or no memory for the start).
    bool start(std::function<void()> body, size_t stackBytes);
    // Waits for the thread to end; nothing when none was started.
    void join();

private:
    void* handle_ = nullptr;
};
