// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "png_input_source.h"

#include "input_stream.h"
#include "tool_error.h"

bool PngInputSource::read(uint8_t* data, size_t size) {
    try {
        if (in_.read(data, size)) return true;
        ended_ = true;
    } catch (const ToolError&) {
        ended_ = false;  // a read error, not the end
    }
    return false;
}
