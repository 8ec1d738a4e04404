// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Every kernel call of a load or a save fails in turn, and so does every
// callback: each run must end with the status of its failure, release what it
// holds with the right lines in the right order, close its file and leak
// nothing. The same for the sample extension's loads and saves, whose blocks
// carry the lines of the four entry points' plus 1000.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "memory_kernel.h"
#include "support/sample_calls.h"
#include "support/sgi_files.h"

using memkernel::Call;
using memkernel::Op;

namespace {

const std::u16string FILE_NAME = u"fault.sgi";

// A load of a file, or a save of a bitmap; through the four entry points, or
// through the sample extension.
struct Case {
    std::string name;
    bool isLoad;
    bool samples = false;
    // Load
    std::vector<uint8_t> file;
    int32_t bitsPerPixel = 0;
    // Save
    int32_t width = 0, height = 0, format = 0, orientation = FLT_ORIENT_BOTTOM_UP;
    int32_t channels = 0, bytesPerSample = 0;  // sample saves

    bool runLength() const { return isLoad ? file[2] == 1 : format == FLT_FORMAT_SGI_RLE; }
};

Case loadCase(uint32_t width, uint32_t height, uint32_t channels, uint32_t bpc, uint8_t storage) {
    const sgifiles::Planes planes = sgifiles::makePlanes(width, height, channels, bpc, width * 7 + height);
    Case c;
    c.name = "load " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(channels) +
             " bpc " + std::to_string(bpc) + (storage == 1 ? " run-length" : " uncompressed");
    c.isLoad = true;
    c.file = storage == 1 ? sgifiles::rleFile(planes) : sgifiles::uncompressedFile(planes);
    c.bitsPerPixel = static_cast<int32_t>(8 * channels);
    return c;
}

Case saveCase(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t format, int32_t orientation) {
    Case c;
    c.name = "save " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bitsPerPixel) +
             " bpp" + (format == FLT_FORMAT_SGI_RLE ? " run-length" : " uncompressed") +
             (orientation == FLT_ORIENT_BOTTOM_UP ? "" : " top-down");
    c.isLoad = false;
    c.width = width;
    c.height = height;
    c.bitsPerPixel = bitsPerPixel;
    c.format = format;
    c.orientation = orientation;
    return c;
}

Case sampleLoadCase(uint32_t width, uint32_t height, uint32_t channels, uint32_t bpc, uint8_t storage) {
    Case c = loadCase(width, height, channels, bpc, storage);
    c.name = "sample " + c.name;
    c.samples = true;
    return c;
}

Case sampleSaveCase(int32_t width, int32_t height, int32_t channels, int32_t bytesPerSample, int32_t format,
                    int32_t orientation) {
    Case c = saveCase(width, height, 8 * channels, format, orientation);
    c.name = "sample save " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(channels) +
             " of " + std::to_string(bytesPerSample) + " bytes" +
             (format == FLT_FORMAT_SGI_RLE ? " run-length" : " uncompressed") +
             (orientation == FLT_ORIENT_BOTTOM_UP ? "" : " top-down");
    c.samples = true;
    c.channels = channels;
    c.bytesPerSample = bytesPerSample;
    return c;
}

// The sample extension's blocks carry the lines of the same blocks of the
// four entry points plus this; the offset tables keep their own.
constexpr int32_t SAMPLE_LINES = 1000;

int32_t lineOf(const Case& c, int32_t line) { return c.samples ? line + SAMPLE_LINES : line; }

enum class Fault { None, KernelCall, Sink, Prepare, GetRow, Finish };

struct Injection {
    Fault kind = Fault::None;
    int n = 0;               // which kernel call or callback call, from 1
    FltStatus status = 0;    // what a failing callback returns
};

// What one run did.
struct Outcome {
    FltStatus status = FLT_OK;
    std::vector<Call> log;
    std::vector<size_t> callbackAt;  // log position of each sink or getRow call
    std::vector<std::vector<uint8_t>> rows;
    size_t prepares = 0;
    std::vector<size_t> finishAt;
    bool fileExists = false;
    std::vector<uint8_t> file;
    ::testing::AssertionResult clean = ::testing::AssertionSuccess();
    int countedCalls = 0;
};

