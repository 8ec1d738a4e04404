// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// An in-memory imaging kernel for the unit tests, the fuzzers and the
// benchmarks: files are byte vectors, every call is logged with its arguments,
// a fault plan makes chosen calls fail, and a ledger of allocations reports
// leaks, double releases and foreign pointers. State is per thread, so tests
// and fuzzers may run kernels side by side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flt_records.h"

namespace memkernel {

enum class Op { Allocate, Release, Open, Close, Read, Write, Seek, Prepare8Bit, LoaderEntry };
const char* opName(Op op);

// One kernel call as the filter made it.
struct Call {
    Op op = Op::Allocate;
    FltFileHandle handle = FLT_NO_FILE;  // file operations
    int64_t offset = 0;                  // seek: offset asked; read/write: position before
    int32_t origin = 0;                  // seek
    int32_t count = 0;                   // read/write: bytes asked; allocate: count
    uint64_t size = 0;                   // allocate: size
    int32_t line = 0;                    // allocate/release: source line
    std::u16string source;               // allocate/release: source name
    std::u16string name;                 // open: file name
    int32_t access = 0;                  // open
    int32_t permission = 0;              // open
    const void* block = nullptr;         // allocate: result; release: argument
    int64_t result = 0;                  // bytes moved, handle, new position
    bool failed = false;                 // the fault plan made this call fail
};

// Forgets every file, handle, call, planned fault and ledger entry.
void reset();

// Files.
void setFile(const std::u16string& name, std::vector<uint8_t> bytes);
bool hasFile(const std::u16string& name);
std::vector<uint8_t>& fileBytes(const std::u16string& name);
// A handle onto a file, as the kernel would pass one to the information query;
// not logged and not counted by the fault plan.
FltFileHandle openHandle(const std::u16string& name, int64_t position = 0);
void closeHandle(FltFileHandle handle);
// Handles opened through kernelOpen and not closed yet.
int openFileCount();

// The log.
const std::vector<Call>& calls();
std::vector<Call> callsOf(Op op);
// The operations of the log, in order.
std::vector<Op> ops();
void clearCalls();

// The fault plan. Calls are counted from 1 per operation (failOp, shortOp,
// seekResultOp) or over every counted operation together (failCall; Release,
// Close and Prepare8Bit cannot fail and are not counted there).
// A failing call: Allocate returns null, Open -1, Read and Write move nothing
// and return 0, Seek returns -1 and leaves the position.
void failOp(Op op, int nth);
void failCall(int k);
// The nth Read or Write moves and reports only count bytes.
void shortOp(Op op, int nth, int32_t count);
// The nth Seek moves as asked but reports result instead of the new position.
void seekResultOp(int nth, int64_t result);
// How many calls failCall counts in the log so far.
int countedCalls();

// The ledger.
struct Block {
    const void* block;
    uint64_t bytes;
    int32_t line;
};
std::vector<Block> liveBlocks();
// Double releases, foreign pointers and wrong source names, one line each.
const std::vector<std::string>& ledgerErrors();
// The lines of every release so far, in order.
std::vector<int32_t> releaseLines();
// The lines of every successful allocation so far, in order.
std::vector<int32_t> allocateLines();

// New blocks are filled with this byte, so that code relying on cleared
// memory shows up.
constexpr uint8_t FRESH_BLOCK_BYTE = 0xCD;

// Records every kernelLoaderEntry call's arguments; it answers loaderEntryResult.
struct LoaderEntryCall {
    void* vexaLoad;
    uint64_t args[7];
};
const std::vector<LoaderEntryCall>& loaderEntryCalls();
void setLoaderEntryResult(uint64_t result);

}  // namespace memkernel
