#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/ui/PanelRig.h"
#include "ui/PresetSelection.h"
#include "ui/UiWiring.h"

using namespace vek::ui;
using vek::ui::test::PanelRig;

namespace {

// The canonical texts: the preset and sound name titles, the location title, the messages.
const std::string kPresetTitle = "PNAM";
const std::string kSoundTitle = "NAME";
const std::string kWhere = "WHERE";
const std::string kStored = "STORED";
const std::string kRefused = "REFUSED";

struct StoreRig : PanelRig
{
    StoreRig()
    {
        start();
        for (int n = 0; n < 80; ++n)
        {
            Preset& p = mem().presets[static_cast<std::size_t>(n)];
            p.name = "PRESET " + std::to_string(n);
            for (int k = 0; k < 8; ++k)
                p.tracks[static_cast<std::size_t>(k)].number = static_cast<std::uint8_t>(n);
        }
    }

    UiMemory& mem() { return ui->memory; }
    bool rowStarts(int r, const std::string& s) { return row(r).substr(0, s.size()) == s; }
    std::string name() { return mem().editPreset.name; }

    // The current track plays a stored sound; the edit buffer is not edited.
    void playStored(int bank, int number)
    {
        TrackEntry& e = current();
        e.blockA.bank = e.blockB.bank = static_cast<std::uint8_t>(bank);
        e.blockA.number = e.blockB.number = static_cast<std::uint8_t>(number);
        e.usesEditBuffer = 0;
        mem().editBufferModified = 0;
    }

    // Opens the sound location screen for the track's sound (directly, past the quick window).
    void soundLocation(int bank, int number)
    {
        playStored(bank, number);
        startSaveSound(*ui, false);
        step(271);
        tap(Key::Write);
    }