Outcome run(const Case& c, const Injection& injection) {
    memkernel::reset();
    if (c.isLoad) memkernel::setFile(FILE_NAME, c.file);
    if (injection.kind == Fault::KernelCall) memkernel::failCall(injection.n);
    Outcome out;
    const auto n = static_cast<size_t>(injection.n);
    if (c.samples && c.isLoad) {
        samplecalls::SampleLoad load(FILE_NAME);
        if (injection.kind == Fault::Sink) load.sinkResults[n] = injection.status;
        out.status = load.run();
        for (const auto& row : load.rows) {
            out.callbackAt.push_back(row.kernelCallsBefore);
            out.rows.push_back(row.row);
        }
    } else if (c.samples) {
        samplecalls::SampleSave save(FILE_NAME, c.width, c.height, c.channels, c.bytesPerSample, c.format,
                                     c.orientation, 3);
        if (injection.kind == Fault::GetRow) save.sourceResults[n] = injection.status;
        out.status = save.run();
        for (const auto& g : save.sourceCalls) out.callbackAt.push_back(g.kernelCallsBefore);
    } else if (c.isLoad) {
        sgifiles::Load load(FILE_NAME, c.bitsPerPixel);
        if (injection.kind == Fault::Sink) load.sinkResults[n] = injection.status;
        out.status = load.run();
        for (const auto& row : load.rows) {
            out.callbackAt.push_back(row.kernelCallsBefore);
            out.rows.push_back(row.row);
        }
    } else {
        sgifiles::Save save(FILE_NAME, c.width, c.height, c.bitsPerPixel, c.format, c.orientation, 3);
        if (injection.kind == Fault::Prepare) save.prepareResult = injection.status;
        if (injection.kind == Fault::GetRow) save.getRowResults[n] = injection.status;
        if (injection.kind == Fault::Finish) save.finishResult = injection.status;
        out.status = save.run();
        for (const auto& g : save.getRows) out.callbackAt.push_back(g.kernelCallsBefore);
        out.prepares = save.prepares.size();
        for (const auto& f : save.finishes) out.finishAt.push_back(f.kernelCallsBefore);
    }
    out.log = memkernel::calls();
    out.countedCalls = memkernel::countedCalls();
    out.fileExists = memkernel::hasFile(FILE_NAME);
    if (out.fileExists) out.file = memkernel::fileBytes(FILE_NAME);
    out.clean = sgifiles::kernelClean();
    return out;
}

std::set<int32_t> allocatedLines(const Outcome& o) {
    std::set<int32_t> lines;
    for (const Call& call : o.log)
        if (call.op == Op::Allocate && call.block != nullptr) lines.insert(call.line);
    return lines;
}

// The releases a load owes for what it acquired, in the order of its exits.
std::vector<int32_t> loadReleases(const Case& c, const std::set<int32_t>& a) {
    auto line = [&](int32_t l) { return lineOf(c, l); };
    if (!a.count(line(442))) return {};
    if (!a.count(line(449))) return {line(451)};
    if (c.runLength() && !a.count(88)) return {line(467), line(468)};
    if (c.runLength() && !a.count(91)) return {93, line(467), line(468)};
    std::vector<int32_t> out{line(555), line(556)};
    if (a.count(line(479))) out.push_back(line(559));
    if (c.runLength()) out.insert(out.end(), {128, 129});
    return out;
}

// The same for a save, with 0 where finish is called; encoder blocks left out.
std::vector<int32_t> saveReleases(const Case& c, const std::set<int32_t>& a, bool prepared) {
    std::vector<int32_t> out;
    if (a.count(88)) {
        if (a.count(91)) {
            out.insert(out.end(), {128, 129});
        } else {
            out.push_back(93);
        }
    }
    if (prepared) out.push_back(0);
    if (a.count(lineOf(c, 627))) out.push_back(lineOf(c, 753));
    if (a.count(lineOf(c, 654))) out.push_back(lineOf(c, 756));
    return out;
}

