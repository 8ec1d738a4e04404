// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The information query's request and its image-information record, both
// filled with the canary byte, onto a file of the given bytes at the given
// position in the in-memory kernel.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "flt_records.h"
#include "memory_kernel.h"
#include "support/canary.h"

struct Query {
    static inline const std::u16string FILE_NAME = u"query.sgi";

    FltInfoRequest request;
    FltImageInfo info;
    FltFileHandle file;

    explicit Query(std::vector<uint8_t> bytes, int64_t position = 0) {
        canary::fill(&request);
        canary::fill(&info);
        memkernel::setFile(FILE_NAME, std::move(bytes));
        file = memkernel::openHandle(FILE_NAME, position);
        request.file = file;
        request.info = &info;
    }
};
