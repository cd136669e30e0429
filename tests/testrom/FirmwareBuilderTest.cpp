/*
 * Lays bytes into a 0x20000-byte image based at 0xC00000 and checks that a byte already written is
 * refused to a second writer unless its range has been declared shared first. Words and longs go
 * in big-endian, and addresses outside the image throw. The results are read back from the whole
 * image, from its even and odd halves, or through isWritten.
 */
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
    // The long covers 0xC07FFE to 0xC08001, so only its last two bytes collide, and that is enough
    // to refuse it.
    EXPECT_THROW(b.putLong(0xC07FFE, 0, "table D"), std::logic_error);
    b.allowOverlap(0xC08000, 2);
    EXPECT_NO_THROW(b.putByte(0xC08001, 0x99, "shared byte"));
    // 0x99 replaces the low byte 0x34, while 0x12 survives because the refused long wrote nothing
    // over it.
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
    // Index 0xFFFF of the halves maps to image offsets 0x1FFFE and 0x1FFFF.
    EXPECT_EQ(even[0xFFFF], 0xA1);
    EXPECT_EQ(odd[0xFFFF], 0xB2);
    EXPECT_EQ(vek::interleaveFirmware(even.data(), odd.data(), even.size()), b.image());
}

TEST(FirmwareBuilder, StridedRecordsOverlapOnlyOnSharedBytes)
{
    struct Case
    {
        std::uint32_t offset;
        std::uint32_t stride;
        std::uint32_t count;
        bool overlaps; // with a stride-2 record of 4 bytes at offset 0x100 (0x100, 0x102, 0x104, 0x106)
    };
    const Case cases[] = {
        {0x101, 2, 4, false},                                             // the other half's bytes, interleaved
        {0x0FF, 2, 1, false}, {0x107, 1, 1, false}, {0x105, 1, 1, false}, // single odd bytes
        {0x106, 1, 1, true},  {0x105, 1, 2, true},  {0x104, 2, 3, true},  {0x0FC, 2, 3, true},
        {0x0FF, 1, 2, true},  {0x0FF, 2, 2, false}, {0x108, 2, 2, false},
    };
    for (const auto& c : cases)
    {
        FirmwareBuilder b;
        const std::uint8_t four[4] = {1, 2, 3, 4};
        b.putStridedAtOffset(0x100, 2, four, "record");
        const std::vector<std::uint8_t> data(c.count, 0xEE);
        if (c.overlaps)
        {
            EXPECT_THROW(b.putStridedAtOffset(c.offset, c.stride, data, "other"), std::logic_error)
                << std::hex << c.offset;
        }
        else
        {
            EXPECT_NO_THROW(b.putStridedAtOffset(c.offset, c.stride, data, "other")) << std::hex << c.offset;
        }
        // Offset 0x104 holds the record's third byte. A refused write must leave it alone too:
        // {0x104, 2, 3} would have put 0xEE there.
        EXPECT_EQ(b.image()[0x104], 3);
    }
    FirmwareBuilder b;
    const std::uint8_t four[4] = {1, 2, 3, 4};
    b.putStridedAtOffset(0x100, 2, four, "record");
    EXPECT_TRUE(b.isWritten(0xC00106, 1));
    EXPECT_FALSE(b.isWritten(0xC00103, 1));
    EXPECT_FALSE(b.isWritten(0xC00107, 1));
    // The range is 0xC00101 and 0xC00102; its second byte alone makes it count as written.
    EXPECT_TRUE(b.isWritten(0xC00101, 2));
    const std::uint8_t two[2] = {1, 2};
    // The second byte would land at 0x20000, one past the image.
    EXPECT_THROW(b.putStridedAtOffset(0x1FFFE, 2, two, "past the end"), std::out_of_range);
    EXPECT_THROW(b.putStridedAtOffset(0x100, 3, two, "stride 3"), std::invalid_argument);
}
