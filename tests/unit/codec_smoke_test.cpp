/*
 * Checks three short rows against the exact bytes the row encoder should write, terminator
 * included.
 */
#include <gtest/gtest.h>
#include <vector>
#include "memory_kernel.h"
#include "sgi.h"

static std::vector<uint8_t> enc(std::vector<uint8_t> row) {
    // A one-byte row fills this exactly: count, value, terminator.
    std::vector<uint8_t> out(2 * row.size() + 1);
    int32_t n = rleEncodeRow(out.data(), row.data(), static_cast<int32_t>(row.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}
static std::vector<uint8_t> s(const char* t) { return std::vector<uint8_t>(t, t + strlen(t)); }

TEST(CodecSmoke, Basic) {
    memkernel::reset();
    EXPECT_EQ(enc(s("aa")), (std::vector<uint8_t>{2, 0x61, 0}));
    EXPECT_EQ(enc(s("abccd")), (std::vector<uint8_t>{0x85, 0x61, 0x62, 0x63, 0x63, 0x64, 0}));
    // Three equal bytes break the literal (03 63); the closing pair becomes a literal, 82 64 64.
    EXPECT_EQ(enc(s("abcccdd")), (std::vector<uint8_t>{0x82, 0x61, 0x62, 0x03, 0x63, 0x82, 0x64, 0x64, 0}));
}
