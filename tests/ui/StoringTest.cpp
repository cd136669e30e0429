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
    enum class Start
    {
        PresetDirect,
        PresetYes,
        PresetNo,
        SoundDirect,
        SoundYes,
        SoundNo
    };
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
            const bool preset =
                c.start == Start::PresetDirect || c.start == Start::PresetYes || c.start == Start::PresetNo;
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
        int index;  // the character expected to change
        int code;   // its new code (-1: the name is unchanged)
        int cursor; // charIndex afterwards
    };
    const Case cases[] = {
        {"Up steps the character", "ABCDEFGHIJKLMNOP", {{Key::Up, true}, {Key::Up, false}}, 0, 'B', 0},
        {"Down steps back", "ABCDEFGHIJKLMNOP", {{Key::Down, true}, {Key::Down, false}}, 0, '@', 0},
        {"Down and Up together give the middle",
         "ABCDEFGHIJKLMNOP",
         {{Key::Down, true}, {Key::Up, true}, {Key::Up, false}, {Key::Down, false}},
         0,
         'P',
         0},
        {"Left with Up held gives 127",
         "ABCDEFGHIJKLMNOP",
         {{Key::Up, true}, {Key::Left, true}, {Key::Left, false}, {Key::Up, false}},
         0,
         127,
         0},
        {"Left with Down held gives a space",
         "ABCDEFGHIJKLMNOP",
         {{Key::Down, true}, {Key::Left, true}, {Key::Left, false}, {Key::Down, false}},
         0,
         ' ',
         0},
        {"Up stops at 127",
         "\x7F"
         "BCDEFGHIJKLMNOP",
         {{Key::Up, true}, {Key::Up, false}},
         0,
         127,
         0},
        {"Down stops at a space", " BCDEFGHIJKLMNOP", {{Key::Down, true}, {Key::Down, false}}, 0, ' ', 0},
        {"Left at the first character stays", "ABCDEFGHIJKLMNOP", {{Key::Left, true}, {Key::Left, false}}, 0, -1, 0},
        {"Right then Up edits the second character",
         "ABCDEFGHIJKLMNOP",
         {{Key::Right, true}, {Key::Right, false}, {Key::Up, true}, {Key::Up, false}},
         1,
         'C',
         1},
        {"a missing character counts as 0 and is clamped",
         "AB",
         {{Key::Right, true},
          {Key::Right, false},
          {Key::Right, true},
          {Key::Right, false},
          {Key::Up, true},
          {Key::Up, false}},
         2,
         ' ',
         2},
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
    EXPECT_EQ(r.mem().internalSounds[3], stored); // nothing is stored while naming
}

// Browsing the preset locations plays each stored preset while the edits wait; Write stores the
// edits at the chosen location, with block A taking the playing bank and number from block B.
TEST(Storing, PresetLocationBrowsesAndStoresTheEditsThere)
{
    StoreRig r;
    selectPreset(*r.ui, 79);
    r.ui->enterMode(kPresetMode);
    TrackEntry& t1 = r.track(1);
    t1.blockB.bank = 1;
    t1.blockB.number = 7;
    t1.blockB.bankSelect = 3;
    t1.blockA.volume = 99;
    TrackBlock expectedA = t1.blockA;
    expectedA.bank = 1;
    expectedA.number = 7;
    expectedA.bankSelect = 3;

    startSave(*r.ui, false);
    r.step(196);
    r.tap(Key::Up); // "PRESET 79" becomes "QRESET 79"
    r.tap(Key::Write);
    ASSERT_TRUE(r.rowStarts(0, kWhere)) << r.row(0);
    EXPECT_EQ(r.row(0).substr(8, 4), "P79*");
    EXPECT_EQ(r.ui->display.leds[3], 2);

    r.tap(Key::Up);
    EXPECT_EQ(r.mem().currentPreset, 0);
    EXPECT_EQ(r.mem().presetModified, 0);
    EXPECT_EQ(r.row(0).substr(8, 4), "P00 ");
    EXPECT_EQ(r.row(1).substr(0, 8), "PRESET 0");
    EXPECT_EQ(r.track(1).blockB.number, 0); // preset 0 plays

    r.tap(Key::Write);
    const Preset& p = r.mem().presets[0];
    EXPECT_EQ(p.name, "QRESET 79       ");
    EXPECT_EQ(p.tracks[0], expectedA);
    EXPECT_EQ(r.track(1).blockA, expectedA);
    EXPECT_EQ(r.mem().presetModified, 0);
    EXPECT_EQ(r.ui->currentBaseMode, kPresetMode);
    EXPECT_TRUE(r.rowStarts(0, kStored));
    r.step(1500);
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_EQ(r.row(0).substr(0, 8), "PRESET00");
    EXPECT_EQ(r.mem().presets[79].name, "PRESET 79");
}

