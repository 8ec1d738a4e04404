// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Channel rows are spread into pixel rows on load (32 bytes of channel row at
// a time with AVX2, 16 with SSSE3), and taken out of converted rows on save
// (16 at a time), and the rest a sample at a time; two-byte samples are also
// turned between the file's byte order and the machine's. Each tier is a
// column of the table: every tier that this processor runs is checked, not
// only the one the entry points pick. Widths around multiples of eight,
// sixteen and thirty-two, every channel count, both sample sizes, both
// directions: every sample must land in its own place.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "memory_kernel.h"
#include "sgi.h"
#include "support/sample_calls.h"
#include "support/kernel_test.h"
#include "support/sgi_files.h"

namespace {

const uint32_t WIDTHS[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 100, 255};

struct TierCase {
    const char* name;
    SgiShuffleTier tier;
};

void PrintTo(const TierCase& c, std::ostream* os) { *os << c.name; }

const TierCase TIERS[] = {
    {"Scalar", SgiShuffleTier::Scalar},
    {"Ssse3", SgiShuffleTier::Ssse3},
    {"Avx2", SgiShuffleTier::Avx2},
};

class ChannelShuffles : public OverMemoryKernel<::testing::TestWithParam<TierCase>> {
protected:
    void SetUp() override {
        OverMemoryKernel::SetUp();
        if (GetParam().tier > sgiShuffleTierDetected()) {
            GTEST_SKIP() << "this processor does not run the " << GetParam().name << " shuffles";
        }
    }
};

TEST_P(ChannelShuffles, LoadDeliversEverySampleInItsPixel) {
    for (uint32_t channels : {1u, 3u, 4u}) {
        for (uint32_t width : WIDTHS) {
            SCOPED_TRACE(std::to_string(channels) + " channels, width " + std::to_string(width));
            memkernel::reset();
            const sgifiles::Planes planes = sgifiles::makePlanes(width, 3, channels, 1, width + channels);
            memkernel::setFile(u"in.sgi", sgifiles::uncompressedFile(planes));
            sgifiles::Load load(u"in.sgi", static_cast<int32_t>(8 * channels));
            ASSERT_EQ(load.runWithTier(GetParam().tier), FLT_OK);
            ASSERT_EQ(load.rows.size(), 3u);
            for (const sgifiles::SinkCall& call : load.rows) {
                EXPECT_EQ(call.row, sgifiles::expectedRow(planes, static_cast<uint32_t>(call.rowIndex)))
                    << "row " << call.rowIndex;
            }
        }
    }
}

TEST_P(ChannelShuffles, SaveStoresEveryChannelInItsPlane) {
    for (int32_t bits : {24, 32}) {
        for (uint32_t width : WIDTHS) {
            for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width) + ", format " +
                             std::to_string(format));
                memkernel::reset();
                sgifiles::Save save(u"out.sgi", static_cast<int32_t>(width), 3, bits, format,
                                    FLT_ORIENT_BOTTOM_UP, width);
                ASSERT_EQ(save.runWithTier(GetParam().tier), FLT_OK);
                sgifiles::Planes stored;
                ASSERT_TRUE(sgifiles::readFile(memkernel::fileBytes(u"out.sgi"), &stored));
                EXPECT_EQ(stored.samples, save.expectedPlanes().samples);
            }
        }
    }
}

TEST_P(ChannelShuffles, SampleLoadDeliversEverySampleInItsPixelAtEitherSize) {
    for (uint32_t bytesPerSample : {1u, 2u}) {
        for (uint32_t channels : {1u, 2u, 3u, 4u}) {
            for (uint32_t width : WIDTHS) {
                SCOPED_TRACE(std::to_string(channels) + " channels of " + std::to_string(bytesPerSample) +
                             " bytes, width " + std::to_string(width));
                memkernel::reset();
                const sgifiles::Planes planes =
                    sgifiles::makePlanes(width, 3, channels, bytesPerSample, width + 7 * channels);
                memkernel::setFile(u"in.sgi", sgifiles::uncompressedFile(planes));
                samplecalls::SampleLoad load(u"in.sgi");
                ASSERT_EQ(load.runWithTier(GetParam().tier), FLT_OK);
                ASSERT_EQ(load.rows.size(), 3u);
                for (const samplecalls::SinkCall& call : load.rows) {
                    EXPECT_EQ(call.row, samplecalls::nativeRow(planes, static_cast<uint32_t>(call.rowIndex)))
                        << "row " << call.rowIndex;
                }
            }
        }
    }
}

TEST_P(ChannelShuffles, SampleSaveStoresEveryChannelInItsPlaneAtEitherSize) {
    for (int32_t bytesPerSample : {1, 2}) {
        for (int32_t channels : {1, 2, 3, 4}) {
            for (uint32_t width : WIDTHS) {
                SCOPED_TRACE(std::to_string(channels) + " channels of " + std::to_string(bytesPerSample) +
                             " bytes, width " + std::to_string(width));
                memkernel::reset();
                samplecalls::SampleSave save(u"out.sgi", static_cast<int32_t>(width), 3, channels, bytesPerSample,
                                             FLT_FORMAT_SGI, FLT_ORIENT_BOTTOM_UP, width);
                ASSERT_EQ(save.runWithTier(GetParam().tier), FLT_OK);
                EXPECT_EQ(memkernel::fileBytes(u"out.sgi"), sgifiles::uncompressedFile(save.expectedPlanes()));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, ChannelShuffles, ::testing::ValuesIn(TIERS),
                         [](const ::testing::TestParamInfo<TierCase>& tierCase) { return tierCase.param.name; });

}  // namespace
