// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "report_records.h"

#include "host_status.h"

JsonObject jsonErrorRecord(const std::string& file, FltStatus status, const std::string& message,
                           bool sizeKnown, uint64_t fileSize) {
    JsonObject record;
    record.add("schema", REPORT_SCHEMA_VERSION).add("file", file);
    // Left out when the size is unknown, so that a fileSize of 0 can only mean an empty file.
    if (sizeKnown) record.add("fileSize", fileSize);
    JsonObject error;
    error.add("status", status)
        .add("name", statusName(status))
        .add("meaning", statusMeaning(status))
        .add("message", message);
    return record.add("error", error);
}

std::string channelWords(uint32_t channels) {
    switch (channels) {
        case 1: return "grey";
        case 2: return "grey and alpha";
        case 3: return "RGB";
        case 4: return "RGBA";
        // Takes in every other count, zero included: 5 gives "5 channels" and 0 gives "0
        // channels", so the caller need not check the range first.
        default: return std::to_string(channels) + " channels";
    }
}
