// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "batch_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <mutex>
#include <new>

#include "durable_files.h"
#include "memory_limits.h"
#include "output_safety.h"
#include "processor_count.h"
#include "system_files.h"
#include "task_pool.h"
#include "tool_error.h"
#include "worker_thread.h"

namespace {

// Starts worker on up to threads - 1 threads of their own; how many started.
// One that the system does not give (no thread, no stack under an
// address-space limit) leaves its share to the others.
template <typename Worker>
unsigned startWorkers(unsigned threads, const Worker& worker, std::vector<WorkerThread>* started) {
    try {
        started->reserve(threads);
        for (unsigned t = 1; t < threads; ++t) {
            WorkerThread thread;
            if (!thread.start(worker, CONVERSION_STACK_BYTES)) break;
            started->push_back(std::move(thread));
        }
    } catch (const std::bad_alloc&) {
    }
    return static_cast<unsigned>(started->size());
}

// Runs work(i) for every i below `count` on `threads` threads, the calling
// one among them.
template <typename Work>
void forEachOnThreads(size_t count, unsigned threads, const Work& work) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    std::vector<WorkerThread> pool;
    startWorkers(threads, worker, &pool);
    worker();
    for (WorkerThread& t : pool) t.join();
}

// As forEachOnThreads, and each thread, once no item is left to start, runs
// the pool's tasks until every item has ended: the batch's threads are the
// ones that compress the PNG strips of the files still being converted.
template <typename Work>
void forEachOnThreadsHelping(size_t count, unsigned threads, TaskPool& pool, const Work& work) {
    std::atomic<size_t> next{0};
    std::atomic<size_t> ended{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            work(i);
            ended.fetch_add(1);
            pool.wake();
        }
        pool.helpUntil([&] { return ended.load() == count; });
    };
    std::vector<WorkerThread> others;
    const unsigned started = startWorkers(threads, worker, &others);
    if (started + 1 < threads) pool.lessParallelism(threads - 1 - started);
    worker();
    for (WorkerThread& t : others) t.join();
}

uint64_t hashName(const std::string& s) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (const char c : s) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return h;
}

// For each file, the earlier one with the same output path, or SIZE_MAX. The
// paths are not all held at once: their hashes are sorted, and the paths of
// equal hashes compared.
std::vector<size_t> sharedOutputs(const FileList& files, const BatchOptions& o) {
    std::vector<std::pair<uint64_t, size_t>> hashes(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        hashes[i] = {hashName(batchOutputPath(o.directory, std::string(files[i]), o.to)), i};
    }
    std::sort(hashes.begin(), hashes.end());
    std::vector<size_t> earlier(files.size(), SIZE_MAX);
    for (size_t a = 0; a < hashes.size();) {
        size_t b = a + 1;
        while (b < hashes.size() && hashes[b].first == hashes[a].first) ++b;
        for (size_t k = a + 1; k < b; ++k) {
            const std::string out = batchOutputPath(o.directory, std::string(files[hashes[k].second]), o.to);
            for (size_t j = a; j < k; ++j) {
                if (batchOutputPath(o.directory, std::string(files[hashes[j].second]), o.to) == out) {
                    earlier[hashes[k].second] = hashes[j].second;
                    break;
                }
            }
        }
        a = b;
    }
    return earlier;
}

// Makes `dir` and any parent that is missing, as `mkdir -p` does.
void ensureDirectory(const std::string& dir) {
    FileFacts info;
    if (factsOfPath(dir, &info)) {
        if (!info.directory) throw fileError(dir, "is not a directory");
        return;
    }
    const char* separators = pathSeparators();
    for (size_t slash = dir.find_first_of(separators, 1); slash != std::string::npos;
         slash = dir.find_first_of(separators, slash + 1)) {
        const std::string parent = dir.substr(0, slash);
        // A parent that is there already (a drive's root among them) is left as it is.
        if (factsOfPath(parent, &info) && info.directory) continue;
        if (makeDirectory(parent) != 0 && errno != EEXIST) {
            throw fileError(parent, std::string("cannot create directory: ") + std::strerror(errno));
        }
    }
    if (makeDirectory(dir) != 0 && errno != EEXIST) {
        throw fileError(dir, std::string("cannot create directory: ") + std::strerror(errno));
    }
    if (!factsOfPath(dir, &info) || !info.directory) throw fileError(dir, "is not a directory");
}

// The regular files among the inputs, by identity, sorted: known before any
// output is written, so that no output replaces an input of the batch, its
// own or another's.
using KnownInputs = std::vector<std::pair<FileIdentity, size_t>>;

KnownInputs knownInputs(const FileList& files, unsigned threads) {
    KnownInputs inputs(files.size());
    std::vector<uint8_t> isFile(files.size(), 0);
    forEachOnThreads(files.size(), threads, [&](size_t i) {
        isFile[i] = regularFileIdentity(std::string(files[i]), false, &inputs[i].first) ? 1 : 0;
        inputs[i].second = i;
    });
    KnownInputs known;
    for (size_t i = 0; i < files.size(); ++i) {
        if (isFile[i] != 0) known.push_back(inputs[i]);
    }
    std::sort(known.begin(), known.end());
    return known;
}

