// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_staged_rows.h"

#include <cstring>

#include "png_unfilter.h"

namespace {

// One stage filled while one is unfiltered, and one to spare.
constexpr size_t THREADED_STAGES = 3;

}  // namespace

// Must match what the constructor allocates: with 100-byte narrow rows and 1010-byte stages, a
// threaded reader needs 3 * 1010 + 100 = 3130 bytes.
size_t PngStagedRows::bytesNeeded(size_t rowBytes, bool wide, size_t stageBytes, bool threaded) {
    return (threaded ? THREADED_STAGES : 1) * stageBytes + (wide ? 2 : 1) * rowBytes;
}

PngStagedRows::PngStagedRows(HostBitmap* bitmap, size_t rowBytes, size_t pixelBytes, bool wide,
                             size_t stageBytes, bool threaded)
    : bitmap_(bitmap), rowBytes_(rowBytes), pixelBytes_(pixelBytes), wide_(wide) {
    // Zeros: the row above the first. Wide rows are unfiltered in the file's
    // order in two rows of their own, then swapped into the bitmap.
    rows_.reset(new uint8_t[(wide ? 2 : 1) * rowBytes]());
    current_ = rows_.get();
    above_ = wide ? rows_.get() + rowBytes : rows_.get();
    const size_t count = threaded ? THREADED_STAGES : 1;
    for (size_t i = 0; i < count; ++i) {
        stages_.emplace_back(new uint8_t[stageBytes]);
        free_.push_back(stages_.back().get());
    }
    // Started last, since work() uses the members set above. If no thread starts, threaded_ stays
    // false and release() unfilters in place.
    threaded_ = threaded && thread_.start([this] { work(); }, COMPRESSION_STACK_BYTES);
}

PngStagedRows::~PngStagedRows() {
    {
        // Set under the lock, so that the thread cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    // WorkerThread's destructor joins.
}

// Runs without lock_: nextRow_, current_ and above_ belong to whichever one thread unfilters, and
// carry over from stage to stage.
bool PngStagedRows::unfilter(const uint8_t* stage, size_t bytes) {
    const size_t filteredRow = rowBytes_ + 1;
    for (size_t at = 0; at + filteredRow <= bytes; at += filteredRow, ++nextRow_) {
        const uint8_t* in = stage + at;
        if (wide_) {
            if (!pngUnfilterRow(in[0], in + 1, above_, rowBytes_, pixelBytes_, current_)) return false;
            pngCopyWideSamples(current_, rowBytes_, bitmap_->row(nextRow_));
            // The row just decoded becomes the one above; the bitmap's copy cannot serve, its
            // bytes being swapped.
            std::swap(current_, above_);
        } else {
            const uint8_t* up = nextRow_ == 0 ? above_ : bitmap_->row(nextRow_ - 1);
            if (!pngUnfilterRow(in[0], in + 1, up, rowBytes_, pixelBytes_, bitmap_->row(nextRow_))) return false;
        }
    }
    return true;
}

void PngStagedRows::work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return stop_ || !filled_.empty(); });
        if (stop_) return;
        const Filled next = filled_.front();
        filled_.pop_front();
        // Set before the lock is dropped, or finish() could see an empty queue while rows are
        // still being written.
        busy_ = true;
        // After a bad row, later stages are only handed back, as their rows would build on a
        // missing one.
        const bool skip = failed_;
        hold.unlock();
        const bool ok = !skip && unfilter(next.stage, next.bytes);
        hold.lock();
        busy_ = false;
        if (!ok) failed_ = true;
        free_.push_back(next.stage);
        changed_.notify_all();
    }
}

uint8_t* PngStagedRows::acquire() {
    std::unique_lock<std::mutex> hold(lock_);
    // Without a thread there is a single stage, so it must be released before the next call, or
    // this waits for ever.
    changed_.wait(hold, [this] { return failed_ || !free_.empty(); });
    if (failed_) return nullptr;
    uint8_t* stage = free_.back();
    free_.pop_back();
    return stage;
}

void PngStagedRows::release(uint8_t* stage, size_t bytes) {
    if (!threaded_) {
        const bool ok = unfilter(stage, bytes);
        std::lock_guard<std::mutex> hold(lock_);
        if (!ok) failed_ = true;
        free_.push_back(stage);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Queued in file order, which the thread keeps, because each row needs the one before it.
        filled_.push_back({stage, bytes});
    }
    changed_.notify_all();
}

bool PngStagedRows::finish() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return failed_ || (filled_.empty() && !busy_); });
    return !failed_;
}