std::vector<int32_t> releasesSeen(const Outcome& o) {
    std::vector<int32_t> out;
    const size_t finishAt = o.finishAt.empty() ? SIZE_MAX : o.finishAt.front();
    for (size_t k = 0; k <= o.log.size(); ++k) {
        if (k == finishAt) out.push_back(0);
        if (k < o.log.size() && o.log[k].op == Op::Release && o.log[k].line != 313) out.push_back(o.log[k].line);
    }
    return out;
}

// Checks that hold after every run, whatever failed.
void expectReleasedAndClosed(const Case& c, const Outcome& o) {
    EXPECT_TRUE(o.clean);
    const std::set<int32_t> a = allocatedLines(o);
    if (c.isLoad) {
        EXPECT_EQ(releasesSeen(o), loadReleases(c, a));
    } else {
        EXPECT_EQ(releasesSeen(o), saveReleases(c, a, o.prepares == 1));
        EXPECT_EQ(o.finishAt.size(), o.prepares);  // finish exactly once whenever prepare was called
        // Every literal block of the encoder goes back with its own line.
        size_t literalAllocations = 0, literalReleases = 0;
        for (const Call& call : o.log) {
            if (call.op == Op::Allocate && call.block != nullptr && call.line == 222) ++literalAllocations;
            if (call.op == Op::Release && call.line == 313) ++literalReleases;
        }
        EXPECT_EQ(literalAllocations, literalReleases);
    }
    // Closed once, as the last call, whenever the open succeeded.
    bool opened = false;
    for (const Call& call : o.log) opened = opened || (call.op == Op::Open && call.result != FLT_NO_FILE);
    size_t closes = 0;
    for (const Call& call : o.log) {
        if (call.op == Op::Close) ++closes;
    }
    EXPECT_EQ(closes, opened ? 1u : 0u);
    if (opened) {
        EXPECT_EQ(o.log.back().op, Op::Close);
    }
}

bool sameCall(const Call& a, const Call& b) {
    return a.op == b.op && a.offset == b.offset && a.origin == b.origin && a.count == b.count && a.size == b.size &&
           a.line == b.line;
}

// What a failing kernel call must lead to: the statuses allowed, and whether
// the failure is one the operation does not test, so that it goes on.
struct Expectation {
    std::set<FltStatus> statuses;
    bool carriesOn;
    bool sameResult;  // carries on and leaves the very output of a clean run
};

Expectation expectationFor(const Case& c, const Call& failed) {
    if (c.isLoad) {
        switch (failed.op) {
            case Op::Open: return {{FLT_OPEN_FAILED}, false, false};
            case Op::Read: return {{FLT_READ_FAILED}, false, false};
            case Op::Allocate: return {{FLT_OUT_OF_MEMORY}, false, false};
            // The read that follows reads elsewhere, and fails only if that is short.
            case Op::Seek: return {{FLT_OK, FLT_READ_FAILED}, true, false};
            default: break;
        }
    } else {
        switch (failed.op) {
            case Op::Open: return {{FLT_CREATE_FAILED}, false, false};
            case Op::Write:
                // The pre-extension byte of an uncompressed file is not checked
                // (the sample extension writes none).
                if (!c.samples && c.format == FLT_FORMAT_SGI && failed.count == 1) return {{FLT_OK}, true, true};
                return {{FLT_WRITE_FAILED}, false, false};
            case Op::Allocate:
                // The encoder's literal block: rows are encoded alike without it.
                if (failed.line == 222) return {{FLT_OK}, true, true};
                return {{FLT_OUT_OF_MEMORY}, false, false};
            case Op::Seek:
                // A position query that fails cannot give a row start.
                if (failed.origin == 1 && failed.offset == 0) return {{FLT_WRITE_FAILED}, false, false};
                return {{FLT_OK}, true, false};
            default: break;
        }
    }
    ADD_FAILURE() << "a " << memkernel::opName(failed.op) << " call cannot fail";
    return {{}, false, false};
}

