#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testrom/HostileImages.h"
#include "testrom/UiData.h"
#include "tests/ui/PagedTestScreen.h"
#include "ui/Items.h"
#include "ui/PagedMode.h"

using namespace vek::ui;
using vek::ui::testing::PagedUi;

namespace {

// Sub-page offsets of the generic groups (four times the page number).
constexpr int kPage101 = 404, kPage102 = 408, kPage103 = 412, kPage104 = 416, kPage107 = 428, kPage108 = 432;
constexpr std::int32_t kLo = 0xC07800, kHi = 0xC07808, kAmount = 0xC07810, kAction = 0xC07820, kAll = 0xC07828,
                       kTable = 0xC07830, kSwitch = 0xC07838, kRedraw = 0xC07840, kKey = 0xC07948, kValue = 0xC07950;

struct Sub101 : ::testing::Test
{
    void SetUp() override
    {
        p.pages->store[0] = 60; // LO
        p.pages->store[1] = 72; // HI
        p.pages->store[2] = 7;  // AMT
        p.enter();
    }
    PagedUi p;
};

} // namespace

TEST(PagedMode, EntryShowsTheDefaultSubPageAndItemFromThePageTable)
{
    PagedUi p;
    p.enter();
    // Group page 100's default sub-page is index 1 (page 102); its default item is the hidden one,
    // so the first visible item (the label-only action) is selected: nothing blinks.
    EXPECT_EQ(p.ui->lastDrawnPage, kPage102);
    EXPECT_EQ(p.selectedDescriptor(), kAction);
    EXPECT_TRUE(p.blinking().empty());
    EXPECT_EQ(p.row(1).substr(0, 6), "ACTION");
    // pageMemory grew to cover page 100, each new entry with its page's default.
    ASSERT_EQ(p.ui->memory.pageMemory.size(), 101u);
    EXPECT_EQ(p.ui->memory.pageMemory[100], 1);
    EXPECT_EQ(p.ui->memory.pageMemory[16], 0);
    EXPECT_EQ(p.ui->memory.itemMemory.at(kPage102), 1);
}

TEST_F(Sub101, DrawsLabelsSeparatorsValuesAndBlinksOnlyTheSelectedValue)
{
    p.show(0, 2);
    EXPECT_EQ(p.row(0), "LO=C4   HI=C5   ");
    // The page text is drawn at cell 26; its last letters pile up on the last cell.
    EXPECT_EQ(p.row(1), "AMT=07    GENERC");
    EXPECT_EQ(p.blinking(), (std::vector<int>{20, 21}));
    EXPECT_EQ(p.ui->display.savedCursors[0], 20);

    // The same sub-page is drawn over its cells without a clear.
    p.ui->display.text[15] = '#';
    p.pages->draw(*p.ui);
    EXPECT_EQ(p.row(0)[15], '#');
    p.pages->refresh(*p.ui);
    EXPECT_EQ(p.row(0)[15], ' ');
}

TEST_F(Sub101, RememberedPositionsOutOfRangeAreCorrected)
{
    // A restored sub-page index beyond the list reads as 0 and is stored back as 0.
    p.ui->memory.pageMemory[100] = 200;
    EXPECT_EQ(p.pages->rememberedPage(*p.ui), 0);
    EXPECT_EQ(p.ui->memory.pageMemory[100], 0);
    // A restored item index beyond the items, or on a hidden item, gives the first visible item.
    p.ui->memory.itemMemory[kPage101] = 77;
    EXPECT_EQ(p.selectedDescriptor(), kLo);
    EXPECT_EQ(p.ui->memory.itemMemory.at(kPage101), 0);
    p.ui->memory.pageMemory[100] = 1;
    p.ui->memory.itemMemory[kPage102] = 0;
    EXPECT_EQ(p.selectedDescriptor(), kAction);
    // Without a stored index the page table's default holds: page 104 selects its second item.
    p.ui->memory.pageMemory[100] = 3;
    EXPECT_EQ(p.selectedDescriptor(), kValue);
}

