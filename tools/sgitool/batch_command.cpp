#include "batch_command.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "processor_count.h"
#include "system_files.h"
#include "task_pool.h"
#include "tool_error.h"

namespace {

struct Job {
    std::string input;
    std::string output;
    std::string failure;  // empty when it succeeded
};

class Progress {
public:
    explicit Progress(size_t total) : total_(total), shown_(stderrIsTerminal()) {}

    void finished(bool failed) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        if (failed) ++failed_;
        if (shown_) {
            std::fprintf(stderr, "\r%zu/%zu converted, %zu failed", done_ - failed_, total_,
                         failed_);
            std::fflush(stderr);
        }
    }

    void end() {
        if (shown_ && done_ > 0) std::fputc('\n', stderr);
    }

private:
    std::mutex mutex_;
    size_t total_;
    size_t done_ = 0;
    size_t failed_ = 0;
    bool shown_;
};

// Makes `dir` and any parent that is missing, as `mkdir -p` does.
void ensureDirectory(const std::string& dir) {
    PathInfo info;
    if (pathInfo(dir, &info)) {
        if (!info.directory) throw fileError(dir, "is not a directory");
        return;
    }
    const char* separators = pathSeparators();
    for (size_t slash = dir.find_first_of(separators, 1); slash != std::string::npos;
         slash = dir.find_first_of(separators, slash + 1)) {
        const std::string parent = dir.substr(0, slash);
        // A parent that is there already (a drive's root among them) is left as it is.
        if (pathInfo(parent, &info) && info.directory) continue;
        if (makeDirectory(parent) != 0 && errno != EEXIST) {
            throw fileError(parent, std::string("cannot create directory: ") + std::strerror(errno));
        }
    }
    if (makeDirectory(dir) != 0 && errno != EEXIST) {
        throw fileError(dir, std::string("cannot create directory: ") + std::strerror(errno));
    }
    if (!pathInfo(dir, &info) || !info.directory) throw fileError(dir, "is not a directory");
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
    return dir + base + fileKindExtension(to);
}

int runBatch(const FilterModule& module, const std::vector<std::string>& files,
             const BatchOptions& options) {
    try {
        ensureDirectory(options.directory);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "sgitool: %s\n", e.what());
        return 1;
    }

    std::vector<Job> jobs(files.size());
    std::map<std::string, size_t> firstByOutput;
    for (size_t i = 0; i < files.size(); ++i) {
        jobs[i].input = files[i];
        jobs[i].output = batchOutputPath(options.directory, files[i], options.to);
        auto [it, inserted] = firstByOutput.emplace(jobs[i].output, i);
        // Two inputs with one base name would overwrite each other's result.
        if (!inserted) {
            jobs[i].failure = files[i] + ": output " + jobs[i].output + " is also the output of " +
                              files[it->second];
        }
    }

    unsigned threads = options.jobs > 0 ? static_cast<unsigned>(options.jobs)
                                        : processorCount();
    // The batch's threads are also the ones that compress PNG output: a
    // thread waiting for its file's strips, or with no file left to start,
    // compresses the strips queued by any file.
    TaskPool pool(0, threads);
    ConvertOptions convert = options.convert;
    convert.pool = &pool;
    if (threads > jobs.size()) threads = static_cast<unsigned>(std::max<size_t>(jobs.size(), size_t{1}));

    Progress progress(files.size());
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            Job& job = jobs[i];
            if (job.failure.empty()) {
                try {
                    convertFile(module, job.input, job.output, options.to, convert);
                } catch (const std::exception& e) {
                    job.failure = e.what();
                    if (job.failure.empty()) job.failure = job.input + ": failed";
                }
            }
            progress.finished(!job.failure.empty());
            finished.fetch_add(1);
            pool.wake();
        }
        pool.helpUntil([&] { return finished.load() == jobs.size(); });
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& t : workers) t.join();
    progress.end();

    size_t failed = 0;
    for (const Job& job : jobs) failed += job.failure.empty() ? 0u : 1u;
    if (failed == 0) return 0;
    std::fprintf(stderr, "sgitool: %zu of %zu files failed:\n", failed, jobs.size());
    for (const Job& job : jobs) {
        if (!job.failure.empty()) std::fprintf(stderr, "  %s\n", job.failure.c_str());
    }
    return 1;
}
