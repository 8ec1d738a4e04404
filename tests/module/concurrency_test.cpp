// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Sixteen threads calling the built module at once over the real kernel, each
// with its own records, bitmaps and files: saves of both kinds, loads of files
// the module wrote and of files written by hand, and information queries, all
// checked to the last byte. Under ThreadSanitizer this is also the proof that
// the calls share nothing.

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "module_host.h"

namespace {

constexpr int THREADS = 16;
constexpr int ROUNDS = 24;

enum class Work { SaveUncompressed, SaveRunLength, LoadUncompressed, LoadRunLength };

struct Failures {
    std::vector<std::string> lines;
    void add(const std::string& what) { lines.push_back(what); }
};

void checkInfo(const std::string& path, const modhost::Image& image, int32_t format, Failures* f) {
    const modhost::InfoResult r = modhost::describeFile(path);
    if (r.status != FLT_OK || r.info.format != format || r.info.width != image.width ||
        r.info.height != image.height || r.info.bitsPerPixel != 8 * image.channels) {
        f->add(path + ": information query disagrees with the image");
    }
}

void checkLoad(const std::string& path, const modhost::Image& image, Failures* f) {
    const modhost::LoadResult r =
        modhost::loadFile(path, 8 * image.channels, image.width, image.height);
    if (r.status != FLT_OK) {
        f->add(path + ": load returned " + std::to_string(r.status));
        return;
    }
    for (const std::string& e : r.errors) f->add(path + ": " + e);
    // Every row once, top row first.
    bool inOrder = static_cast<int32_t>(r.calls.size()) == image.height;
    for (size_t k = 0; inOrder && k < r.calls.size(); ++k) {
        inOrder = r.calls[k].rowIndex == image.height - 1 - static_cast<int32_t>(k);
    }
    if (!inOrder) f->add(path + ": rows not delivered once each from the top");
    const std::string difference = modhost::firstDifference(image, r.image);
    if (!difference.empty()) f->add(path + ": " + difference);
}

void runThread(int t, const modhost::TempDir& dir, std::latch* start, Failures* f) {
    const int32_t channelChoices[] = {1, 3, 4};
    start->arrive_and_wait();
    for (int k = 0; k < ROUNDS; ++k) {
        const int32_t width = 3 + 11 * t + 7 * k;
        const int32_t height = 2 + 3 * t + k;
        const int32_t channels = channelChoices[(t + k) % 3];
        const auto seed = static_cast<uint32_t>(1000 * t + k);
        const modhost::Image image = modhost::patternImage(width, height, channels, seed);
        std::string name = "t";
        name += std::to_string(t);
        name += "-r";
        name += std::to_string(k);
        name += ".sgi";
        const std::string path = dir.file(name);
        const auto work = static_cast<Work>((t + k) % 4);
        const int32_t orientation = k % 2 == 0 ? FLT_ORIENT_BOTTOM_UP : 0;
        std::vector<std::string> errors;
        switch (work) {
            case Work::SaveUncompressed:
            case Work::SaveRunLength: {
                const bool runLength = work == Work::SaveRunLength;
                const int32_t format = runLength ? FLT_FORMAT_SGI_RLE : FLT_FORMAT_SGI;
                const FltStatus status = modhost::saveFile(path, image, format, orientation, &errors);
                if (status != FLT_OK) f->add(path + ": save returned " + std::to_string(status));
                for (const std::string& e : errors) f->add(path + ": " + e);
                // An uncompressed file has one layout only: byte for byte the
                // one written by hand.
                if (!runLength && modhost::readFile(path) != modhost::sgiBytes(image, false)) {
                    f->add(path + ": saved bytes differ from the SGI layout");
                }
                checkInfo(path, image, format, f);
                checkLoad(path, image, f);
                break;
            }
            case Work::LoadUncompressed:
            case Work::LoadRunLength: {
                const bool runLength = work == Work::LoadRunLength;
                modhost::writeFile(path, modhost::sgiBytes(image, runLength));
                checkInfo(path, image, runLength ? FLT_FORMAT_SGI_RLE : FLT_FORMAT_SGI, f);
                checkLoad(path, image, f);
                break;
            }
        }
    }
}

TEST(Concurrency, SixteenThreadsOfMixedLoadsAndSavesShareNothing) {
    modhost::module();  // loaded once, before the threads start
    modhost::TempDir dir;
    std::vector<Failures> failures(THREADS);
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back(runThread, t, std::cref(dir), &start, &failures[static_cast<size_t>(t)]);
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) {
        for (const std::string& line : failures[static_cast<size_t>(t)].lines) {
            ADD_FAILURE() << "thread " << t << ": " << line;
        }
    }
}

}  // namespace