    // The location screen's bank name and number cells.
    std::string bankCells() { return row(0).substr(8, 3); }
    std::string numberCells() { return row(0).substr(14, 2); }
};

// Write within the quick-store window (inclusive, counted from the name screen's opening) stores
// at once; one millisecond later it leads to the location screen.
TEST(Storing, QuickStoreWindowEndsAfterItsLastMillisecond)
{
    enum class Start { PresetDirect, PresetYes, PresetNo, SoundDirect, SoundYes, SoundNo };
    struct Case
    {
        const char* what;
        Start start;
        int window;
    };
    const Case cases[] = {
        {"preset, directly", Start::PresetDirect, 195}, {"preset, answered yes", Start::PresetYes, 225},
        {"preset, answered no", Start::PresetNo, 235},  {"sound, directly", Start::SoundDirect, 270},
        {"sound, answered yes", Start::SoundYes, 300},  {"sound, answered no", Start::SoundNo, 350},
    };
    for (const Case& c : cases)
        for (const int extra : {0, 1})
        {
            SCOPED_TRACE(std::string(c.what) + (extra ? " +1 ms" : " at the window"));
            StoreRig r;
            const bool preset = c.start == Start::PresetDirect || c.start == Start::PresetYes || c.start == Start::PresetNo;
            if (preset)
            {
                r.ui->enterMode(kPresetMode);
                startSave(*r.ui, c.start != Start::PresetDirect);
            }
            else
            {
                r.playStored(0, 7);
                startSaveSound(*r.ui, c.start != Start::SoundDirect);
            }
            if (c.start == Start::PresetYes || c.start == Start::SoundYes)
                r.tap(Key::Up);
            if (c.start == Start::PresetNo || c.start == Start::SoundNo)
                r.tap(Key::Down);
            ASSERT_TRUE(r.rowStarts(0, preset ? kPresetTitle : kSoundTitle)) << r.row(0);

            // Inside the window every other key is dropped.
            r.tap(Key::Up);
            r.tap(Key::Edit);
            EXPECT_TRUE(r.rowStarts(0, preset ? kPresetTitle : kSoundTitle));

            r.step(c.window + extra);
            r.tap(Key::Write);
            if (extra == 0)
            {
                EXPECT_EQ(r.ui->currentBaseMode, preset ? kPresetMode : kSelectSoundMode);
                EXPECT_TRUE(r.rowStarts(0, kStored)) << r.row(0);
                EXPECT_EQ(r.ui->lcdView.cursor, -1);
            }
            else
            {
                EXPECT_TRUE(r.rowStarts(0, kWhere)) << r.row(0);
            }
        }
}

// The name editing keys on the preset name screen: chords, clamping, the cursor's wrap and stop,
// and the stored name made 16 characters long before the first change.
TEST(Storing, NameKeysEditThePresetName)
{
    struct Op
    {
        Key key;
        bool press;
    };
    struct Case
    {
        const char* what;
        const char* stored;
        std::vector<Op> ops;
        int index;            // the character expected to change
        int code;             // its new code (-1: the name is unchanged)
        int cursor;           // charIndex afterwards
    };
    const Case cases[] = {
        {"Up steps the character", "ABCDEFGHIJKLMNOP", {{Key::Up, true}, {Key::Up, false}}, 0, 'B', 0},
        {"Down steps back", "ABCDEFGHIJKLMNOP", {{Key::Down, true}, {Key::Down, false}}, 0, '@', 0},
        {"Down and Up together give the middle", "ABCDEFGHIJKLMNOP",
         {{Key::Down, true}, {Key::Up, true}, {Key::Up, false}, {Key::Down, false}}, 0, 'P', 0},
        {"Left with Up held gives 127", "ABCDEFGHIJKLMNOP",
         {{Key::Up, true}, {Key::Left, true}, {Key::Left, false}, {Key::Up, false}}, 0, 127, 0},
        {"Left with Down held gives a space", "ABCDEFGHIJKLMNOP",
         {{Key::Down, true}, {Key::Left, true}, {Key::Left, false}, {Key::Down, false}}, 0, ' ', 0},
        {"Up stops at 127", "\x7F" "BCDEFGHIJKLMNOP", {{Key::Up, true}, {Key::Up, false}}, 0, 127, 0},
        {"Down stops at a space", " BCDEFGHIJKLMNOP", {{Key::Down, true}, {Key::Down, false}}, 0, ' ', 0},
        {"Left at the first character stays", "ABCDEFGHIJKLMNOP", {{Key::Left, true}, {Key::Left, false}}, 0, -1, 0},
        {"Right then Up edits the second character", "ABCDEFGHIJKLMNOP",
         {{Key::Right, true}, {Key::Right, false}, {Key::Up, true}, {Key::Up, false}}, 1, 'C', 1},
        {"a missing character counts as 0 and is clamped", "AB",
         {{Key::Right, true}, {Key::Right, false}, {Key::Right, true}, {Key::Right, false}, {Key::Up, true},
          {Key::Up, false}},
         2, ' ', 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoreRig r;
        r.ui->enterMode(kPresetMode);
        r.mem().presets[0].name = c.stored;
        startSave(*r.ui, false);
        r.step(196);
        for (const Op& op : c.ops)
            keyEvent(*r.ui, op.key, op.press);

        std::string expected = c.stored;
        if (c.code >= 0)
        {
            expected.resize(16, ' ');
            expected[static_cast<std::size_t>(c.index)] = static_cast<char>(c.code);
        }
        EXPECT_EQ(r.name(), expected);
        refreshLcdView(*r.ui);
        EXPECT_EQ(r.ui->lcdView.cursor, 16 + c.cursor);
        EXPECT_TRUE(r.rowStarts(0, kPresetTitle));
    }
}

TEST(Storing, RightFromTheLastCharacterWrapsAndSoundNamesAreEditedInTheEditBuffer)
{
    StoreRig r;
    r.playStored(0, 3);
    startSaveSound(*r.ui, false);
    r.step(271);
    const std::string before = soundName(r.mem().editBuffer);
    const SoundRecord stored = r.mem().internalSounds[3];
    for (int i = 0; i < 15; ++i)
        r.tap(Key::Right);
    refreshLcdView(*r.ui);
    EXPECT_EQ(r.ui->lcdView.cursor, 31);
    r.tap(Key::Right);
    refreshLcdView(*r.ui);
    EXPECT_EQ(r.ui->lcdView.cursor, 16);

    r.press(Key::Down);
    r.press(Key::Up);
    r.release(Key::Up);
    r.release(Key::Down);
    std::string expected = before;
    expected[0] = 'P';
    EXPECT_EQ(soundName(r.mem().editBuffer), expected);
    EXPECT_EQ(r.row(1), expected);
    EXPECT_EQ(r.mem().internalSounds[3], stored);   // nothing is stored while naming
}

} // namespace
