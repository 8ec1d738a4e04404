// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The rows the fast PNG reader inflates, unfiltered into the bitmap on a
// thread of their own while the next stage of rows is inflated: inflating
// one stream cannot be split, but the unfiltering (and the first touch of
// the bitmap's pages) can go beside it. Rows travel in stages of whole
// filtered rows; without a thread (none to be had, or a small image) each
// stage is unfiltered as it is handed over.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "host_bitmap.h"
#include "worker_thread.h"

class PngStagedRows {
public:
    // The memory the rows need beyond the bitmap, for the reader's budget.
    static size_t bytesNeeded(size_t rowBytes, bool wide, size_t stageBytes, bool threaded);

    // rowBytes: the bytes of one unfiltered row; pixelBytes: 1 to 8; wide:
    // 16-bit samples, swapped into the machine's order; stageBytes: a
    // multiple of rowBytes + 1.
    PngStagedRows(HostBitmap* bitmap, size_t rowBytes, size_t pixelBytes, bool wide, size_t stageBytes,
                  bool threaded);
    ~PngStagedRows();  // stops the thread, rows still waiting or not

    // A stage to fill; null once a row was found with a bad filter type.
    uint8_t* acquire();
    // Hands a filled stage over: `bytes` of whole filtered rows.
    void release(uint8_t* stage, size_t bytes);
    // Waits for every row handed over; false when one had a bad filter type.
    bool finish();

private:
    struct Filled {
        uint8_t* stage;
        size_t bytes;
    };
    bool unfilter(const uint8_t* stage, size_t bytes);
    void work();

    HostBitmap* bitmap_;
    size_t rowBytes_, pixelBytes_;
    bool wide_;
    std::vector<std::unique_ptr<uint8_t[]>> stages_;
    std::unique_ptr<uint8_t[]> rows_;  // the row above the first, and the wide rows in the file's order
    uint8_t* current_ = nullptr;
    uint8_t* above_ = nullptr;
    int32_t nextRow_ = 0;

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<uint8_t*> free_;
    std::deque<Filled> filled_;
    bool busy_ = false;   // the thread holds a stage
    bool failed_ = false;
    bool stop_ = false;
    WorkerThread thread_;
    bool threaded_ = false;
};