// One file of the batch converted, its outcome in *r. False when it failed
// for want of memory, which another try with fewer threads beside it may find.
bool convertBatchFile(const FilterModule& module, const FileList& files, size_t i, const BatchOptions& options,
                      const ConvertOptions& convert, const KnownInputs& known, size_t earlier, FileResult* r) {
    r->input = std::string(files[i]);
    r->output = batchOutputPath(options.directory, r->input, options.to);
    FileIdentity out;
    try {
        if (earlier != SIZE_MAX) {
            throw fileError(r->input, "output " + named(r->output) + " is also the output of " +
                                          named(std::string(files[earlier])));
        }
        if (regularFileIdentity(r->output, true, &out)) {
            const auto it = std::lower_bound(known.begin(), known.end(), std::make_pair(out, size_t{0}));
            if (it != known.end() && it->first == out) {
                throw fileError(r->input, outputIsInputText(r->output, it->second == i
                                                                           ? std::string()
                                                                           : std::string(files[it->second])));
            }
        }
        if (convertFile(module, r->input, r->output, options.to, convert) == ConvertResult::Skipped) {
            r->outcome = FileOutcome::Skipped;
            r->message = NamedText{"the output exists (--no-clobber)", "the output exists (--no-clobber)"};
        }
    } catch (const MemoryShortage& e) {
        r->outcome = FileOutcome::Failed;
        r->message = NamedText{e.what(), e.plain()};
        return false;
    } catch (const std::bad_alloc&) {
        r->outcome = FileOutcome::Failed;
        r->message = named(r->input) + ": out of memory" + memoryLimitAdvice();
        return false;
    } catch (const ToolError& e) {
        r->outcome = FileOutcome::Failed;
        r->message = NamedText{e.what(), e.plain()};
    } catch (const std::exception& e) {
        r->outcome = FileOutcome::Failed;
        r->message = named(r->input) + ": " + (*e.what() != 0 ? e.what() : "failed");  // not the tool's own
    }
    return true;
}

}  // namespace

std::string batchOutputPath(const std::string& directory, const std::string& input, FileKind to) {
    const size_t slash = input.find_last_of(pathSeparators());
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    std::string dir = directory;
    if (!dir.empty() && std::string(pathSeparators()).find(dir.back()) == std::string::npos) {
        dir.push_back('/');
    }
    return dir + base + imageFormat(to).batchExtension;
}

int runBatch(const FilterModule& module, const FileList& files, const BatchOptions& options) {
    try {
        ensureDirectory(options.directory);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "sgitool: %s\n", e.what());
        return 1;
    }
    unsigned threads = options.jobs > 0 ? static_cast<unsigned>(options.jobs) : processorCount();
    // A thread waiting for its file's PNG strips, or with no file left to
    // start, compresses the strips queued by any file.
    TaskPool pool(0, threads);
    ConvertOptions convert = options.convert;
    convert.pool = &pool;
    FolderSyncs folderSyncs;
    convert.folderSyncs = &folderSyncs;
    threads = static_cast<unsigned>(std::clamp<size_t>(files.size(), 1, threads));

    const KnownInputs known = knownInputs(files, threads);
    const std::vector<size_t> earlier = sharedOutputs(files, options);

    FileReport report(options.verbosity, options.json, files.size(), true);
    std::mutex failuresLock;
    std::vector<std::pair<size_t, std::string>> failures;
    // Files that found no memory while others were converting, tried again
    // with half as many threads, until one thread has failed them too.
    std::vector<size_t> shortOfMemory;
    const auto convertOne = [&](size_t i, bool lastTry) {
        FileResult r;
        const auto start = std::chrono::steady_clock::now();
        // A failure for want of memory is tried again, unless this was the last try.
        if (convertBatchFile(module, files, i, options, convert, known, earlier[i], &r)) lastTry = true;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r.outcome == FileOutcome::Failed) {
            std::lock_guard<std::mutex> lock(failuresLock);
            if (!lastTry) {
                shortOfMemory.push_back(i);
                return;
            }
            failures.emplace_back(i, r.message.text);
        }
        report.add(r);
    };
    forEachOnThreadsHelping(files.size(), threads, pool, [&](size_t i) { convertOne(i, threads == 1); });
    while (!shortOfMemory.empty()) {
        const unsigned fewer = std::max(1u, threads / 2);
        pool.lessParallelism(threads - fewer);
        threads = fewer;
        std::vector<size_t> again;
        again.swap(shortOfMemory);
        std::sort(again.begin(), again.end());
        forEachOnThreadsHelping(again.size(), static_cast<unsigned>(std::min<size_t>(threads, again.size())), pool,
                                [&](size_t k) { convertOne(again[k], threads == 1); });
    }
    // The folders' entries, once each, when every output has its name.
    const std::vector<std::string> unsynced = folderSyncs.syncAll();
    report.end();
    for (const std::string& message : unsynced) std::fprintf(stderr, "sgitool: %s\n", message.c_str());

    if (failures.empty()) return unsynced.empty() ? 0 : 1;
    std::sort(failures.begin(), failures.end());
    std::fprintf(stderr, "sgitool: %zu of %zu files failed:\n", failures.size(), files.size());
    for (const auto& f : failures) std::fprintf(stderr, "  %s\n", f.second.c_str());
    return 1;
}
