#include <gtest/gtest.h>

#include <algorithm>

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
    EXPECT_EQ(b.image()[0x40F4],
              uiSoundRecord(canonical::moreFactorySoundName(0), canonical::moreFactorySoundByte203(0), 100)[0]);
}

TEST(UiData, StaysInsideTheFirstSixtyFourKilobytesAndTheTableSlots)
{
    FirmwareBuilder b;
    addUiData(b);
    for (const auto& r : b.ledger())
    {
        const bool high = r.offset >= 0x10000;
        // Above 64 KB only the tables at fixed addresses: envelopes, T, initial sounds, page table, effects.
        if (high)
        {
            EXPECT_TRUE(r.offset >= 0x1BBFA && r.offset + r.length <= 0x1D8E0 + 16 * 13) << r.what;
        }
        // No text, list or stream in the item or page-reference word classes.
        if (r.what.rfind("ui text", 0) == 0 || r.what.rfind("entry list", 0) == 0
            || r.what.rfind("option stream", 0) == 0)
        {
            EXPECT_FALSE(r.offset < 0x7C90 && r.offset + r.length > 0x6DFA) << r.what;
            EXPECT_FALSE(r.offset < 0xDE02 && r.offset + r.length > 0xD926) << r.what;
        }
    }
    EXPECT_TRUE(b.isWritten(0xC1BFA4, 4 * 311));
    EXPECT_FALSE(b.isWritten(0xC1C480, 16));
}

TEST(UiData, DefaultZoneSoundIsAZoneSoundWithItsNameBeforeTheTypeByte)
{
    FirmwareBuilder b;
    addUiData(b);
    const auto& img = b.image();
    EXPECT_LT(img[0x1BD5E], 0x20); // no voice enabled
    EXPECT_EQ(img[0x1BD5E] & 0x1F, 2);
    EXPECT_EQ(img[0x1BD9A + 5], 21);  // zone 1 low key
    EXPECT_EQ(img[0x1BD9A + 6], 108); // zone 1 high key
    EXPECT_GE(img[0x1BD42], 0x20);    // the initial sound is a voice sound
    const auto name = encodeSoundName(canonical::defaultZoneSoundName);
    EXPECT_TRUE(std::equal(name.begin(), name.end(), img.begin() + 0x1BD44));
    EXPECT_EQ(img[0x1BBFA + 10 * 3 + 9], 16 * 3 + 9);
}