// Where the sound location screen starts for the track's sound, and what Write does there.
TEST(Storing, SoundLocationProposalsAndRefusals)
{
    struct Case
    {
        const char* what;
        int bank;
        int number;
        const char* bankCells;
        const char* numberCells;
        bool accepted;
    };
    const Case cases[] = {
        {"an internal sound keeps its place", 0, 12, "INT", "12", true},
        {"a factory sound proposes the internal sound of its number", 1, 5, "INT", "05", true},
        {"factory sound 85 proposes internal 85, which is refused", 1, 85, "XTR", "85", false},
        {"a further factory sound seen from bank 0 drops 80", 0, 85, "INT", "05", true},
        {"bank 2 keeps its group and is refused", 2, 5, "BK2", "05", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoreRig r;
        r.soundLocation(c.bank, c.number);
        ASSERT_TRUE(r.rowStarts(0, kWhere)) << r.row(0);
        EXPECT_EQ(r.bankCells(), c.bankCells);
        EXPECT_EQ(r.numberCells(), c.numberCells);
        EXPECT_EQ(r.row(1), soundName(r.mem().editBuffer));
        const auto before = r.mem().internalSounds;
        const SoundRecord buffer = r.mem().editBuffer;

        r.tap(Key::Write);
        if (c.accepted)
        {
            const int n = std::stoi(c.numberCells);
            EXPECT_EQ(r.mem().internalSounds[static_cast<std::size_t>(n)], buffer);
            EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
            EXPECT_TRUE(r.rowStarts(0, kStored));
            EXPECT_EQ(r.current().usesEditBuffer, 0);
            EXPECT_EQ(r.mem().editBufferModified, 0);
        }
        else
        {
            EXPECT_EQ(r.mem().internalSounds, before);
            EXPECT_TRUE(r.rowStarts(0, kRefused)) << r.row(0);
            r.step(1500);
            EXPECT_TRUE(r.rowStarts(0, kWhere)) << r.row(0); // another location can be chosen
            EXPECT_EQ(r.numberCells(), c.numberCells);
        }
    }
}

// Up from 99 turns to the factory bank's number 0 (refused); Page then gives internal sound 0.
TEST(Storing, SoundLocationWrapsIntoTheFactoryBankAndPageLeavesIt)
{
    StoreRig r;
    r.soundLocation(1, 85);
    for (int i = 0; i < 14; ++i)
        r.tap(Key::Up);
    EXPECT_EQ(r.numberCells(), "99");
    r.tap(Key::Up);
    EXPECT_EQ(r.bankCells(), "FAC");
    EXPECT_EQ(r.numberCells(), "00");
    EXPECT_EQ(r.row(1), soundName(r.mem().factorySounds[0])); // the stored sound is heard and shown
    EXPECT_EQ(r.current().blockB.bank, 1);
    EXPECT_EQ(r.current().blockB.number, 0);
    EXPECT_EQ(r.current().usesEditBuffer, 0);

    const SoundRecord buffer = r.mem().editBuffer;
    r.tap(Key::Write);
    EXPECT_TRUE(r.rowStarts(0, kRefused));
    r.step(1500);
    r.tap(Key::Page);
    EXPECT_EQ(r.bankCells(), "INT");
    EXPECT_EQ(r.numberCells(), "00");
    r.tap(Key::Write);
    EXPECT_EQ(r.mem().internalSounds[0], buffer);
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_EQ(r.current().blockA.number, 0);
    EXPECT_EQ(r.current().blockB.bank, 0);
}

// The tens digit of the sound location skips 8 and 9 (which only Up and Down reach).
TEST(Storing, SoundLocationTensDigit)
{
    struct Case
    {
        int bank;
        int from;
        Key key;
        const char* to;
    };
    const Case cases[] = {
        {0, 75, Key::Right, "25"}, {0, 5, Key::Left, "75"},  {1, 95, Key::Right, "05"}, {1, 85, Key::Right, "35"},
        {1, 95, Key::Left, "65"},  {0, 15, Key::Left, "05"}, {0, 3, Key::Right, "13"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + (c.key == Key::Right ? " right" : " left"));
        StoreRig r;
        r.soundLocation(c.bank, c.from);
        r.tap(c.key);
        EXPECT_EQ(r.numberCells(), c.to);
        EXPECT_EQ(r.current().blockB.number, std::stoi(c.to));
    }
}

// Edit switches between hearing the edit buffer and the stored sound at the location.
TEST(Storing, SoundLocationEditSwitchesBetweenEditBufferAndStoredSound)
{
    StoreRig r;
    r.soundLocation(0, 4);
    setNameChar(r.mem().editBuffer, 0, 'Z');
    r.tap(Key::Right); // browses to 14
    EXPECT_EQ(r.row(1), soundName(r.mem().internalSounds[14]));
    EXPECT_EQ(r.ui->display.leds[2], 1);
    EXPECT_EQ(r.current().usesEditBuffer, 0);

    r.tap(Key::Edit);
    EXPECT_EQ(r.row(1), soundName(r.mem().editBuffer));
    EXPECT_EQ(r.current().usesEditBuffer, 1);
    EXPECT_EQ(r.mem().editBufferModified, 1);
    EXPECT_EQ(r.ui->display.leds[2], 2);

    r.tap(Key::Edit);
    EXPECT_EQ(r.row(1), soundName(r.mem().internalSounds[14]));
    EXPECT_EQ(r.current().usesEditBuffer, 0);
    EXPECT_EQ(r.current().blockB.number, 14);

    // The Sound key, on its release, also goes back to the stored sound.
    r.tap(Key::Edit);
    r.press(Key::Sound);
    EXPECT_EQ(r.current().usesEditBuffer, 1);
    r.release(Key::Sound);
    EXPECT_EQ(r.current().usesEditBuffer, 0);
    EXPECT_EQ(r.row(1), soundName(r.mem().internalSounds[14]));
    EXPECT_TRUE(r.rowStarts(0, kWhere));
}

TEST(Storing, SaveAtStoresOnlyInternalLocations)
{
    struct Case
    {
        SoundGroup group;
        int number;
        bool accepted;
    };
    const Case cases[] = {
        {SoundGroup::Internal, 12, true},  {SoundGroup::Internal, 79, true}, {SoundGroup::Internal, 80, false},
        {SoundGroup::Internal, -1, false}, {SoundGroup::Factory, 12, false}, {static_cast<SoundGroup>(3), 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.number);
        StoreRig r;
        r.ui->enterMode(kEditTrackMode);
        r.current().usesEditBuffer = 1;
        r.current().blockA.bank = r.current().blockB.bank = 1;
        r.mem().editBufferModified = 1;
        setNameChar(r.mem().editBuffer, 0, 'Q');
        const auto before = r.mem().internalSounds;
        currentMode(*r.ui).refresh(*r.ui);
        const std::string below = r.row(0) + r.row(1);

        saveAt(*r.ui, c.group, c.number);
        if (c.accepted)
        {
            EXPECT_EQ(r.mem().internalSounds[static_cast<std::size_t>(c.number)], r.mem().editBuffer);
            for (const TrackBlock* b : {&r.current().blockA, &r.current().blockB})
            {
                EXPECT_EQ(b->bank, 0);
                EXPECT_EQ(b->number, c.number);
            }
            EXPECT_EQ(&trackSound(r.mem(), r.mem().currentTrack),
                      &r.mem().internalSounds[static_cast<std::size_t>(c.number)]);
            EXPECT_EQ(r.mem().editBufferModified, 0);
            EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
            EXPECT_TRUE(r.rowStarts(0, kStored));
        }
        else
        {
            EXPECT_EQ(r.mem().internalSounds, before);
            EXPECT_EQ(r.current().usesEditBuffer, 1);
            EXPECT_TRUE(r.rowStarts(0, kRefused));
            r.step(1500);
            EXPECT_EQ(r.row(0) + r.row(1), below);
        }
    }
}

// A mode key leaves the storing screens for its base mode; the preset edits stay in the compare
// copy and the name's cursor is put away.
TEST(Storing, ModeKeysLeaveTheStoringScreens)
{
    struct Case
    {
        const char* what;
        bool preset;
        bool location;
        Key key;
        int mode;
    };
    const Case cases[] = {
        {"preset name, Edit", true, false, Key::Edit, kEditSoundMode},
        {"preset name, System", true, false, Key::System, kSystemMode},
        {"preset location, Sound", true, true, Key::Sound, kSelectSoundMode},
        {"sound name, Track", false, false, Key::Track, kEditTrackMode},
        {"sound location, Preset", false, true, Key::Preset, kPresetMode},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoreRig r;
        if (c.preset)
        {
            r.ui->enterMode(kPresetMode);
            startSave(*r.ui, false);
            r.step(196);
            r.tap(Key::Up);
            if (c.location)
                r.tap(Key::Write);
        }
        else if (c.location)
            r.soundLocation(0, 4);
        else
        {
            r.playStored(0, 4);
            startSaveSound(*r.ui, false);
            r.step(271);
        }
        const std::string compareName = r.mem().comparePreset.name;
        r.tap(c.key);
        EXPECT_TRUE(r.ui->overlays.empty());
        EXPECT_EQ(r.ui->currentBaseMode, c.mode);
        EXPECT_EQ(r.ui->display.cursorVisible, 0);
        if (c.preset)
        {
            EXPECT_EQ(r.mem().presetModified, 1);
            EXPECT_EQ(r.mem().comparePreset.name, compareName);
        }
    }
}

// A loaded state may give the track any bank and number; the location screen stays in range.
TEST(Storing, SoundLocationFromAnOutOfRangeTrackStaysInRange)
{
    StoreRig r;
    r.soundLocation(200, 250);
    ASSERT_TRUE(r.rowStarts(0, kWhere));
    EXPECT_EQ(r.numberCells(), "19");
    EXPECT_EQ(r.bankCells(), "INT");
    r.tap(Key::Write);
    EXPECT_TRUE(r.rowStarts(0, kStored));
}

// The track keys act on release, and only once a stored preset is browsed; both together step
// nothing. The Preset key compares the edits with the stored preset.
TEST(Storing, PresetLocationTrackKeysAndCompare)
{
    StoreRig r;
    r.ui->enterMode(kPresetMode);
    startSave(*r.ui, false);
    r.step(196);
    r.tap(Key::Write); // untouched: straight to the location
    ASSERT_TRUE(r.rowStarts(0, kWhere));
    r.mem().currentTrack = 3;

    r.tap(Key::TrackUp);
    EXPECT_EQ(r.mem().currentTrack, 3); // nothing browsed yet

    r.tap(Key::Up);
    r.mem().currentTrack = 3;
    r.tap(Key::TrackUp);
    EXPECT_EQ(r.mem().currentTrack, 4);
    r.tap(Key::TrackDown);
    EXPECT_EQ(r.mem().currentTrack, 3);

    r.press(Key::TrackUp);
    r.press(Key::TrackDown);
    r.release(Key::TrackUp);
    r.release(Key::TrackDown);
    EXPECT_EQ(r.mem().currentTrack, 3);
    r.tap(Key::TrackDown);
    EXPECT_EQ(r.mem().currentTrack, 2); // the chord is over

    // Browsing left the edits in the compare copy: Preset brings them back and marks them shown.
    EXPECT_EQ(r.row(0).substr(8, 4), "P01 ");
    r.tap(Key::Preset);
    EXPECT_EQ(r.mem().presetModified, 1);
    EXPECT_EQ(r.row(0).substr(8, 4), "P01*");
    EXPECT_EQ(r.ui->display.leds[3], 2);
    r.tap(Key::Preset);
    EXPECT_EQ(r.mem().presetModified, 0);
    EXPECT_EQ(r.row(0).substr(8, 4), "P01 ");
    EXPECT_EQ(r.ui->display.leds[3], 1); // the last main mode is PresetMode
}

// A touched name whose edits were put away by comparing asks whether to store them; no keeps the
// compare copy's edits, and both answers go on to the location screen with the preset edited.
TEST(Storing, PresetNameAsksWhenTheEditsWereComparedAway)
{
    for (const bool yes : {true, false})
    {
        SCOPED_TRACE(yes ? "yes" : "no");
        StoreRig r;
        r.ui->enterMode(kPresetMode);
        startSave(*r.ui, false);
        r.step(196);
        r.tap(Key::Right);  // touched
        r.tap(Key::Preset); // compare: the stored version plays
        ASSERT_EQ(r.mem().presetModified, 0);
        r.tap(Key::Write);
        ASSERT_TRUE(r.rowStarts(0, "SAVE PRESET?")) << r.row(0);
        r.tap(yes ? Key::Up : Key::Down);
        EXPECT_TRUE(r.rowStarts(0, kWhere)) << r.row(0);
        EXPECT_EQ(r.mem().presetModified, 1);
        EXPECT_EQ(r.ui->overlays.size(), 1u);
    }
}

} // namespace