void expectKernelCallFault(const Case& c, const Outcome& clean, int k) {
    SCOPED_TRACE(testing::Message() << "kernel call " << k << " of " << clean.countedCalls << " fails");
    const Outcome o = run(c, Injection{Fault::KernelCall, k, 0});
    // The failing call, found in the log.
    size_t at = 0;
    while (at < o.log.size() && !o.log[at].failed) ++at;
    ASSERT_LT(at, o.log.size());
    SCOPED_TRACE(testing::Message() << memkernel::opName(o.log[at].op) << " at line " << o.log[at].line
                                    << ", offset " << o.log[at].offset << ", count " << o.log[at].count);
    // The same run up to the failure.
    ASSERT_LT(at, clean.log.size());
    for (size_t i = 0; i <= at; ++i) ASSERT_TRUE(sameCall(o.log[i], clean.log[i])) << "call " << i;

    const Expectation e = expectationFor(c, o.log[at]);
    EXPECT_TRUE(e.statuses.count(o.status)) << "status " << o.status;
    expectReleasedAndClosed(c, o);

    // Rows handed over (load) or asked for (save) before the failure are those of the clean run.
    size_t before = 0;
    while (before < clean.callbackAt.size() && clean.callbackAt[before] <= at) ++before;
    if (!e.carriesOn) {
        EXPECT_EQ(o.callbackAt.size(), before);
        // After the failure only releases and the close.
        for (size_t i = at + 1; i < o.log.size(); ++i)
            EXPECT_TRUE(o.log[i].op == Op::Release || o.log[i].op == Op::Close) << memkernel::opName(o.log[i].op);
    } else {
        EXPECT_GE(o.callbackAt.size(), before);
    }
    for (size_t r = 0; r < before && r < o.rows.size(); ++r) EXPECT_EQ(o.rows[r], clean.rows[r]);
    if (e.sameResult) {
        EXPECT_EQ(o.rows, clean.rows);
        EXPECT_EQ(o.file, clean.file);
    }
    if (!c.isLoad && o.log[at].op == Op::Open) {
        EXPECT_FALSE(o.fileExists);
    }
}

void expectCallbackFault(const Case& c, const Outcome& clean, const Injection& injection) {
    SCOPED_TRACE(testing::Message() << "callback fault " << static_cast<int>(injection.kind) << " at call "
                                    << injection.n << " returning " << injection.status);
    const Outcome o = run(c, injection);
    expectReleasedAndClosed(c, o);
    switch (injection.kind) {
        case Fault::Sink:
        case Fault::GetRow: {
            EXPECT_EQ(o.status, injection.status);
            const auto n = static_cast<size_t>(injection.n);
            EXPECT_EQ(o.callbackAt.size(), n);
            for (size_t r = 0; r + 1 < n && r < o.rows.size(); ++r) EXPECT_EQ(o.rows[r], clean.rows[r]);
            // Nothing but releases and the close after the failing callback.
            for (size_t i = o.callbackAt.back(); i < o.log.size(); ++i)
                EXPECT_TRUE(o.log[i].op == Op::Release || o.log[i].op == Op::Close) << memkernel::opName(o.log[i].op);
            break;
        }
        case Fault::Prepare:
            EXPECT_EQ(o.status, injection.status);
            EXPECT_TRUE(o.log.empty());
            EXPECT_FALSE(o.fileExists);
            break;
        case Fault::Finish:
            EXPECT_EQ(o.status, FLT_OK);
            EXPECT_EQ(o.file, clean.file);
            break;
        default:
            break;
    }
}

}  // namespace

