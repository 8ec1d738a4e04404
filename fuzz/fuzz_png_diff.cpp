// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The tool's two PNG decoders side by side: the fast reader (taking the
// files it takes, handing the rest to libpng) and libpng alone, on the same
// bytes, read as the tool reads a regular file. Both must decode the same
// samples into bitmaps of the same shape, or both must refuse the file.
//
// Refusals may differ in wording (each decoder names the fault its own way);
// a refusal for the memory limit cannot differ, the limit being 64 MiB, which
// a file of a few kilobytes cannot fill.
//
// Every input is compared twice: as it is, bad CRCs included, and with the
// CRC of every whole chunk put right, so that changes inside the image data
// reach the inflater and the filters instead of stopping at the CRC.
//
// The fast reader counts the files it decoded; a run in which it decoded
// none fails at exit, so that seeds or a build that never reach it (a build
// without ISA-L has no fast reader) cannot pass as agreement.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "fuzz_support.h"
#include "png_fast_reader.h"
#include "png_memory_source.h"
#include "png_reader.h"
#include "tool_error.h"

namespace {

constexpr uint64_t LIMIT = uint64_t{64} << 20;

struct Outcome {
    bool read = false;
    std::string message;
    HostBitmap bitmap;
};

template <typename Reader>
void decode(Reader reader, const uint8_t* data, size_t size, Outcome* out) {
    MemorySource source(data, size);
    const PngHeaderCheck check = [](int32_t, int32_t, int32_t) {};
    try {
        reader(source, "fuzz.png", LIMIT, check, &out->bitmap);
        out->read = true;
    } catch (const ToolError& e) {
        out->message = e.what();
    }
}

std::vector<uint8_t> withCrcsRight(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    for (uint64_t at = 8; at + 12 <= size;) {
        const uint64_t length = fuzz::readBig32(data + at);
        if (at + 12 + length > size) break;
        const uLong crc = crc32(0, out.data() + at + 4, static_cast<uInt>(length + 4));
        for (size_t i = 0; i < 4; ++i) out[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return out;
}

uint64_t inputs = 0;

void reportAtExit() {
    const uint64_t decoded = PngFastReader::decodedCount();
    std::fprintf(stderr, "fuzz_png_diff: the fast reader decoded %llu files from %llu inputs (each read as it is and with its CRCs put right)\n",
                 static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(inputs));
    if (inputs > 0 && decoded == 0) {
        std::fprintf(stderr, "fuzz_png_diff: the fast reader decoded nothing\n");
        std::_Exit(1);
    }
}

const int registered = std::atexit(reportAtExit);

void compare(const uint8_t* data, size_t size) {
    Outcome fast, reference;
    decode(pngReadStream, data, size, &fast);
    decode(pngReadStreamWithLibpng, data, size, &reference);
    if (fast.read != reference.read) {
        std::fprintf(stderr, "verdicts differ: fast %s, libpng %s\n",
                     fast.read ? "reads" : fast.message.c_str(),
                     reference.read ? "reads" : reference.message.c_str());
    }
    FUZZ_CHECK(fast.read == reference.read);
    // SGI_FUZZ_WORDING=1 prints refusals that differ in wording, for the
    // list of them that the README keeps.
    static const bool wording = std::getenv("SGI_FUZZ_WORDING") != nullptr;
    if (!fast.read && wording && fast.message != reference.message) {
        std::printf("wording: %s | %s\n", fast.message.c_str(), reference.message.c_str());
    }
    if (!fast.read) return;
    const HostBitmap& a = fast.bitmap;
    const HostBitmap& b = reference.bitmap;
    FUZZ_CHECK(a.width == b.width && a.height == b.height);
    FUZZ_CHECK(a.channels == b.channels && a.bytesPerSample == b.bytesPerSample);
    FUZZ_CHECK(a.bottomUp == b.bottomUp);
    const size_t rowBytes = size_t(a.width) * size_t(a.channels) * size_t(a.bytesPerSample);
    for (int32_t y = 0; y < a.height; ++y) FUZZ_CHECK(std::memcmp(a.row(y), b.row(y), rowBytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)registered;
    ++inputs;
    compare(data, size);
    const std::vector<uint8_t> repaired = withCrcsRight(data, size);
    compare(repaired.data(), repaired.size());
    return 0;
}
