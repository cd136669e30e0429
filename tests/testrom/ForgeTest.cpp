/*
 * Overwrites four bytes of a buffer so that romCheckValue of the whole buffer equals a chosen
 * target, and checks that the other bytes keep their values. One form uses the last four bytes,
 * the other takes an offset.
 */
#include <gtest/gtest.h>

#include "common/RomCheck.h"
#include "testrom/Forge.h"
#include "vek/RomCheckValues.h"

TEST(Forge, ReachesAnyTargetAndTouchesOnlyTheLastFourBytes)
{
    for (std::uint32_t target : {0u, 0xFFFFFFFFu, 0x56454B30u, 0x12345678u, vek::expectedRomCheckValues[2]})
    {
        std::vector<std::uint8_t> data(0x10000);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 31 + 7);
        const auto before = data;
        vek::testrom::forgeCheckValue(data, target);
        EXPECT_EQ(vek::romCheckValue(data.data(), data.size()), target);
        EXPECT_TRUE(std::equal(data.begin(), data.end() - 4, before.begin()));
    }
    // With a buffer of exactly four bytes nothing is left unchanged, so the target must come from
    // the forged bytes alone.
    std::vector<std::uint8_t> four(4, 0xAB);
    vek::testrom::forgeCheckValue(four, 0xCAFEF00Du);
    EXPECT_EQ(vek::romCheckValue(four.data(), four.size()), 0xCAFEF00Du);
}

TEST(Forge, ReachesTheTargetThroughFourBytesAnywhere)
{
    std::vector<std::uint8_t> base(0x1000);
    for (std::size_t i = 0; i < base.size(); ++i)
        base[i] = static_cast<std::uint8_t>(i * 13 + 1);
    // The offsets cover both ends and the middle; base.size() - 5 leaves one byte after the forged
    // four, which still enters the check value.
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{0x7FE}, base.size() - 5, base.size() - 4})
        for (std::uint32_t target : {0u, 0xFFFFFFFFu, 0x56454B33u})
        {
            auto data = base;
            vek::testrom::forgeCheckValueAt(data, offset, target);
            EXPECT_EQ(vek::romCheckValue(data.data(), data.size()), target) << offset;
            for (std::size_t i = 0; i < data.size(); ++i)
                if (i < offset || i >= offset + 4)
                {
                    ASSERT_EQ(data[i], base[i]) << "byte " << i << " changed, forging at " << offset;
                }
        }
    std::vector<std::uint8_t> small(8);
    // Offset 5 would need bytes 5 to 8, but the last index is 7.
    EXPECT_THROW(vek::testrom::forgeCheckValueAt(small, 5, 0), std::invalid_argument);
}