TEST_F(Sub101, ParameterKeysWalkItemsAndSubPagesWithWrapAround)
{
    p.show(0, 0);
    struct Step
    {
        Key key;
        std::int32_t item;
        int subPage;
    };
    // Right: hidden items are skipped, nested items count in place, the last item wraps to the first.
    const Step right[] = {
        {Key::Right, kHi, kPage101},  {Key::Right, kAmount, kPage101}, {Key::Right, kAction, kPage102},
        {Key::Right, kAll, kPage102}, {Key::Right, kTable, kPage102},  {Key::Right, kSwitch, kPage103},
        {Key::Right, kKey, kPage104}, {Key::Right, kValue, kPage104},  {Key::Right, kLo, kPage101}};
    // Left: from the first item to the last of the previous sub-page; a key item whose next
    // descriptor is no key item is passed over (HI), the listed exception is not (KEY).
    const Step left[] = {{Key::Left, kValue, kPage104},  {Key::Left, kKey, kPage104}, {Key::Left, kSwitch, kPage103},
                         {Key::Left, kTable, kPage102},  {Key::Left, kAll, kPage102}, {Key::Left, kAction, kPage102},
                         {Key::Left, kAmount, kPage101}, {Key::Left, kLo, kPage101}};
    auto run = [&](const Step* begin, const Step* end) {
        for (const Step* s = begin; s != end; ++s)
        {
            p.tap(s->key);
            EXPECT_EQ(p.selectedDescriptor(), s->item) << std::hex << s->item;
            EXPECT_EQ(p.ui->lastDrawnPage, s->subPage) << std::hex << s->item;
        }
    };
    run(std::begin(right), std::end(right));
    run(std::begin(left), std::end(left));
}

