/*
 * Reads the canonical front-panel data back through the model's own readers, so that the encoders
 * that laid it and the readers must agree on the format. The path goes from a page number to the
 * offsets of its sub-pages, from there to page entries, and from an entry's address to an item
 * with its label and value texts. A page-table entry takes four bytes, so a sub-page offset is
 * four times its page number. The tests share one firmware image and only read it.
 */
#include <gtest/gtest.h>

#include "testrom/UiData.h"
#include "ui/Items.h"
#include "ui/UiMemory.h"

using namespace vek::ui;

// The canonical front-panel data read back through the model's readers.
TEST(CanonicalUiData, SystemPagesItemsAndTexts)
{
    const vek::FirmwareImage& img = vek::testrom::uiFirmware();

    // Page 16 has sub-pages 17 to 21: 17 * 4 = 68 up to 21 * 4 = 84.
    const auto groups = readPageItems(img, 16);
    ASSERT_EQ(groups, (std::vector<std::int32_t>{68, 72, 76, 80, 84}));
    // The fourth and fifth sub-pages hold only the label-only store items, presets then sounds.
    for (const auto& [group, address] : {std::pair{groups[3], vek::testrom::canonical::systemStoreItem},
                                         std::pair{groups[4], vek::testrom::canonical::systemSoundStoreItem}})
    {
        const auto store = readPageEntries(img, group);
        ASSERT_EQ(store.size(), 1u);
        EXPECT_EQ(store[0].address, static_cast<std::int32_t>(address));
        EXPECT_TRUE(readItem(img, store[0].address).labelOnly);
    }
    // The store screens' items: option lists with their labels.
    struct StoreItem
    {
        std::uint32_t address;
        const char* label;
        std::vector<const char*> options;
    };
    namespace c = vek::testrom::canonical;
    const StoreItem storeItems[] = {{c::storageItem, "STORAGE", {"CARD", "MIDI"}},
                                    {c::soundsOnCardItem, "SOUNDS", {"ONE ", "BANK", "ALL "}},
                                    {c::soundsOverMidiItem, "SOUNDS", {"SOUND", "BANK "}},
                                    {c::presetsOnCardItem, "PRESETS", {"ONE", "ALL"}},
                                    {c::presetsOverMidiItem, "PRESETS", {"SINGLE", "ALL   "}}};
    for (const auto& si : storeItems)
    {
        const Item it = readItem(img, static_cast<std::int32_t>(si.address));
        EXPECT_EQ(it.label, si.label);
        ASSERT_TRUE(it.isOptionList);
        // The maximum is the last option's index, so two options give 1.
        ASSERT_EQ(it.max, static_cast<std::int32_t>(si.options.size()) - 1);
        // Trailing spaces belong to the option text, so "ONE " and "ONE" are different results
        // here.
        for (std::size_t k = 0; k < si.options.size(); ++k)
            EXPECT_EQ(valueText(img, it, static_cast<std::int32_t>(k)), si.options[k]);
    }
    // Collects the entries of the first three sub-pages in display order; the loop below relies on
    // that order.
    std::vector<std::int32_t> descriptors;
    for (std::int32_t offset : {groups[0], groups[1], groups[2]})
        for (const PageEntry& e : readPageEntries(img, offset))
        {
            EXPECT_EQ(e.kind, PageEntry::itemDescriptor);
            descriptors.push_back(e.address);
        }
    ASSERT_EQ(descriptors.size(), 18u);
    for (int n = 0; n < 18; ++n)
    {
        EXPECT_EQ(descriptors[static_cast<std::size_t>(n)], static_cast<std::int32_t>(kSystemSettingItems + 8u * n));
        // A descriptor's first word is twice its location, so 0x0100 + 2n stands for location 128
        // + n. Item 6, for example, holds 0x010C for location 134.
        EXPECT_EQ(vek::wordAt(img, kSystemSettingItems + 8u * n), 0x0100 + 2 * n);
    }

    // Descriptors are eight bytes long, so this is the seventh one, at 0xC06E2A.
    const Item sysex = readItem(img, 0xC06DFA + 8 * 6);
    EXPECT_EQ(sysex.label, "SYSEX");
    EXPECT_TRUE(sysex.isOptionList);
    EXPECT_EQ(valueText(img, sysex, 0), "OFF");
    EXPECT_EQ(valueText(img, sysex, 1), std::string("ON"));
    const Item mode = readItem(img, 0xC06DFA + 8 * 1);
    EXPECT_EQ(mode.max, 4);
    // A first shift of 3 puts the start of the text off a byte boundary, so the option texts below
    // also test the bit unpacking.
    EXPECT_EQ(mode.options.firstShift, 3);
    EXPECT_EQ(valueText(img, mode, 4), "LAYER");
    EXPECT_EQ(valueText(img, mode, 2), "MULTI");
    const Item bend = readItem(img, kHourItem);
    EXPECT_EQ(bend.label, "BEND RANGE");
    EXPECT_EQ(valueText(img, bend, 14), "02H");
    EXPECT_EQ(valueText(img, readItem(img, 0xC06DFA), 0), "01"); // base channel, shown from 1
    EXPECT_EQ(valueText(img, readItem(img, 0xC06DFA + 8 * 11), -2), "-02");

    // The bytes 0x87 0x10 come back as they are stored; the reader leaves them in the string for
    // whoever draws it.
    EXPECT_EQ(readRomText(img, 0xC05948, 0), "\x87\x10<GROUP>");
    // The dictionary is a table of 16-bit words, each the low part of an address; adding 0xC00000
    // gives the full one. Word 2 is read 4 bytes into the table.
    const auto word = [&](int n) {
        return static_cast<std::int32_t>(0xC00000 + vek::wordAtOffset(img, kDictionaryOffset + 2u * n));
    };
    EXPECT_EQ(readRomText(img, word(2), 0), "TRACK SOUND"); // a word made of two words
    EXPECT_EQ(readRomText(img, word(200), 0), "");          // words nobody set are empty
    EXPECT_EQ(readRomText(img, 0xC05524, 0), "FIXTURE FIRMWARE");
    EXPECT_EQ(readRomText(img, kFineTuneMaxText, 0), "OFF");
    // Note names are three cells wide, so a natural ends in a space where a sharp has its sign.
    EXPECT_EQ(noteName(img, 60), "C4 ");
    EXPECT_EQ(noteName(img, 61), "C4#");
    // One below the lowest signed byte: the lookup must still give a text for it.
    EXPECT_EQ(tableValueText(img, -129), "-99");

    // Pages nobody set: no items, one empty text.
    EXPECT_TRUE(readPageItems(img, 200).empty());
    // 800 is page 200's own entry in the page table, 200 * 4, read here as if it were a sub-page.
    const auto unused = readPageEntries(img, 800);
    ASSERT_EQ(unused.size(), 1u);
    EXPECT_EQ(unused[0].kind, PageEntry::text);
    EXPECT_EQ(readRomText(img, unused[0].address, 0), "");
}

