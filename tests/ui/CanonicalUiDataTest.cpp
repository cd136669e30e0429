#include <gtest/gtest.h>

#include "testrom/UiData.h"
#include "ui/Items.h"
#include "ui/UiMemory.h"

using namespace vek::ui;

// The canonical front-panel data read back through the model's readers.
TEST(CanonicalUiData, SystemPagesItemsAndTexts)
{
    const vek::FirmwareImage& img = vek::testrom::uiFirmware();

    const auto groups = readPageItems(img, 16);
    ASSERT_EQ(groups, (std::vector<std::int32_t>{68, 72, 76}));
    std::vector<std::int32_t> descriptors;
    for (std::int32_t offset : groups)
        for (const PageEntry& e : readPageEntries(img, offset))
        {
            EXPECT_EQ(e.kind, PageEntry::itemDescriptor);
            descriptors.push_back(e.address);
        }
    ASSERT_EQ(descriptors.size(), 18u);
    for (int n = 0; n < 18; ++n)
    {
        EXPECT_EQ(descriptors[static_cast<std::size_t>(n)], static_cast<std::int32_t>(kSystemSettingItems + 8u * n));
        EXPECT_EQ(vek::wordAt(img, kSystemSettingItems + 8u * n), 0x0100 + 2 * n);
    }

    const Item sysex = readItem(img, 0xC06DFA + 8 * 6);
    EXPECT_EQ(sysex.label, "SYSEX");
    EXPECT_TRUE(sysex.isOptionList);
    EXPECT_EQ(valueText(img, sysex, 0), "OFF");
    EXPECT_EQ(valueText(img, sysex, 1), std::string("ON"));
    const Item mode = readItem(img, 0xC06DFA + 8 * 1);
    EXPECT_EQ(mode.max, 4);
    EXPECT_EQ(mode.options.firstShift, 3);
    EXPECT_EQ(valueText(img, mode, 4), "LAYER");
    EXPECT_EQ(valueText(img, mode, 2), "MULTI");
    const Item bend = readItem(img, kHourItem);
    EXPECT_EQ(bend.label, "BEND RANGE");
    EXPECT_EQ(valueText(img, bend, 14), "02H");
    EXPECT_EQ(valueText(img, readItem(img, 0xC06DFA), 0), "01"); // base channel, shown from 1
    EXPECT_EQ(valueText(img, readItem(img, 0xC06DFA + 8 * 11), -2), "-02");

    EXPECT_EQ(readRomText(img, 0xC05948, 0), "\x87\x10<GROUP>");
    EXPECT_EQ(readRomText(img, 0xC05524, 0), "FIXTURE FIRMWARE");
    EXPECT_EQ(readRomText(img, kFineTuneMaxText, 0), "OFF");
    EXPECT_EQ(noteName(img, 60), "C4 ");
    EXPECT_EQ(noteName(img, 61), "C4#");
    EXPECT_EQ(tableValueText(img, -129), "-99");

    // Pages nobody set: no items, one empty text.
    EXPECT_TRUE(readPageItems(img, 200).empty());
    const auto unused = readPageEntries(img, 800);
    ASSERT_EQ(unused.size(), 1u);
    EXPECT_EQ(unused[0].kind, PageEntry::text);
    EXPECT_EQ(readRomText(img, unused[0].address, 0), "");
}
