// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// What every PNM row source says of its image: the header's sizes and
// samples, top row first.
#pragma once

#include <cstdint>

#include "host_save_conversions.h"
#include "pnm_format.h"

class PnmImageSource : public HostRowSource {
public:
    explicit PnmImageSource(const PnmHeader& header) : header_(header) {}
    int32_t width() const override { return header_.width; }
    int32_t height() const override { return header_.height; }
    int32_t channels() const override { return header_.depth; }
    int32_t bytesPerSample() const override { return static_cast<int32_t>(header_.bytesPerSample()); }
    bool bottomUp() const override { return false; }

protected:
    PnmHeader header_;
};