TEST(CanonicalUiData, GenericPagesOptionListsAndSpecialItems)
{
    const vek::FirmwareImage& img = vek::testrom::uiFirmware();
    namespace canonical = vek::testrom::canonical;

    // A page list pairs page numbers with an option list of titles; the same index selects a page
    // and its title.
    const PageList list = readPageList(img, canonical::genericPageList);
    EXPECT_EQ(list.pages, (std::vector<std::int32_t>{101, 102, 103, 104}));
    EXPECT_EQ(list.titles.firstShift, 5);
    EXPECT_EQ(list.titles.count, 4);
    // The third title fills all eight characters, while the first is shorter and comes back
    // without padding.
    EXPECT_EQ(optionText(img, list.titles, 2), "GEN THRE");
    EXPECT_EQ(optionText(img, list.titles, 0), "GEN ONE");

    EXPECT_EQ(readPageItems(img, 100), (std::vector<std::int32_t>{404, 408, 412, 416}));
    // Page 100's entry starts 400 bytes into the table, and its third byte holds the sub-page
    // index.
    EXPECT_EQ(vek::byteAtOffset(img, kPageTableOffset + 400 + 2), 1); // default sub-page
    const auto p101 = readPageEntries(img, 404);
    ASSERT_EQ(p101.size(), 4u);
    EXPECT_EQ(p101[0].kind, PageEntry::text);
    // A hex escape takes in all the hex digits that follow, so this literal works only because G
    // is not one. A title starting with A to F would need a split string.
    EXPECT_EQ(readRomText(img, p101[0].address, 0), "\x87\x1AGENERIC");
    // An item entry carries an address and -1 for the page offset; the nested page below has
    // address 0 and a real offset instead.
    EXPECT_EQ(p101[3], (PageEntry{PageEntry::itemDescriptor, 0xC07810, -1}));
    const auto p102 = readPageEntries(img, 408);
    ASSERT_EQ(p102.size(), 4u);
    // Offset 420 is page 105, 105 * 4.
    EXPECT_EQ(p102[3], (PageEntry{PageEntry::nestedPage, 0, 420}));
    EXPECT_TRUE(readItem(img, p102[0].address).hidden);
    EXPECT_TRUE(readItem(img, p102[1].address).labelOnly);
    const Item all = readItem(img, 0xC07828);
    // The low five bits are the label position, here 31, and the upper three are the flags for the
    // equals sign and its spaces. All are set at once to show that they do not disturb the fields
    // next to them.
    EXPECT_EQ(all.layout, 0xFF);
    EXPECT_TRUE(all.redrawPage);
    EXPECT_EQ(all.label, "ALL");
    // Page 103 holds its one entry inline.
    EXPECT_EQ(readPageEntries(img, 412), (std::vector<PageEntry>{{PageEntry::itemDescriptor, 0xC07838, -1}}));
    // -1 marks a page without sub-pages whose entries are its own. It differs from the empty list
    // of a page that nobody set.
    EXPECT_EQ(readPageItems(img, 103), (std::vector<std::int32_t>{-1}));

    // A bare item with only the option-list flag set; the loop gives it a new list each time, so
    // headers can be tested without a descriptor.
    Item it;
    it.isOptionList = true;
    const struct
    {
        std::uint32_t header;
        std::int32_t index;
        const char* expected;
    } options[] = {{canonical::zoneGroupsHeader, 7, "ZG07"},   {canonical::zoneGroupsHeader, 11, "ZG11"},
                   {canonical::pressureHeader, 1, "CHN"},      {canonical::waveNamesHeader, 127, "W127"},
                   {canonical::voiceStatesHeader, 2, "S"},     {canonical::bankNamesHeader, 4, "XTR"},
                   {canonical::voiceGroupsHeader, 10, "GR10"}, {canonical::envelopePresetsHeader, 3, "ENV3"}};
    // Several indices are the last of their list, such as 11 for zone groups and 10 for voice
    // groups, so a wrong option width would add up and show.
    for (const auto& o : options)
    {
        it.options = readOptionList(img, o.header);
        EXPECT_EQ(optionText(img, it, o.index), o.expected) << std::hex << o.header;
    }

    const Item fx = readItem(img, kEffectTypeItem);
    EXPECT_EQ(fx.max, 12);
    // The effect type shares its byte with the three voice enables in the top bits. 0xE5 is 111
    // 00101, so dropping the enables leaves 5.
    EXPECT_EQ(extractValue(fx, 0xE5), 5);
    EXPECT_EQ(valueText(img, fx, 5), "CHORUS");
    // These values have words of their own in place of a number, here and in the three items that
    // follow.
    EXPECT_EQ(valueText(img, readItem(img, kPanItem), -128), "VOICE");
    EXPECT_EQ(valueText(img, readItem(img, kZonePanItem), -64), "ZONE");
    EXPECT_EQ(valueText(img, readItem(img, kVelocityItem), -8), "<=016");
    EXPECT_EQ(valueText(img, readItem(img, kFineTuneItem), 99), "OFF");
    EXPECT_EQ(valueText(img, readItem(img, 0xC07052), 1), "FAC");
    EXPECT_EQ(valueText(img, readItem(img, 0xC0701A), 0), "MIDI");
}

