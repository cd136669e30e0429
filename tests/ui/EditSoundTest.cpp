// The sound editor on the canonical front-panel data, driven through the panel keys: pages by
// sound kind and wave class, the first edit into the edit buffer, compare, the voice enables with
// solo, the switched-off-voice message, wave groups with the per-class pitch backup,
// transposition, all-voice edits and the zone key.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testrom/UiData.h"
#include "ui/Overlays.h"
#include "ui/Ui.h"
#include "ui/UiMemory.h"

namespace vek::ui {
namespace {

namespace cn = testrom::canonical;

constexpr int kVoice = 59;

struct EditRig
{
    EditRig() : ui(std::make_unique<Ui>(testrom::uiFirmware())) {}

    // Track t's stored sound (internal sound t - 1 after a reset).
    SoundRecord& stored(int track) { return ui->memory.internalSounds[static_cast<std::size_t>(track - 1)]; }
    const SoundRecord& playing() const { return trackSound(ui->memory, ui->memory.currentTrack); }
    std::uint8_t& es(int k) { return ui->memory.editSoundState[static_cast<std::size_t>(k)]; }

    void enter(int track)
    {
        ui->memory.currentTrack = track;
        ui->enterMode(kEditSoundMode);
    }
    void press(Key k) { keyEvent(*ui, k, true); }
    void release(Key k) { keyEvent(*ui, k, false); }
    void tap(Key k, int times = 1)
    {
        for (int i = 0; i < times; ++i)
        {
            press(k);
            release(k);
        }
    }
    // Page group i chosen with Page held.
    void pageGroup(int steps)
    {
        press(Key::Page);
        tap(Key::Up, steps);
        release(Key::Page);
    }
    void jump(Key held, Key k)
    {
        press(held);
        tap(k);
        release(held);
    }
    std::string row(int r) const
    {
        return std::string(ui->display.text.begin() + 16 * r, ui->display.text.begin() + 16 * r + 16);
    }
    std::string lcd() const { return row(0) + "|" + row(1); }
    int enables() const { return playing()[203] >> 5; }