TEST_F(Sub101, MovingOnTheSamePageOnlyMovesTheBlinkAndArmsAPlainRepeat)
{
    p.show(0, 0);
    p.ui->display.text[15] = '#';
    p.press(Key::Right);
    EXPECT_EQ(p.selectedDescriptor(), kHi);
    EXPECT_EQ(p.row(0)[15], '#'); // nothing was cleared or redrawn
    EXPECT_EQ(p.blinking(), (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(p.ui->repeatActive, 1);
    EXPECT_EQ(p.ui->repeatAccelerate, 0);
    p.release(Key::Right);
}

TEST(PagedMode, ItemsWithTheRedrawFlagRedrawThePageOnceOrTwice)
{
    // Traffic of one draw from a clear display and of one over the same sub-page, measured on a
    // second screen in the same state.
    struct Case
    {
        int fromIndex, fromItem;
        Key key;
        std::int32_t target;
        int draws; // 0: only the blink moves; 1: same page redrawn; 2: other page, drawn twice
    };
    const Case cases[] = {
        {1, 0, Key::Right, kRedraw, 2}, // PAN on 108 wraps to RDW on 107
        {0, 1, Key::Left, kRedraw, 1},  // FINE to RDW on the same page
        {0, 0, Key::Right, 0xC07166, 0},
    };
    for (const Case& c : cases)
    {
        PagedUi p;
        p.pages->groupIndex = 1;
        p.enter();
        p.show(c.fromIndex, c.fromItem);
        p.press(c.key); // the release would start a new count
        const std::int32_t traffic = p.ui->display.traffic;
        EXPECT_EQ(p.selectedDescriptor(), c.target);

        PagedUi q;
        q.pages->groupIndex = 1;
        q.enter();
        q.show(0, c.target == kRedraw ? 0 : 1);
        q.ui->display.traffic = 0;
        q.pages->refresh(*q.ui);
        const std::int32_t fresh = q.ui->display.traffic;
        q.ui->display.traffic = 0;
        q.pages->draw(*q.ui);
        const std::int32_t again = q.ui->display.traffic;
        if (c.draws == 2)
            EXPECT_EQ(traffic, fresh + again);
        else if (c.draws == 1)
            EXPECT_EQ(traffic, again);
        else
            EXPECT_LT(traffic, again);
        EXPECT_EQ(p.ui->display.text, q.ui->display.text);
        EXPECT_EQ(p.ui->display.blink, q.ui->display.blink);
    }
}

TEST(PagedMode, ValueKeysStepJumpAndShowTheItemsText)
{
    struct Case
    {
        const char* name;
        int subPage, item, location, stored;
        std::vector<std::pair<Key, bool>> keys; // (key, pressed)
        int expected;
        int beginEdits, endEdits;
        std::string cells; // the value's cells on the display
        int cell;
    };
    using K = Key;
    const Case cases[] = {
        {"step up", 0, 2, 2, 7, {{K::Up, true}, {K::Up, false}}, 8, 1, 1, "08", 20},
        {"step down", 0, 2, 2, 7, {{K::Down, true}, {K::Down, false}}, 6, 1, 1, "06", 20},
        // Unchanged values: asked to begin the edit, but nothing is written, ended or redrawn.
        {"up at max", 0, 2, 2, 99, {{K::Up, true}}, 99, 1, 0, "99", 20},
        {"down at min", 0, 2, 2, 0, {{K::Down, true}}, 0, 1, 0, "00", 20},
        {"down held, up: middle", 0, 2, 2, 7, {{K::Down, true}, {K::Up, true}}, 50, 2, 2, "50", 20},
        {"up held, right: maximum", 0, 2, 2, 7, {{K::Up, true}, {K::Right, true}}, 99, 2, 2, "99", 20},
        {"down held, left: minimum", 0, 2, 2, 7, {{K::Down, true}, {K::Left, true}}, 0, 2, 2, "00", 20},
        {"note up", 0, 0, 0, 60, {{K::Up, true}}, 61, 1, 1, "C4#", 3},
        {"note middle", 0, 0, 0, 60, {{K::Up, true}, {K::Down, true}}, 65, 2, 2, "F4 ", 3},
        // T[4] and T[5] show the same text, so the step passes over 5.
        {"table step skips equal texts", 1, 3, 4, 4, {{K::Up, true}}, 6, 1, 1, "04", 4},
        {"option up", 2, 0, 6, 0, {{K::Up, true}}, 1, 1, 1, "ON", 7},
        {"option down at min", 2, 0, 6, 0, {{K::Down, true}}, 0, 1, 0, "OF", 7},
        {"label-only item", 1, 1, 0, 3, {{K::Up, true}}, 3, 0, 0, "ACTION", 16},
    };
    for (const Case& c : cases)
    {
        PagedUi p;
        p.pages->store[static_cast<std::size_t>(c.location)] = static_cast<std::uint8_t>(c.stored);
        p.enter();
        p.show(c.subPage, c.item);
        for (const auto& [k, pressed] : c.keys)
            keyEvent(*p.ui, k, pressed);
        EXPECT_EQ(p.pages->store[static_cast<std::size_t>(c.location)], c.expected) << c.name;
        EXPECT_EQ(p.pages->beginEdits, c.beginEdits) << c.name;
        EXPECT_EQ(static_cast<int>(p.pages->endEdits.size()), c.endEdits) << c.name;
        if (c.endEdits == 0)
        {
            EXPECT_EQ(p.ui->display.traffic, 0) << c.name;
        }
        EXPECT_EQ(p.row(c.cell / 16).substr(static_cast<std::size_t>(c.cell % 16), c.cells.size()), c.cells) << c.name;
    }
}

TEST_F(Sub101, HeldValueKeyRepeatsWithAcceleration)
{
    p.show(0, 2);
    p.press(Key::Up);
    EXPECT_EQ(p.pages->store[2], 8);
    EXPECT_EQ(p.ui->repeatAccelerate, 1);
    // A value redraw is light work, so the first repeat comes after 400 + 4 ms.
    advance(*p.ui, 403);
    EXPECT_EQ(p.pages->store[2], 8);
    advance(*p.ui, 1);
    EXPECT_EQ(p.pages->store[2], 9);
    EXPECT_EQ(p.row(1).substr(4, 2), "09");
    advance(*p.ui, 326);
    EXPECT_EQ(p.pages->store[2], 10);
    p.release(Key::Up);
    advance(*p.ui, 1000);
    EXPECT_EQ(p.pages->store[2], 10);
}

TEST_F(Sub101, WhileAValueKeyIsHeldOnlyValueAndParameterKeysPass)
{
    p.show(0, 2);
    p.press(Key::Up);
    for (Key k : {Key::Page, Key::Write, Key::Track, Key::Edit, Key::System})
        EXPECT_TRUE(p.pages->blocksKey(*p.ui, k));
    for (Key k : {Key::Down, Key::Left, Key::Right, Key::Up})
        EXPECT_FALSE(p.pages->blocksKey(*p.ui, k));
    p.press(Key::Track); // swallowed: no mode change
    EXPECT_EQ(p.ui->currentBaseMode, kEditSoundMode);
    p.release(Key::Up);
    p.release(Key::Track);
    EXPECT_EQ(p.ui->currentBaseMode, kEditSoundMode);
    EXPECT_FALSE(p.pages->blocksKey(*p.ui, Key::Track));
}

TEST_F(Sub101, WriteHandsTheSelectedItemOver)
{
    p.show(0, 1);
    p.tap(Key::Write);
    EXPECT_EQ(p.pages->writes, (std::vector<std::int32_t>{kHi}));
}

TEST(PagedMode, PageKeyStepsSubPagesOrChoosesPageGroups)
{
    // Without page groups: a press steps the sub-page, the mode's own key too.
    {
        PagedUi p;
        p.enter();
        p.tap(Key::Page);
        EXPECT_EQ(p.ui->lastDrawnPage, kPage103);
        p.pages->reselect(*p.ui);
        EXPECT_EQ(p.ui->lastDrawnPage, kPage104);
        p.tap(Key::Page);
        EXPECT_EQ(p.ui->lastDrawnPage, kPage101);
    }
    // With page groups: the title while Page is held, Up chooses the next group, the release draws it.
    {
        PagedUi p;
        p.pages->groups = 2;
        p.enter();
        p.press(Key::Page);
        EXPECT_EQ(p.row(0), "GROUP  A        ");
        EXPECT_EQ(p.row(1), "<GROUP>         ");
        EXPECT_EQ(p.ui->lastDrawnPage, -1);
        p.tap(Key::Up);
        EXPECT_EQ(p.pages->groupIndex, 1);
        EXPECT_EQ(p.row(0), "GROUP  B        ");
        p.tap(Key::Up); // wraps
        EXPECT_EQ(p.pages->groupIndex, 0);
        p.tap(Key::Down);
        EXPECT_EQ(p.pages->groupIndex, 1);
        p.release(Key::Page);
        EXPECT_EQ(p.pages->pageHeld, 0);
        EXPECT_EQ(p.ui->lastDrawnPage, kPage107);
        EXPECT_EQ(p.row(0), "RDW=0           ");
        // Right with Page held steps the sub-page of the group.
        p.press(Key::Page);
        p.tap(Key::Right);
        EXPECT_EQ(p.ui->lastDrawnPage, kPage108);
        EXPECT_EQ(p.pages->pageHeld, 1);
        p.release(Key::Page);
        EXPECT_EQ(p.ui->lastDrawnPage, kPage108);
    }
}

TEST(PagedMode, ValueBlankingLetsAShortNumberOverwriteALongerText)
{
    struct Case
    {
        std::int32_t descriptor;
        int value;
        int blanked;
    };
    const Case cases[] = {{kFineTuneItem, 99, 0}, {kFineTuneItem, 5, 5}, {kHourItem, 14, 0},
                          {kHourItem, 3, 3},      {kPanItem, -128, 0},   {kPanItem, 5, 7},
                          {kZonePanItem, -64, 0}, {kZonePanItem, 0, 4},  {kAmount, 5, 0}};
    for (const Case& c : cases)
    {
        PagedUi p;
        p.enter();
        Ui& ui = *p.ui;
        const Item it = readItem(*ui.image, c.descriptor);
        p.pages->store[static_cast<std::size_t>(it.location)] = insertValue(it, 0, c.value);
        ui.display.text.fill('#');
        ui.display.blink.fill(1);
        ui.display.cursor = 20;
        p.pages->drawValue(ui, it, false);
        const std::string text = valueText(*ui.image, it, c.value);
        std::string expected = text;
        if (static_cast<int>(expected.size()) < c.blanked)
            expected.resize(static_cast<std::size_t>(c.blanked), ' ');
        expected.resize(12, '#');
        EXPECT_EQ(std::string(ui.display.text.begin() + 20, ui.display.text.end()), expected)
            << std::hex << c.descriptor;
        for (int k = 20 + static_cast<int>(text.size()); k < 20 + c.blanked; ++k)
            EXPECT_EQ(ui.display.blink[static_cast<std::size_t>(k)], 0) << k;
    }
}

TEST(PagedMode, SubPageListsWithoutPagesOrWithCyclesStayBounded)
{
    // 103's one entry is inline, so its list holds no page reference; 200 has no entries at all.
    for (int group : {103, 200, 400, -5})
    {
        PagedUi p;
        p.pages->fixedGroup = group;
        p.ui->display.text.fill('#');
        p.enter();
        EXPECT_EQ(p.row(0), std::string(16, ' ')) << group;
        EXPECT_FALSE(p.pages->currentItem(*p.ui)) << group;
        for (Key k : {Key::Right, Key::Left, Key::Up, Key::Down, Key::Page})
            p.tap(k);
        p.tap(Key::Write);
        EXPECT_EQ(p.pages->writes, (std::vector<std::int32_t>{-1})) << group;
        EXPECT_TRUE(p.ui->memory.itemMemory.empty()) << group;
        EXPECT_EQ(p.pages->beginEdits, 0);
    }
    // A sub-page that nests itself: its item counts once and the walk ends.
    PagedUi p;
    p.pages->fixedGroup = vek::testrom::canonical::cyclicGroupPage;
    p.enter();
    const auto items = p.pages->collectPageItems(*p.ui, 436);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(p.row(0), "CYC=0           ");
    p.tap(Key::Right);
    EXPECT_EQ(p.selectedDescriptor(), 0xC07848);
    p.tap(Key::Up);
    EXPECT_EQ(p.pages->store[10], 1);
}

TEST(PagedMode, SoundChangedSkipsTheSecondValueRedraw)
{
    PagedUi a, b;
    for (PagedUi* p : {&a, &b})
    {
        p->enter();
        p->show(0, 2);
        p->ui->display.traffic = 0;
    }
    a.pages->soundChanged(*a.ui);
    b.pages->draw(*b.ui);
    EXPECT_EQ(a.pages->skipValueRedraw, 0);
    // The blink-select of the final redraw costs 3 + 2 + 2 + 1 units.
    EXPECT_EQ(b.ui->display.traffic - a.ui->display.traffic, 8);
    EXPECT_EQ(a.ui->display.text, b.ui->display.text);
}

TEST(PagedMode, HostileImagesDriveThePagesWithoutFaults)
{
    const vek::FirmwareImage& canonical = vek::testrom::uiFirmware();
    const Key keys[] = {Key::Right, Key::Left, Key::Up, Key::Down, Key::Page, Key::Write};
    int withItems = 0;
    for (std::uint32_t seed = 0; seed < 40; ++seed)
    {
        const auto hostile = vek::testrom::seededHostileImage(canonical, seed);
        vek::testrom::TestRandom random(seed);
        PagedUi p(hostile.image);
        // Mostly the groups the canonical data fills (now strewn with random bytes), else any page.
        const int groups[] = {100, 106, 110, 16, static_cast<int>(random.below(kPageTableEntries))};
        p.pages->fixedGroup = groups[random.below(5)];
        p.pages->groups = static_cast<int>(random.below(3));
        p.enter();
        for (int n = 0; n < 60; ++n)
        {
            const Key k = keys[random.below(6)];
            keyEvent(*p.ui, k, true);
            if (random.chance(70))
                keyEvent(*p.ui, k, false);
            advance(*p.ui, static_cast<int>(random.below(30)));
            ASSERT_GE(p.ui->display.cursor, 0) << hostile.name;
            ASSERT_LT(p.ui->display.cursor, kLcdCells) << hostile.name;
        }
        withItems += p.pages->currentItem(*p.ui) ? 1 : 0;
        EXPECT_LE(p.ui->memory.pageMemory.size(), static_cast<std::size_t>(kPageTableEntries));
        for (const auto& [s, c] : p.ui->memory.itemMemory)
        {
            EXPECT_GE(s, 0) << hostile.name;
            EXPECT_LT(c, kMaxPageItems) << hostile.name;
        }
    }
    // The walk really reached items on a good part of the images.
    EXPECT_GT(withItems, 5);
}
