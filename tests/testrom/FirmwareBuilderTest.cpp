#include <gtest/gtest.h>

#include <stdexcept>

#include "testrom/FirmwareBuilder.h"

using vek::testrom::FirmwareBuilder;

TEST(FirmwareBuilder, LedgerRefusesUnintendedOverlapAndAcceptsDeclaredOnes)
{
    FirmwareBuilder b;
    b.putWord(0xC08000, 0x1234, "table A");
    b.putByte(0xC08002, 0x56, "table B"); // adjacent, no overlap
    EXPECT_THROW(b.putByte(0xC08001, 0, "table C"), std::logic_error);
    EXPECT_THROW(b.putLong(0xC07FFE, 0, "table D"), std::logic_error);
    b.allowOverlap(0xC08000, 2);
    EXPECT_NO_THROW(b.putByte(0xC08001, 0x99, "shared byte"));
    EXPECT_EQ(vek::wordAt(b.image(), 0xC08000), 0x1299);
    EXPECT_THROW(b.putByte(0xBFFFFF, 0, "below"), std::out_of_range);
    EXPECT_THROW(b.putWord(0xC1FFFF, 0, "past the end"), std::out_of_range);
}

TEST(FirmwareBuilder, SplitsIntoEvenAndOddHalves)
{
    FirmwareBuilder b;
    b.putLong(0xC00000, 0x01020304, "head");
    b.putWord(0xC1FFFE, 0xA1B2, "tail");
    const auto [even, odd] = b.splitHalves();
    ASSERT_EQ(even.size(), 0x10000u);
    ASSERT_EQ(odd.size(), 0x10000u);
    EXPECT_EQ(even[0], 1);
    EXPECT_EQ(odd[0], 2);
    EXPECT_EQ(even[1], 3);
    EXPECT_EQ(odd[1], 4);
    EXPECT_EQ(even[0xFFFF], 0xA1);
    EXPECT_EQ(odd[0xFFFF], 0xB2);
    EXPECT_EQ(vek::interleaveFirmware(even.data(), odd.data(), even.size()), b.image());
}