    std::unique_ptr<Ui> ui;
};

// --- pages ---------------------------------------------------------------------------------------

TEST(EditSound, PagesFollowTheSoundKindTheWaveClassAndThePageGroup)
{
    struct Case
    {
        const char* what;
        int track;
        int wave0; // voice 0's wave (or zone 1's for a zone sound), -1 = as stored
        int group; // page group steps with Page held
        const char* row0;
        const char* row1;
    };
    const Case cases[] = {
        {"class 0 wave", 1, 1, 0, "V=1 +++         ", "GR00 W001       "},
        {"class 3 wave: second wave page", 1, 35, 0, "V=1 +++     HI  ", "GR03 W035       "},
        {"last voice group", 1, 109, 0, "V=1 +++     HI  ", "GR10 W109       "},
        {"one voice", 3, 12, 0, "V=1 +--         ", "GR01 W012       "},
        {"pitch page", 1, 1, 2, "OCT=+4 SEMI=+11 ", "FINE=07         "},
        {"first envelope", 1, 1, 3, "ATK=00  DEC=01  ", "                "},
        {"second envelope", 1, 1, 5, "ATK=10  DEC=11  ", "                "},
        {"third envelope", 1, 1, 6, "ATK=20  DEC=21  ", "                "},
        {"zone sound", 2, 40, 0, "KEY=A0          ", "ZG04 W040       "},
        {"a zone sound enters on its first page whatever the class", 2, 65, 0, "KEY=A0          ", "ZG06 W065       "},
        {"zone pitch page", 2, 40, 1, "OCT=+1 SEMI=+02 ", "LEV=077         "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditRig r;
        SoundRecord& s = r.stored(c.track);
        if (s[203] >= 0x20)
        {
            s[54] = static_cast<std::uint8_t>(c.wave0);
            s[55] = 59;
            s[58] = 7;
            for (int i = 0; i < 30; ++i)
                s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
        else
        {
            s[2] = static_cast<std::uint8_t>(c.wave0);
            s[3] = 14;
            s[4] = 77;
        }
        r.enter(c.track);
        if (c.group > 0)
            r.pageGroup(c.group);
        EXPECT_EQ(r.row(0), c.row0);
        EXPECT_EQ(r.row(1), c.row1);
        EXPECT_EQ(r.ui->display.leds[2], 1);
        EXPECT_EQ(r.ui->display.leds[0], 0);
    }
}

TEST(EditSound, PageHeldShowsTheKindsTitles)
{
    EditRig r;
    r.enter(1);
    r.press(Key::Page);
    EXPECT_EQ(r.row(0), "WAVE            ");
    r.tap(Key::Down);
    EXPECT_EQ(r.row(0), "ENV 3           ");
    r.release(Key::Page);

    EditRig z;
    z.enter(2);
    z.press(Key::Page);
    z.tap(Key::Up, 2);
    EXPECT_EQ(z.row(0), "ZTOOLS          ");
    z.release(Key::Page);
    EXPECT_EQ(z.row(0), "ZONE TOOLS      ");
}

// --- first edit and compare --------------------------------------------------------------------

TEST(EditSound, TheFirstChangeCopiesTheSoundIntoTheEditBufferWhichTheTrackThenPlays)
{
    EditRig r;
    r.stored(1)[0] = 26;
    const SoundRecord before = r.stored(1);
    r.enter(1);
    r.pageGroup(3); // ENV 1
    EXPECT_EQ(r.ui->memory.editBufferModified, 0);
    r.tap(Key::Up);

    EXPECT_EQ(r.ui->memory.tracks[1].usesEditBuffer, 1);
    EXPECT_EQ(r.ui->memory.editBufferModified, 1);
    EXPECT_EQ(r.ui->display.leds[2], 2);
    EXPECT_EQ(r.stored(1), before);
    SoundRecord expected = before;
    expected[0] = static_cast<std::uint8_t>(before[0] + 1);
    EXPECT_EQ(r.ui->memory.editBuffer, expected);
    EXPECT_EQ(r.row(0).substr(0, 6), "ATK=27");

    // Later changes edit the buffer in place; the stored sound stays as it was.
    r.tap(Key::Up);
    EXPECT_EQ(r.ui->memory.editBuffer[0], before[0] + 2);
    EXPECT_EQ(r.stored(1), before);
}

TEST(EditSound, EditPressedAgainComparesTheStoredAndTheEditedSound)
{
    EditRig r;
    SoundRecord& s = r.stored(1);
    s[0] = 30;
    s[203] = 0xE0 | 4;
    s[193] = 11;
    r.enter(1);
    r.pageGroup(3);
    r.tap(Key::Up);
    // The edited sound gets another effect, so that the current effect shows which one plays.
    r.ui->memory.editBuffer[203] = 0xE0 | 7;
    r.ui->memory.editBuffer[193] = 99;
    const SoundRecord edited = r.ui->memory.editBuffer;
    ASSERT_EQ(r.row(0).substr(0, 6), "ATK=31");

    r.tap(Key::Edit);
    EXPECT_EQ(r.ui->memory.tracks[1].usesEditBuffer, 0);
    EXPECT_EQ(r.ui->memory.editBufferModified, 0);
    EXPECT_EQ(r.ui->display.leds[2], 1);
    EXPECT_EQ(r.ui->memory.effectType, 4);
    EXPECT_EQ(r.ui->memory.effectParams[0], 11);
    EXPECT_EQ(r.row(0).substr(0, 6), "ATK=30");

    r.tap(Key::Edit);
    EXPECT_EQ(r.ui->memory.tracks[1].usesEditBuffer, 1);
    EXPECT_EQ(r.ui->memory.editBufferModified, 1);
    EXPECT_EQ(r.ui->display.leds[2], 2);
    EXPECT_EQ(r.ui->memory.effectType, 7);
    EXPECT_EQ(r.ui->memory.effectParams[0], 99);
    EXPECT_EQ(r.row(0).substr(0, 6), "ATK=31");
    EXPECT_EQ(r.ui->memory.editBuffer, edited);
}

// The edit buffer holds one sound. Once track 1's edits are in it, a track reached without a
// track change of the sound screens (PresetMode's track keys keep the edits) edits its own sound:
// track 1 keeps playing its edits.
TEST(EditSound, EditingASecondTracksSoundLeavesTheFirstTracksEditsAlone)
{
    EditRig r;
    r.stored(1)[0] = 26;
    r.stored(3)[0] = 40;
    const SoundRecord first = r.stored(1);
    const SoundRecord third = r.stored(3);
    r.enter(1);
    r.pageGroup(3); // ENV 1: voice 0's attack, sound byte 0
    r.tap(Key::Up);
    ASSERT_EQ(r.ui->memory.editBuffer[0], 27);

    r.tap(Key::Preset);
    r.tap(Key::TrackUp, 2);
    ASSERT_EQ(r.ui->memory.currentTrack, 3);
    r.tap(Key::Edit);
    ASSERT_EQ(r.row(0).substr(0, 6), "ATK=40");
    r.tap(Key::Up);
    EXPECT_EQ(r.row(0).substr(0, 6), "ATK=41");

    SoundRecord firstEdited = first;
    firstEdited[0] = 27;
    SoundRecord thirdEdited = third;
    thirdEdited[0] = 41;
    const UiMemory& m = r.ui->memory;
    EXPECT_EQ(m.tracks[1].usesEditBuffer, 1);
    EXPECT_EQ(trackSound(m, 1), firstEdited) << "track 1 still plays its own edits";
    EXPECT_EQ(r.stored(1), first);
    EXPECT_EQ(m.tracks[3].usesEditBuffer, 0);
    EXPECT_EQ(trackSound(m, 3), thirdEdited) << "track 3 plays its sound with its edit";
    EXPECT_EQ(m.editBufferModified, 1);
}

// The same, with track 3 on a factory sound: that sound is firmware, so the edit changes nothing,
// neither the factory sound (which other tracks and a reset of the internal bank copy) nor track
// 1's edits.
TEST(EditSound, WhileTheEditBufferHoldsAnotherTracksEditsAFactorySoundStaysAsItIs)
{
    struct Case
    {
        int bank, number;
    };
    for (const Case c : {Case{1, 5}, Case{0, 85}, Case{1, 93}})
    {
        SCOPED_TRACE(testing::Message() << "bank " << c.bank << " number " << c.number);
        EditRig r;
        UiMemory& m = r.ui->memory;
        m.tracks[3].blockB.bank = static_cast<std::uint8_t>(c.bank);
        m.tracks[3].blockB.number = static_cast<std::uint8_t>(c.number);
        // A voice sound there, so that the same page edits its attack.
        SoundRecord& rom = c.number >= 80 ? m.moreFactorySounds[static_cast<std::size_t>(c.number - 80)]
                                          : m.factorySounds[static_cast<std::size_t>(c.number)];
        rom = r.stored(3);
        rom[0] = 40;
        const auto factory = m.factorySounds;
        const auto moreFactory = m.moreFactorySounds;
        r.stored(1)[0] = 26;
        r.enter(1);
        r.pageGroup(3); // ENV 1: voice 0's attack, sound byte 0
        r.tap(Key::Up);
        const SoundRecord firstEdited = m.editBuffer;

        r.tap(Key::Preset);
        r.tap(Key::TrackUp, 2);
        ASSERT_EQ(m.currentTrack, 3);
        r.tap(Key::Edit);
        ASSERT_EQ(r.row(0).substr(0, 6), "ATK=40");
        r.tap(Key::Up);
        EXPECT_EQ(r.row(0).substr(0, 6), "ATK=40");
        EXPECT_TRUE(m.factorySounds == factory);
        EXPECT_TRUE(m.moreFactorySounds == moreFactory);
        EXPECT_EQ(trackSound(m, 1), firstEdited) << "track 1 still plays its own edits";
        EXPECT_EQ(m.tracks[3].usesEditBuffer, 0);
    }
}

TEST(EditSound, CompareBeforeAnyEditSwitchesToWhatTheEditBufferHolds)
{
    EditRig r;
    r.enter(2); // a zone sound; the edit buffer holds the initial voice sound
    ASSERT_EQ(r.row(0).substr(0, 3), "KEY");
    r.tap(Key::Edit);
    EXPECT_EQ(r.ui->memory.tracks[2].usesEditBuffer, 1);
    EXPECT_EQ(r.ui->memory.editBufferModified, 1);
    EXPECT_EQ(r.ui->display.leds[2], 2);
    EXPECT_EQ(r.playing(), initSound(testrom::uiFirmware()));
    EXPECT_EQ(r.ui->memory.effectType, cn::initSoundByte203 & 0x1F);
    // The page list follows the kind: the voice sound's wave page.
    EXPECT_EQ(r.row(0).substr(0, 3), "V=1");
}

TEST(EditSound, CompareStartsOnTheWavePageOfTheOtherSound)
{
    EditRig r;
    r.stored(1)[54] = 5; // class 0: page 40
    r.enter(1);
    r.tap(Key::Right, 3); // the wave
    r.press(Key::Up);
    r.release(Key::Up);               // wave 6, edit buffer current
    r.ui->memory.editBuffer[54] = 45; // edited sound in class 4: page 41
    r.tap(Key::Edit);
    EXPECT_EQ(r.row(1).substr(0, 9), "GR00 W005");
    EXPECT_EQ(r.row(0).substr(12, 2), "  ");
    r.tap(Key::Edit);
    EXPECT_EQ(r.row(1).substr(0, 9), "GR04 W045");
    EXPECT_EQ(r.row(0).substr(12, 2), "HI");
}

TEST(EditSound, TrackKeysDoNothingHere)
{
    EditRig r;
    r.enter(3);
    const std::string shown = r.lcd();
    r.tap(Key::TrackUp);
    r.tap(Key::TrackDown);
    EXPECT_EQ(r.ui->memory.currentTrack, 3);
    EXPECT_EQ(r.lcd(), shown);
}

// --- voice enables ------------------------------------------------------------------------------

TEST(EditSound, VoiceEnablesSwitchVoicesOffOnAndSolo)
{
    struct Step
    {
        int voice; // voice selector 0..2
        Key key;
        int enables;       // afterwards
        const char* shown; // the three state characters at cells 4..6
    };
    struct Case
    {
        const char* what;
        std::uint8_t byte203;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"solo of the second voice, then back", 0x60, {{1, Key::Up, 0b010, "-S-"}, {1, Key::Down, 0b011, "++-"}}},
        {"the only voice cannot be switched off", 0x20, {{0, Key::Down, 0b001, "+--"}}},
        {"a voice switched on and off", 0x60, {{2, Key::Up, 0b111, "+++"}, {0, Key::Down, 0b110, "-++"}}},
        {"switching on another voice during a solo restores the voices",
         0xE0,
         {{0, Key::Up, 0b001, "S--"}, {2, Key::Up, 0b111, "+++"}}},
        {"the soloed voice cannot be switched off", 0x60, {{0, Key::Up, 0b001, "S--"}, {0, Key::Down, 0b011, "++-"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditRig r;
        r.stored(1)[203] = c.byte203;
        r.enter(1);
        for (const Step& s : c.steps)
        {
            r.es(3) = static_cast<std::uint8_t>(s.voice);
            r.ui->memory.itemMemory[4 * 160] = 1; // the voice enables
            r.ui->baseModes[kEditSoundMode]->refresh(*r.ui);
            r.tap(s.key);
            EXPECT_EQ(r.enables(), s.enables);
            EXPECT_EQ(r.row(0).substr(4, 3), s.shown);
        }
        // The edit buffer is current from the first press on, even when it was refused.
        EXPECT_EQ(r.ui->memory.tracks[1].usesEditBuffer, 1);
        EXPECT_EQ(r.stored(1)[203], c.byte203);
    }
}

TEST(EditSound, OnlyTheSelectedVoicesStateBlinks)
{
    EditRig r;
    r.enter(4);        // voices 1 and 2
    r.tap(Key::Up);    // selector: voice 2
    r.tap(Key::Right); // voice enables
    std::vector<int> blinking;
    for (int i = 0; i < 32; ++i)
        if (r.ui->display.blink[static_cast<std::size_t>(i)])
            blinking.push_back(i);
    EXPECT_EQ(blinking, std::vector<int>{5});
    EXPECT_EQ(r.row(0).substr(0, 7), "V=2 ++-");
}

// A redraw of the screen (here: after a message over it closed) with the voice selector selected
// draws the voice row only up to voice 1 and shows voice 1's state again at cell 16, where it is
// the only blinking cell: the selector is not blinked a second time. Any other selected item gets
// the whole row. The second sub-page of the wave page leaves cell 16 free.
TEST(EditSound, ARedrawWithTheVoiceSelectorShowsVoiceOneAgainAtCellSixteen)
{
    struct Case
    {
        const char* what;
        int rights; // from the selector on the second sub-page
        const char* row0;
        const char* row1;
        std::vector<int> blinking;
    };
    const Case cases[] = {
        {"selector selected", 0, "V=2 +           ", "+       PAN=-01 ", {16}},
        {"pan selected", 2, "V=2 +-+         ", "        PAN=-01 ", {28, 29, 30}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditRig r;
        r.stored(1)[203] = 0xA1; // voices 1 and 3
        r.stored(1)[30] = 0xFF;  // voice 1's pan: -1
        r.enter(1);
        r.tap(Key::Up);       // selector: voice 2, which shows voice 1's pan
        r.tap(Key::Right, 4); // past the wave: the second sub-page
        ASSERT_EQ(r.row(0), "V=2 +-+         ");
        r.tap(Key::Right, c.rights);

        showMessage(*r.ui, 0xC0569B);
        advance(*r.ui, 1500);
        ASSERT_TRUE(r.ui->overlays.empty());
        EXPECT_EQ(r.row(0), c.row0);
        EXPECT_EQ(r.row(1), c.row1);
        std::vector<int> blinking;
        for (int i = 0; i < 32; ++i)
            if (r.ui->display.blink[static_cast<std::size_t>(i)])
                blinking.push_back(i);
        EXPECT_EQ(blinking, c.blinking);

        // Only that one draw: the next one shows the whole row.
        r.tap(Key::Page);
        EXPECT_EQ(r.row(0), "V=2 +-+         ");
        EXPECT_EQ(r.row(1), "        PAN=-01 ");
    }
}

// Entering on a sound whose wave belongs to the other wave page keeps the sub-page shown last
// when the other page has it too.
TEST(EditSound, TheOtherWavePageKeepsTheSubPageShown)
{
    struct Case
    {
        const char* what;
        int rights; // on track 1's wave page
        const char* row0;
        const char* row1;
    };
    const Case cases[] = {
        {"first sub-page", 0, "V=1 +--     HI  ", "GR04 W045       "},
        {"second sub-page", 4, "V=1 +--     HI  ", "        PAN=+00 "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditRig r;
        r.stored(1)[54] = 5;  // class 0: page 40
        r.stored(3)[54] = 45; // class 4: page 41
        r.stored(3)[30] = 0;
        r.enter(1);
        r.tap(Key::Right, c.rights);
        ASSERT_EQ(r.row(0).substr(12, 2), "  ");
        r.tap(Key::Track);
        r.tap(Key::TrackUp, 2);
        r.tap(Key::Edit);
        ASSERT_EQ(r.ui->memory.currentTrack, 3);
        EXPECT_EQ(r.row(0), c.row0);
        EXPECT_EQ(r.row(1), c.row1);
    }
}

// The voice pan shows a table value with its sign: -1 and 0 both read 00 in the table, but "-00"
// and "+00" differ, so a step across zero reaches 0, for one voice and for all of them.
TEST(EditSound, ThePanStepsAcrossZeroOntoZero)
{
    struct Case
    {
        const char* what;
        int voice; // selector: 0..2, 3 = all
        Key key;
        std::array<int, 3> before, after;
        const char* shown;
    };
    const Case cases[] = {
        {"up from -1", 0, Key::Up, {-1, 0, 0}, {0, 0, 0}, "+00"},
        {"down from 0", 0, Key::Down, {0, 0, 0}, {-1, 0, 0}, "-00"},
        {"down from 1: 0 shows +00 too", 0, Key::Down, {1, 0, 0}, {-1, 0, 0}, "-00"},
        {"all voices up", 3, Key::Up, {-1, -2, 1}, {0, -1, 2}, "+00"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditRig r;
        SoundRecord& s = r.stored(1); // three voices
        for (int v = 0; v < 3; ++v)
            s[static_cast<std::size_t>(kVoice * v + 30)] =
                static_cast<std::uint8_t>(c.before[static_cast<std::size_t>(v)]);
        r.es(3) = static_cast<std::uint8_t>(c.voice);
        r.enter(1);
        r.tap(Key::Right, c.voice == 3 ? 3 : 4); // the second sub-page's selector
        r.tap(Key::Right, c.voice == 3 ? 1 : 2); // its pan
        r.tap(c.key);
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(static_cast<std::int8_t>(r.playing()[static_cast<std::size_t>(kVoice * v + 30)]),
                      c.after[static_cast<std::size_t>(v)])
                << "voice " << v + 1;
        EXPECT_EQ(r.row(1).substr(12, 3), c.shown);
    }
}

// --- switched-off voice -------------------------------------------------------------------------

TEST(EditSound, EditingASwitchedOffVoiceShowsTheMessageAndThenTheFirstPage)
{
    EditRig r;
    const SoundRecord before = r.stored(3); // voice 1 only
    r.enter(3);
    r.tap(Key::Up, 2); // selector: voice 3
    r.pageGroup(3);    // ENV 1
    ASSERT_EQ(r.row(0).substr(0, 3), "ATK");
    r.tap(Key::Up);
    EXPECT_EQ(r.row(0), "VOICE IS OFF    ");
    EXPECT_EQ(r.ui->memory.editBufferModified, 0);
    EXPECT_EQ(r.stored(3), before);

    advance(*r.ui, 1500);
    EXPECT_EQ(r.es(0), 0);
    // The selector is selected there, so the refresh draws the enables' row only up to voice 1.
    EXPECT_EQ(r.row(0).substr(0, 5), "V=3 +");
    EXPECT_EQ(r.row(1).substr(0, 9), "GR02 W024"); // voice 3's wave
    EXPECT_EQ(r.ui->memory.tracks[3].usesEditBuffer, 0);
}

// --- waves --------------------------------------------------------------------------------------

TEST(EditSound, WaveGroupStepsToTheFirstWaveOfTheClassAndKeepsPitchBytesPerClass)
{
    EditRig r;
    SoundRecord& s = r.stored(1);
    s[54] = 21; // class 2: page 40
    s[55] = 0x11;
    s[56] = 0x22;
    s[57] = 0x33;
    r.enter(1);
    r.tap(Key::Right, 2); // wave group
    r.tap(Key::Up);
    const SoundRecord& e = r.ui->memory.editBuffer;
    EXPECT_EQ(e[54], 30);
    EXPECT_EQ(e[55], 0);
    EXPECT_EQ(e[56], 0);
    EXPECT_EQ(e[57], 0);
    EXPECT_EQ(std::vector<int>(r.ui->memory.editSoundState.begin() + 6, r.ui->memory.editSoundState.begin() + 11),
              (std::vector<int>{2, 0, 0x11, 0x22, 0x33}));
    EXPECT_EQ(r.row(0).substr(12, 2), "HI");
    EXPECT_EQ(r.row(1).substr(0, 9), "GR03 W030");

    // The second wave page remembers its own item: the selector, until the group is chosen again.
    r.tap(Key::Down);
    EXPECT_EQ(e[54], 30);
    r.tap(Key::Right, 2);
    r.tap(Key::Down);
    EXPECT_EQ(e[54], 20); // the first wave of class 2, not the wave it came from
    EXPECT_EQ(e[55], 0x11);
    EXPECT_EQ(e[56], 0x22);
    EXPECT_EQ(e[57], 0x33);
    EXPECT_EQ(r.row(0).substr(12, 2), "  ");
    EXPECT_EQ(r.row(1).substr(0, 9), "GR02 W020");
}

TEST(EditSound, WaveGroupAtTheLastClassStaysThereAndKeepsThePitch)
{
    EditRig r;
    SoundRecord& s = r.stored(1);
    s[54] = 0x80 | 104; // class 10, bit 7 set
    s[55] = 5;
    s[56] = 6;
    s[57] = 7;
    r.enter(1);
    r.tap(Key::Right, 2);
    for (int i = 0; i < 3; ++i)
    {
        r.tap(Key::Up);
        const SoundRecord& e = r.ui->memory.editBuffer;
        EXPECT_EQ(e[54], 0x80 | 100);
        EXPECT_EQ(e[55], 5);
        EXPECT_EQ(e[56], 6);
        EXPECT_EQ(e[57], 7);
        EXPECT_EQ(r.row(1).substr(0, 9), "GR10 W100");
        EXPECT_EQ(r.row(0).substr(12, 2), "HI");
    }
}

TEST(EditSound, WaveStepsAndJumpsWithinItsClass)
{
    struct Case
    {
        const char* what;
        int wave;
        std::vector<Key> keys; // Up / Down taps; Left or Right mean a jump with Up or Down held
        int expected;
        bool highPage;
    };
    const Case cases[] = {
        {"step up into the next class", 29, {Key::Up}, 30, true},
        {"step down out of it", 30, {Key::Down}, 29, false},
        {"maximum of the class", 23, {Key::Right}, 29, false},
        {"minimum of the class", 23, {Key::Left}, 20, false},
        {"middle of the class", 34, {Key::Up, Key::Down}, 35, true},
        {"maximum of the last class", 115, {Key::Right}, 127, false},
        {"step stops at the last wave", 127, {Key::Up}, 127, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditRig r;
        r.stored(1)[54] = static_cast<std::uint8_t>(c.wave);
        r.enter(1);
        r.tap(Key::Right, 3);
        const std::vector<Key>& k = c.keys;
        if (k.size() == 2)
        {
            r.press(Key::Up);
            r.press(Key::Down);
            r.release(Key::Down);
            r.release(Key::Up);
        }
        else if (k[0] == Key::Right)
            r.jump(Key::Up, Key::Right);
        else if (k[0] == Key::Left)
            r.jump(Key::Down, Key::Left);
        else
            r.tap(k[0]);
        EXPECT_EQ(r.playing()[54], c.expected);
        EXPECT_EQ(r.row(0).substr(12, 2), c.highPage ? "HI" : "  ");
    }
}

// --- transposition and all voices ---------------------------------------------------------------

TEST(EditSound, TranspositionStepsOctaveAndSemitoneWithinItsClamps)
{
    struct Case
    {
        int stored;
        bool octave;
        Key key;
        int expected;
        const char* shown; // row 0 afterwards
    };
    const Case cases[] = {
        {59, false, Key::Up, 59, "OCT=+4 SEMI=+11 "},     {59, true, Key::Up, 59, "OCT=+4 SEMI=+11 "},
        {59, true, Key::Down, 47, "OCT=+3 SEMI=+11 "},    {0, false, Key::Down, -1, "OCT=+0 SEMI=-01 "},
        {-13, false, Key::Up, -12, "OCT=-1 SEMI=+00 "},   {-48, true, Key::Down, -48, "OCT=-4 SEMI=+00 "},
        {-59, false, Key::Down, -59, "OCT=-4 SEMI=-11 "}, {12 * 4 + 11, false, Key::Up, 59, "OCT=+4 SEMI=+11 "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        EditRig r;
        r.stored(1)[55] = static_cast<std::uint8_t>(static_cast<std::int8_t>(c.stored));
        r.enter(1);
        r.pageGroup(2);
        if (!c.octave)
            r.tap(Key::Right);
        r.tap(c.key);
        EXPECT_EQ(static_cast<std::int8_t>(r.playing()[55]), c.expected);
        EXPECT_EQ(r.row(0), c.shown);
    }
}

TEST(EditSound, AllVoicesHidesTheEnablesAndEditsEveryEnabledVoice)
{
    EditRig r;
    SoundRecord& s = r.stored(4); // voices 1 and 2
    s[0] = 10;
    s[kVoice] = 20;
    s[2 * kVoice] = 30;
    r.enter(4);
    r.jump(Key::Up, Key::Right); // selector to its maximum: all voices
    EXPECT_EQ(r.es(3), 3);
    EXPECT_EQ(r.row(0).substr(0, 3), "V=A");
    r.tap(Key::Right); // the enables are skipped: the wave group
    r.tap(Key::Left);
    EXPECT_EQ(r.row(0).substr(0, 3), "V=A");
    r.tap(Key::Right);
    r.tap(Key::Up);
    // Each voice steps its own wave group: voice 1 from class 0, voice 2 from class 1.
    EXPECT_EQ(r.ui->memory.editBuffer[54], 10);
    EXPECT_EQ(r.ui->memory.editBuffer[kVoice + 54], 20);
    EXPECT_EQ(r.ui->memory.editBuffer[2 * kVoice + 54], r.stored(4)[2 * kVoice + 54]);

    r.pageGroup(3);
    r.tap(Key::Up);
    const SoundRecord& e = r.ui->memory.editBuffer;
    EXPECT_EQ(e[0], 11);
    EXPECT_EQ(e[kVoice], 21);
    EXPECT_EQ(e[2 * kVoice], 30);               // switched off
    EXPECT_EQ(r.row(0).substr(0, 6), "ATK=11"); // the first enabled voice is shown
}

// --- zones --------------------------------------------------------------------------------------

TEST(EditSound, ZoneKeyFindsTheZoneOrTheNextUnusableOne)
{
    struct Case
    {
        const char* what;
        int key;  // start key (byte 5)
        int zone; // start zone (byte 4)
        Key step;
        int newZone;
        const char* shown; // the key's cells
    };
    // Zones: 1 = 21..59, 2 = 60..100, 3 empty (high < low), 4 inside zone 1, 5..17 = 101..101.
    const Case cases[] = {
        {"key in the first zone", 40, 1, Key::Up, 1, "F2 "},
        {"key moves into the second zone", 59, 1, Key::Up, 2, "C4 "},
        {"no zone holds the key: the next unusable zone", 101, 1, Key::Up, 3, "???"},
        {"again from there: zone 4 lies inside zone 1", 102, 3, Key::Up, 4, "???"},
        {"zone 6 repeats zone 5's range", 103, 4, Key::Up, 6, "???"},
        {"from the last zone the search wraps to zone 3", 103, 17, Key::Up, 3, "???"},
        {"a key jump to the middle (65) finds the second zone", 30, 1, Key::Left, 2, "F4 "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditRig r;
        SoundRecord& s = r.stored(2);
        auto zone = [&](int z, int lo, int hi) {
            s[static_cast<std::size_t>(10 * (z - 1) + 5)] = static_cast<std::uint8_t>(lo);
            s[static_cast<std::size_t>(10 * (z - 1) + 6)] = static_cast<std::uint8_t>(hi);
        };
        zone(1, 21, 59);
        zone(2, 60, 100);
        zone(3, 70, 69);
        zone(4, 30, 40);
        for (int z = 5; z <= 17; ++z)
            zone(z, 101, 101);
        r.es(4) = static_cast<std::uint8_t>(c.zone);
        r.es(5) = static_cast<std::uint8_t>(c.key);
        r.enter(2);
        if (c.step == Key::Left)
        {
            r.press(Key::Up);
            r.press(Key::Down);
            r.release(Key::Down);
            r.release(Key::Up);
        }
        else
            r.tap(c.step);
        EXPECT_EQ(r.es(4), c.newZone);
        EXPECT_EQ(r.row(0).substr(4, 3), c.shown);
        // The zone key is the screen's own: the sound is not edited by it.
        EXPECT_EQ(r.ui->memory.editBufferModified, 0);
    }
}

TEST(EditSound, ZoneItemsEditTheSelectedZone)
{
    EditRig r;
    SoundRecord& s = r.stored(2);
    s[10 * 1 + 5] = 60; // zone 2 = 60..100
    s[10 * 1 + 6] = 100;
    s[10 * 1 + 2] = 61; // zone 2's wave, class 6
    r.es(5) = 70;
    r.enter(2);
    r.tap(Key::Up); // key 71: zone 2
    ASSERT_EQ(r.es(4), 2);
    EXPECT_EQ(r.row(1).substr(0, 9), "ZG06 W061");
    r.tap(Key::Right, 2); // the wave
    r.tap(Key::Down);     // wave 60: still class 6
    EXPECT_EQ(r.ui->memory.editBuffer[12], 60);
    r.tap(Key::Down); // wave 59: class 5, the first zone page
    EXPECT_EQ(r.ui->memory.editBuffer[12], 59);
    EXPECT_EQ(r.row(0).substr(12, 2), "  ");
    EXPECT_EQ(r.row(1).substr(0, 9), "ZG05 W059");
}

// --- untrusted state ----------------------------------------------------------------------------

TEST(EditSound, OutOfRangeStateBytesStayInsideTheSound)
{
    EditRig r;
    const auto settings = r.ui->memory.systemSettings;
    const SoundRecord neighbour = r.stored(1);
    r.es(0) = 200; // page index
    r.es(2) = 254; // page
    r.es(3) = 9;   // voice
    r.es(4) = 250; // zone
    r.enter(2);
    EXPECT_EQ(r.es(0), 0);
    r.pageGroup(1); // zone pitch page: level of "zone 250" is zone 1's
    r.tap(Key::Right, 2);
    r.tap(Key::Up);
    EXPECT_EQ(r.ui->memory.editBuffer[4], r.stored(2)[4] + 1);
    EXPECT_EQ(r.ui->memory.systemSettings, settings);
    EXPECT_EQ(r.stored(1), neighbour);
}

} // namespace
} // namespace vek::ui

namespace vek::ui {
namespace {

// Foreign firmware data (descriptors, page lists, wave tables and the page table scrambled, or the
// image cut short) and random key presses on a track that starts with the edit buffer free: the
// editor writes only the edit buffer, never a stored sound, and every read stays inside its record.
TEST(EditSound, ForeignFirmwareDataAndRandomKeysTouchOnlyTheEditBuffer)
{
    std::vector<FirmwareImage> images;
    images.emplace_back();
    images.emplace_back(0x8000, 0xFF);
    images.emplace_back(testrom::uiFirmware().begin(), testrom::uiFirmware().begin() + 0x80D8);
    for (std::uint32_t seed = 1; seed <= 4; ++seed)
    {
        FirmwareImage img = testrom::uiFirmware();
        std::mt19937 rng(seed);
        const std::pair<std::uint32_t, std::uint32_t> ranges[] = {
            {0x6E80, 0x7440}, {0x7CA0, 0x7CD0}, {0x80D0, 0x8110}, {0x1BFA4 + 4 * 40, 0x1BFA4 + 4 * 180}};
        for (const auto& [from, to] : ranges)
            for (std::uint32_t a = from; a < to; ++a)
                if (rng() % 3 == 0)
                    img[a] = static_cast<std::uint8_t>(rng());
        images.push_back(std::move(img));
    }
    // Write leaves the editor for the storing screens, which do write stored sounds.
    const Key keys[] = {Key::Up, Key::Down, Key::Left, Key::Right, Key::Page, Key::Edit};
    int imageIndex = 0;
    for (const FirmwareImage& img : images)
    {
        SCOPED_TRACE(imageIndex++);
        Ui ui(img);
        std::mt19937 rng(static_cast<std::uint32_t>(imageIndex));
        for (int track = 1; track <= 4; ++track)
        {
            // As a track change of the sound screens leaves it: the edit buffer free for this track.
            ui.memory.currentTrack = track;
            ui.memory.tracks[static_cast<std::size_t>(track)].usesEditBuffer = 0;
            ui.memory.editBufferModified = 0;
            const auto stored = ui.memory.internalSounds;
            ui.enterMode(kEditSoundMode);
            for (int step = 0; step < 250; ++step)
            {
                const Key k = keys[rng() % std::size(keys)];
                keyEvent(ui, k, rng() % 2 == 0);
                advance(ui, static_cast<int>(rng() % 40));
            }
            for (const Key k : keys)
                keyEvent(ui, k, false);
            advance(ui, 2000);
            EXPECT_EQ(ui.memory.internalSounds, stored);
            EXPECT_EQ(ui.currentBaseMode, kEditSoundMode);
        }
    }
}

} // namespace
} // namespace vek::ui