TEST(FaultInjectionTest, EveryKernelCallAndEveryCallbackFailsInTurn) {
    const std::vector<Case> cases = {
        loadCase(3, 2, 1, 1, 0),
        loadCase(4, 3, 3, 1, 0),
        loadCase(2, 2, 4, 1, 0),
        loadCase(3, 2, 3, 2, 0),
        loadCase(5, 2, 1, 1, 1),
        loadCase(4, 3, 3, 1, 1),
        loadCase(3, 2, 4, 1, 1),
        loadCase(2, 3, 1, 2, 1),
        loadCase(3, 2, 4, 2, 1),
        loadCase(0, 2, 3, 1, 1),
        saveCase(3, 2, 8, FLT_FORMAT_SGI, FLT_ORIENT_BOTTOM_UP),
        saveCase(3, 2, 24, FLT_FORMAT_SGI, 0),
        saveCase(2, 3, 32, FLT_FORMAT_SGI, FLT_ORIENT_BOTTOM_UP),
        saveCase(4, 2, 8, FLT_FORMAT_SGI_RLE, 0),
        saveCase(3, 2, 24, FLT_FORMAT_SGI_RLE, FLT_ORIENT_BOTTOM_UP),
        saveCase(2, 2, 32, FLT_FORMAT_SGI_RLE, 0),
        saveCase(1, 2, 24, FLT_FORMAT_SGI_RLE, FLT_ORIENT_BOTTOM_UP),
        saveCase(0, 3, 24, FLT_FORMAT_SGI_RLE, FLT_ORIENT_BOTTOM_UP),
        sampleLoadCase(3, 2, 1, 2, 0),
        sampleLoadCase(3, 2, 2, 1, 0),
        sampleLoadCase(2, 2, 4, 2, 0),
        sampleLoadCase(5, 2, 2, 2, 1),
        sampleLoadCase(3, 2, 3, 2, 1),
        sampleLoadCase(2, 3, 4, 1, 1),
        sampleLoadCase(0, 2, 2, 2, 1),
        sampleSaveCase(3, 2, 2, 2, FLT_FORMAT_SGI, FLT_ORIENT_BOTTOM_UP),
        sampleSaveCase(2, 3, 4, 2, FLT_FORMAT_SGI, 0),
        sampleSaveCase(3, 2, 1, 2, FLT_FORMAT_SGI_RLE, FLT_ORIENT_BOTTOM_UP),
        sampleSaveCase(4, 2, 2, 1, FLT_FORMAT_SGI_RLE, 0),
        sampleSaveCase(3, 2, 3, 2, FLT_FORMAT_SGI_RLE, 0),
        sampleSaveCase(1, 2, 2, 2, FLT_FORMAT_SGI_RLE, FLT_ORIENT_BOTTOM_UP),
        sampleSaveCase(0, 3, 2, 2, FLT_FORMAT_SGI_RLE, FLT_ORIENT_BOTTOM_UP),
    };
    // Callback results that must come back unchanged: not only the negative codes.
    const FltStatus callbackStatuses[] = {0, 2, -3, FLT_WRITE_FAILED};

    size_t kernelFaults = 0;
    size_t callbackFaults = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome clean = run(c, Injection{});
        ASSERT_EQ(clean.status, FLT_OK);
        ASSERT_TRUE(clean.clean);
        ASSERT_GT(clean.countedCalls, 0);

        for (int k = 1; k <= clean.countedCalls; ++k) {
            expectKernelCallFault(c, clean, k);
            ++kernelFaults;
        }
        std::vector<Injection> callbacks;
        for (size_t n = 1; n <= clean.callbackAt.size(); ++n)
            callbacks.push_back(Injection{c.isLoad ? Fault::Sink : Fault::GetRow, static_cast<int>(n),
                                          callbackStatuses[n % std::size(callbackStatuses)]});
        if (!c.isLoad && !c.samples) {
            for (FltStatus s : callbackStatuses) callbacks.push_back(Injection{Fault::Prepare, 1, s});
            callbacks.push_back(Injection{Fault::Finish, 1, -3});
        }
        for (const Injection& injection : callbacks) {
            expectCallbackFault(c, clean, injection);
            ++callbackFaults;
        }
    }
    std::printf("fault points exercised: %zu (%zu kernel calls, %zu callbacks)\n", kernelFaults + callbackFaults,
                kernelFaults, callbackFaults);
    RecordProperty("faultPoints", static_cast<int>(kernelFaults + callbackFaults));
}
