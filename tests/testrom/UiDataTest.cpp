#include <gtest/gtest.h>

#include "testrom/UiData.h"

using namespace vek::testrom;

TEST(UiData, FactorySoundsYieldToSoundsLaidBefore)
{
    FirmwareBuilder b;
    const std::vector<std::uint8_t> mark(408, 0x5A);
    b.putBytesAtOffset(0x134, mark, "sounds from another table");
    addUiData(b);
    EXPECT_EQ(b.image()[0x134], 0x5A);
    EXPECT_EQ(b.image()[0x134 + 407], 0x5A);
    // The further sounds are laid all the same: sound 80's first byte.
    EXPECT_EQ(b.image()[0x40F4], uiSoundRecord(canonical::moreFactorySoundName(0), canonical::moreFactorySoundByte203(0), 100)[0]);
}

TEST(UiData, StaysInsideTheFirstSixtyFourKilobytesAndTheTableSlots)
{
    FirmwareBuilder b;
    addUiData(b);
    for (const auto& r : b.ledger())
    {
        const bool high = r.offset >= 0x10000;
        // Above 64 KB only the tables at fixed addresses: T, initial sound, effects, page table.
        if (high)
        {
            EXPECT_TRUE(r.offset >= 0x1BCA4 && r.offset + r.length <= 0x1D8E0 + 16 * 13) << r.what;
        }
        // No text, list or stream in the item or page-reference word classes.
        if (r.what.rfind("ui text", 0) == 0 || r.what.rfind("entry list", 0) == 0 || r.what.rfind("option stream", 0) == 0)
        {
            EXPECT_FALSE(r.offset < 0x7C90 && r.offset + r.length > 0x6DFA) << r.what;
            EXPECT_FALSE(r.offset < 0xDE02 && r.offset + r.length > 0xD926) << r.what;
        }
    }
    EXPECT_TRUE(b.isWritten(0xC1BFA4, 4 * 311));
    EXPECT_FALSE(b.isWritten(0xC1C480, 16));
}