TEST(CanonicalUiData, SoundEditorPagesWaveClassesAndGroupHolders)
{
    const vek::FirmwareImage& img = vek::testrom::uiFirmware();
    namespace canonical = vek::testrom::canonical;

    // Page 41 is left out because it is the alternative to page 40 for the waves of some classes;
    // the list names just the first of the pair. Page 51 is left out of the zone list below in the
    // same way.
    const PageList voices = readPageList(img, canonical::editSoundVoiceList);
    EXPECT_EQ(voices.pages, (std::vector<std::int32_t>{40, 42, 43, 44, 45, 46, 47}));
    EXPECT_EQ(optionText(img, voices.titles, 6), "ENV 3   ");
    const PageList zones = readPageList(img, canonical::editSoundZoneList);
    EXPECT_EQ(zones.pages, (std::vector<std::int32_t>{50, 52, 53}));
    EXPECT_EQ(zones.titles.firstShift, 3);
    EXPECT_EQ(optionText(img, zones.titles, 1), "ZPITCH");

    // Twelve bytes from 0x80D0, one per class, end right before the voice page words at 0x80DC.
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(vek::byteAtOffset(img, 0x80D0u + static_cast<std::uint32_t>(c)), canonical::editSoundFirstWave(c));
    // A page reference is kPageRefBase plus four times the page number, so a word 160 above the
    // base gives page 40.
    const auto page = [&](std::uint32_t address) { return (vek::wordAt(img, address) - kPageRefBase) / 4; };
    // Voice classes 0 to 10 take 22 bytes, which brings the next word to 0x80F2, where the zone
    // table begins.
    for (int c = 0; c < 11; ++c)
        EXPECT_EQ(page(0xC080DCu + 2u * static_cast<std::uint32_t>(c)),
                  static_cast<std::uint32_t>(canonical::voiceWavePage(c)));
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(page(0xC080F2u + 2u * static_cast<std::uint32_t>(k)),
                  static_cast<std::uint32_t>(canonical::zoneWavePage(k)));
    // Voice class 11 shares the zone table's first word.
    EXPECT_EQ(page(0xC080DCu + 22u), 50u);

    // The group holders overlap by one word; each still reads as its own option list.
    const Item voiceGroups = readItem(img, 0xC06EA6);
    // The holders start six bytes apart but are eight bytes long, so the last word of the first is
    // the first word of the second.
    const Item zoneGroups = readItem(img, 0xC06EAC);
    EXPECT_EQ(voiceGroups.max, 10);
    EXPECT_EQ(zoneGroups.max, 11);
    // The shared word is this item's label and the zone item's location at once. It must lead to
    // an empty text when read as a label, so changing the zone item's location can give this item
    // a stray label.
    EXPECT_EQ(voiceGroups.label, "");
    EXPECT_EQ(optionText(img, zoneGroups, 11), "ZG11");

    // The wave pages of a class pair have two sub-pages each, which differ only by the text "HI".
    EXPECT_EQ(readPageItems(img, 40), (std::vector<std::int32_t>{640, 668}));
    // Both wave pages have the same number of sub-pages, which lets the editor keep the one shown
    // when a wave moves to the other page.
    EXPECT_EQ(readPageItems(img, 41), (std::vector<std::int32_t>{644, 672}));
    EXPECT_EQ(readPageEntries(img, 644).size(), readPageEntries(img, 640).size() + 1);
    EXPECT_EQ(readPageEntries(img, 672).size(), readPageEntries(img, 668).size() + 1);
    const Item pan = readItem(img, kZonePanItem);
    EXPECT_EQ(pan.displayType, 3);
    // Position 24 is the ninth cell of the second row, as a row has 16 cells.
    EXPECT_EQ(pan.layout & 0x1F, 24);
    // The first and third envelope pages use the same sub-pages, so a change to their entries
    // shows on both.
    EXPECT_EQ(readPageItems(img, 44), readPageItems(img, 47));
}
