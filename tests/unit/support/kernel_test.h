// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The fixture of every test over the in-memory kernel: a fresh kernel before
// each test, and after it the kernel left clean (every block released, no
// ledger error, no file left open) and reset for the next.
#pragma once

#include <gtest/gtest.h>

#include "memory_kernel.h"
#include "support/sgi_files.h"

template <typename Base = ::testing::Test>
class OverMemoryKernel : public Base {
protected:
    void SetUp() override { memkernel::reset(); }
    void TearDown() override {
        EXPECT_TRUE(sgifiles::kernelClean());
        memkernel::reset();
    }
};

using KernelTest = OverMemoryKernel<>;
