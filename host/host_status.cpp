// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "host_status.h"

namespace {

// The number that an input's words carry in the place of "{}".
enum class InputNumber { None, BitsPerPixel, Channels };

// Every status the tool can meet: its constant, its meaning, and the words
// for it about an input (a load or an information query) and about an
// output (a save); null where a status has no words of its own there.
struct StatusWords {
    // The lookup key. No status occurs twice in the table, so the order of its rows does not
    // matter. Every row sets name and meaning; only input and output may be null.
    FltStatus status;
    const char* name;
    const char* meaning;
    const char* input;
    InputNumber inputNumber;
    const char* output;
};

// Shared by FLT_OUT_OF_MEMORY and HOST_STATUS_NO_MEMORY, so a message reads the same whichever
// side ran out; statusName still tells them apart.
constexpr const char* OUT_OF_MEMORY = "out of memory";
constexpr const char* RECORD_SIZE = "the filter module does not take this host's records (record size)";
// Four statuses share these words for a save. They hold no "{}", because outputStatusMessage puts
// in no number.
constexpr const char* OUTPUT_DEPTH = "unsupported output depth";

// A row whose inputNumber is not None must have "{}" in its input words, since inputStatusMessage
// replaces it without checking that it was found. A status without a row still gets a message, but
// only the numeric one, and an empty name and meaning.
constexpr StatusWords STATUS_WORDS[] = {
    {FLT_OK, "FLT_OK", "success", nullptr, InputNumber::None, nullptr},
    {FLT_NO_HEADER, "FLT_NO_HEADER", "fewer than 512 header bytes could be read",
     "not an SGI image (shorter than the 512-byte header)", InputNumber::None, nullptr},
    {FLT_OUT_OF_MEMORY, "FLT_OUT_OF_MEMORY", "the kernel's allocator returned no memory", OUT_OF_MEMORY,
     InputNumber::None, OUT_OF_MEMORY},
    {FLT_WRITE_FAILED, "FLT_WRITE_FAILED", "a write wrote fewer bytes than asked", nullptr, InputNumber::None,
     "write failed (is the disk full?)"},
    {FLT_READ_FAILED, "FLT_READ_FAILED",
     "a read failed or read fewer bytes than asked: the file cannot be read, or is cut short",
     "file cannot be read, or is cut short", InputNumber::None, nullptr},
    {FLT_NO_FILE_NAME, "FLT_NO_FILE_NAME", "the load request has no file name", nullptr, InputNumber::None,
     nullptr},
    {FLT_BAD_HEADER, "FLT_BAD_HEADER", "the header fails the SGI checks", "not an SGI image", InputNumber::None,
     nullptr},
    {FLT_OPEN_FAILED, "FLT_OPEN_FAILED", "the file could not be opened for reading", "cannot open",
     InputNumber::None, nullptr},
    {FLT_CREATE_FAILED, "FLT_CREATE_FAILED", "the file could not be opened for writing", nullptr,
     InputNumber::None, "cannot create"},
    {FLT_BAD_BITS_PER_PIXEL, "FLT_BAD_BITS_PER_PIXEL", "bits per pixel other than 8, 24 or 32",
     "unsupported bits per pixel {}", InputNumber::BitsPerPixel, OUTPUT_DEPTH},
    {FLT_BAD_CHANNELS, "FLT_BAD_CHANNELS", "a channel count other than 1 to 4",
     "unsupported channel count {} (1 to 4 channels are read)", InputNumber::Channels, OUTPUT_DEPTH},
    {FLT_BAD_SAMPLE_SIZE, "FLT_BAD_SAMPLE_SIZE", "bytes per sample other than 1 or 2", nullptr,
     InputNumber::None, OUTPUT_DEPTH},
    {FLT_BAD_RECORD_SIZE, "FLT_BAD_RECORD_SIZE", "a request or record whose recordSize is not its own size",
     RECORD_SIZE, InputNumber::None, RECORD_SIZE},
    {FLT_BAD_ROW_LENGTH, "FLT_BAD_ROW_LENGTH", "a compressed row is longer than a row can be",
     "compressed row too long", InputNumber::None, nullptr},
    {HOST_STATUS_OUTPUT_FAILED, "HOST_STATUS_OUTPUT_FAILED", "the output could not be written", nullptr,
     InputNumber::None, nullptr},
    {HOST_STATUS_IMAGE_CHANGED, "HOST_STATUS_IMAGE_CHANGED",
     "the rows disagree with the description: the file changed while it was read",
     "the file changed while it was being read", InputNumber::None, nullptr},
    {HOST_STATUS_SOURCE_FAILED, "HOST_STATUS_SOURCE_FAILED", "the image being saved could not be read",
     "file is truncated or cannot be read", InputNumber::None, nullptr},
    {HOST_STATUS_NO_MEMORY, "HOST_STATUS_NO_MEMORY", "the host could not allocate its buffers", OUT_OF_MEMORY,
     InputNumber::None, OUT_OF_MEMORY},
    {HOST_STATUS_BAD_DEPTH, "HOST_STATUS_BAD_DEPTH", "the conversion cannot produce the depth asked for",
     nullptr, InputNumber::None, OUTPUT_DEPTH},
};

// Linear search by value. The result points into the constant table, so it stays valid for the
// whole run and nobody frees it; null means that the status has no row.
const StatusWords* wordsOf(FltStatus status) {
    for (const StatusWords& w : STATUS_WORDS) {
        if (w.status == status) return &w;
    }
    return nullptr;
}

// The fallback for a status with no row, or with no words for the side asked about: -1001 about an
// input gives "failed with status -1001".
std::string unnamed(FltStatus status) { return "failed with status " + std::to_string(status); }

}  // namespace

std::string inputStatusMessage(FltStatus status, int32_t bitsPerPixel, int32_t channels) {
    const StatusWords* w = wordsOf(status);
    // The row must be tested before its words. Both cases end here, so no string is ever built
    // from a null pointer.
    if (w == nullptr || w->input == nullptr) return unnamed(status);
    std::string words = w->input;
    if (w->inputNumber != InputNumber::None) {
        const int32_t n = w->inputNumber == InputNumber::Channels ? channels : bitsPerPixel;
        // The 2 is the length of "{}". With bitsPerPixel 16, "unsupported bits per pixel {}"
        // becomes "unsupported bits per pixel 16". Were the mark absent, find would return npos
        // and replace would throw std::out_of_range.
        words.replace(words.find("{}"), 2, std::to_string(n));
    }
    return words;
}

std::string outputStatusMessage(FltStatus status) {
    const StatusWords* w = wordsOf(status);
    // The two branches meet as std::string, and the table's words are converted only after both
    // null tests have passed.
    return w != nullptr && w->output != nullptr ? w->output : unnamed(status);
}

const char* statusName(FltStatus status) {
    const StatusWords* w = wordsOf(status);
    // An empty string rather than null, so callers can print or compare the result untested. The
    // text is static and not the caller's to free.
    return w != nullptr ? w->name : "";
}

const char* statusMeaning(FltStatus status) {
    const StatusWords* w = wordsOf(status);
    return w != nullptr ? w->meaning : "";
}
