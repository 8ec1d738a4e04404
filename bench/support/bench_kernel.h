// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The benchmarks' in-memory kernel: the nine services reduced to what a host
// that keeps its files in memory does, and nothing more. A file is a byte
// vector, a read or a write one copy, a seek an assignment, an allocation the
// C heap's; there is no call log, no ledger of blocks and no fault plan (the
// unit tests' kernel has those), so that what the benchmarks measure is the
// filter's own work. It counts the bytes the filter holds allocated, for the
// filter's peak memory, with one addition and one subtraction a block. A
// truncating open keeps the file's bytes until the close, as the real
// kernel's does (kernel/written_extent.h), so that a save over the file of
// the last one writes into the memory it has.
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchkernel {

void setFile(const std::u16string& name, std::vector<uint8_t> bytes);
const std::vector<uint8_t>& fileBytes(const std::u16string& name);

// The most bytes the filter held allocated at once since resetPeak().
uint64_t peakBytes();
void resetPeak();

}  // namespace benchkernel
