/*
 * Drives the select-sound mode through key events, elapsed time and MIDI bytes, and checks the two
 * screen rows, the LEDs, the track entries and the outgoing MIDI. SelectRig renames the internal
 * sounds and starts the Ui. Tests then either write the memory directly and redraw, or send keys
 * and let the mode do both. Table tests build a new rig for each case, because a key can change
 * the track, its sound, the effect and the modified marks, and these would carry over into the
 * next case.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/PanelRig.h"
#include "ui/Overlays.h"
#include "ui/UiWiring.h"

using namespace vek::ui;
using vek::ui::test::PanelRig;

namespace {

// The character code shown in place of the track digit while notes sound. Expected rows spell it
// \x09, where the following space ends the hex escape.
constexpr char kActivityMark = 9;

// Internal sounds named apart from the factory sounds they start as.
std::string userName(int i)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "USER SOUND %02d   ", i);
    return std::string(buf, 16);
}

struct SelectRig : PanelRig
{
    SelectRig()
    {
        // The names are written before start(), so the first screen already shows them. Distinct
        // names let a test tell an internal sound from a factory sound with the same number.
        for (int i = 0; i < 80; ++i)
        {
            const std::string name = userName(i);
            for (int c = 0; c < 16; ++c)
                setNameChar(ui->memory.internalSounds[static_cast<std::size_t>(i)], c,
                            name[static_cast<std::size_t>(c)]);
        }
        start();
    }

    // The current track plays (bank, number), as a stored state can leave it.
    void playing(int bank, int number)
    {
        // Both blocks get the same sound, as they have after a sound was chosen with a key. The
        // fields are set behind the mode's back, so the screen needs the refresh that follows.
        TrackEntry& e = current();
        e.blockA.bank = e.blockB.bank = static_cast<std::uint8_t>(bank);
        e.blockA.number = e.blockB.number = static_cast<std::uint8_t>(number);
        currentMode(*ui).refresh(*ui);
    }

    // Needed after a test writes the memory directly; key events do not need it.
    void redraw() { currentMode(*ui).refresh(*ui); }
};

struct Event
{
    Key key;
    bool pressed;
};

// A press followed at once by its release, for building event lists.
std::vector<Event> tapOf(Key k) { return {{k, true}, {k, false}}; }

} // namespace

TEST(SelectSound, PowerOnEndsHereShowingTheTracksSoundAndLightingItsLed)
{
    SelectRig r;
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_EQ(r.row(0), "INT  00 Trk1 INT");
    EXPECT_EQ(r.row(1), userName(0));
    EXPECT_EQ(r.ui->display.leds[0], 0);
    EXPECT_EQ(r.ui->display.leds[1], 1);
    EXPECT_EQ(r.ui->display.leds[2], 0);
    EXPECT_EQ(r.ui->display.leds[3], 0);
    EXPECT_EQ(r.ui->lcdView.cursor, -1);
    EXPECT_EQ(r.ui->lastDrawnPage, -1);
}

TEST(SelectSound, DisplayShowsBankNumberTrackStatusAndNameOrChannel)
{
    struct Case
    {
        const char* what;
        std::function<void(PanelRig&)> set;
        const char* row0;
        std::string row1;
    };
    // Row 0 holds the bank name in columns 0 to 2, the number in 5 and 6, the track digit or
    // activity mark in 11 and the status text from 13. Bank and number come from block B, the
    // status from block A. From number 80 the bank name gives way to XTR, and 85 names further
    // factory sound 85 - 80 = 5.
    const std::vector<Case> cases = {
        {"factory sound", [](PanelRig& r) { r.current().blockB.bank = 1, r.current().blockB.number = 7; },
         "FAC  07 Trk1 INT", vek::testrom::canonical::factorySoundName(7)},
        {"a number from 80 is a further factory sound in any bank",
         [](PanelRig& r) { r.current().blockB.bank = 0, r.current().blockB.number = 85; }, "XTR  85 Trk1 INT",
         vek::testrom::canonical::moreFactorySoundName(5)},
        {"banks 2 and 3 have their own names and play internal sounds",
         [](PanelRig& r) { r.current().blockB.bank = 2, r.current().blockB.number = 40; }, "BK2  40 Trk1 INT",
         userName(40)},
        {"another track", [](PanelRig& r) { r.ui->memory.currentTrack = 6, r.track(6).blockB.number = 3; },
         "INT  03 Trk6 INT", userName(3)},
        {"status 3 shows the first status text", [](PanelRig& r) { r.current().blockA.midiStatus = 3; },
         "INT  00 Trk1 MID", userName(0)},
        {"only block A's status counts", [](PanelRig& r) { r.current().blockB.midiStatus = 3; }, "INT  00 Trk1 INT",
         userName(0)},
        {"a MIDI-only track without track names shows its channel",
         [](PanelRig& r) {
             // Channels are stored from 0 and shown from 1, so 9 reads as MIDI CH 10.
             r.current().blockA.midiStatus = 2;
             r.current().blockA.channel = 9;
             r.ui->memory.systemSettings[16] = 0;
         },
         "INT  00 Trk1 INT", "MIDI CH 10      "},
        {"with track names it shows the name",
         [](PanelRig& r) {
             r.current().blockA.midiStatus = 2;
             r.ui->memory.systemSettings[16] = 1;
         },
         "INT  00 Trk1 INT", userName(0)},
        {"the edit buffer when the track plays it", [](PanelRig& r) { r.current().usesEditBuffer = 1; },
         "INT  00 Trk1 INT", "FRESH VOICE   00"},
        {"notes in a one-counter mode mark the track",
         [](PanelRig& r) {
             // The meaning of noteActivity depends on systemSettings[1]. In mode 1 counter 0 is
             // enough to mark track 1; in modes 2 and 4 counter 0 does not count for it, and the
             // mode 4 case uses counter 1.
             r.ui->memory.systemSettings[1] = 1;
             r.ui->memory.noteActivity[0] = 1;
         },
         "INT  00 Trk\x09 INT", userName(0)},
        {"in mode 2 only the track's own counter marks it",
         [](PanelRig& r) {
             r.ui->memory.systemSettings[1] = 2;
             r.ui->memory.noteActivity[0] = 3;
         },
         "INT  00 Trk1 INT", userName(0)},
        {"in mode 4 the track's counter",
         [](PanelRig& r) {
             r.ui->memory.systemSettings[1] = 4;
             r.ui->memory.noteActivity[1] = 1;
         },
         "INT  00 Trk\x09 INT", userName(0)},
    };
    for (const Case& c : cases)
    {
        SelectRig r;
        // The setters write straight into the memory, so nothing shows until the redraw.
        c.set(r);
        r.redraw();
        EXPECT_EQ(r.row(0), c.row0) << c.what;
        EXPECT_EQ(r.row(1), c.row1) << c.what;
    }
}

TEST(SelectSound, ValueParameterPageAndSoundKeysChooseTheSound)
{
    using K = Key;
    struct Case
    {
        const char* what;
        int bank, number;
        std::vector<Event> events;
        int wantBank, wantNumber;
        const char* row0;
    };
    // Joins event lists in order, so a key can be pressed, another tapped while it is down, and
    // the first released last.
    auto seq = [](std::initializer_list<std::vector<Event>> parts) {
        std::vector<Event> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Internal and factory sounds form one ring of 200: internal 99 is followed by factory 0, and
    // factory 99 by internal 0. Right and Left change the tens digit without a carry, so 95 goes
    // to 5 and stays in its bank. Page and a Sound tap leave numbers from 80 as they are. While
    // Sound is held, other keys take on a second role, and the release then no longer flips the
    // bank.
    const std::vector<Case> cases = {
        {"up inside the bank", 0, 41, tapOf(K::Up), 0, 42, "INT  42"},
        {"up from internal 99 is factory 0", 0, 99, tapOf(K::Up), 1, 0, "FAC  00"},
        {"down from factory 0 is internal 99", 1, 0, tapOf(K::Down), 0, 99, "XTR  99"},
        {"up from factory 99 is internal 0", 1, 99, tapOf(K::Up), 0, 0, "INT  00"},
        {"down from internal 0 is factory 99", 0, 0, tapOf(K::Down), 1, 99, "XTR  99"},
        {"another bank stays while inside the range", 2, 40, tapOf(K::Up), 2, 41, "BK2  41"},
        {"another bank wraps to the internal bank", 3, 99, tapOf(K::Up), 0, 0, "INT  00"},
        {"right steps the tens digit and wraps 9 to 0", 0, 95, tapOf(K::Right), 0, 5, "INT  05"},
        {"left wraps 0 to 9", 0, 5, tapOf(K::Left), 0, 95, "XTR  95"},
        {"right keeps the ones digit and the bank", 1, 42, tapOf(K::Right), 1, 52, "FAC  52"},
        {"page flips internal to factory", 0, 12, tapOf(K::Page), 1, 12, "FAC  12"},
        {"page flips factory to internal", 1, 12, tapOf(K::Page), 0, 12, "INT  12"},
        {"page takes another bank to internal", 2, 12, tapOf(K::Page), 0, 12, "INT  12"},
        {"page leaves a further factory sound", 0, 85, tapOf(K::Page), 0, 85, "XTR  85"},
        // A stored state can name any number: it stays inside 0..99 once stepped.
        {"up from a stored number beyond 99 wraps", 0, 200, tapOf(K::Up), 1, 0, "FAC  00"},
        {"right on a stored number beyond 99", 0, 200, tapOf(K::Right), 0, 10, "INT  10"},
        {"a Sound tap flips the bank", 0, 12, tapOf(K::Sound), 1, 12, "FAC  12"},
        {"a Sound tap leaves a further factory sound", 0, 85, tapOf(K::Sound), 0, 85, "XTR  85"},
        {"Sound held with a track key picks the internal sound", 1, 30,
         seq({{{K::Sound, true}}, tapOf(K::TrackUp), {{K::Sound, false}}}), 0, 30, "INT  30"},
        {"Sound held with System picks the internal sound", 1, 30,
         seq({{{K::Sound, true}}, tapOf(K::System), {{K::Sound, false}}}), 0, 30, "INT  30"},
        {"Sound held with Effects picks the factory sound", 0, 30,
         seq({{{K::Sound, true}}, tapOf(K::Effects), {{K::Sound, false}}}), 1, 30, "FAC  30"},
        {"Sound held with a value key steps; the release flips nothing", 0, 30,
         seq({{{K::Sound, true}}, tapOf(K::Up), {{K::Sound, false}}}), 0, 31, "INT  31"},
    };
    for (const Case& c : cases)
    {
        SelectRig r;
        r.playing(c.bank, c.number);
        // Events go straight to keyEvent with no time passing between them, so key repeat plays no
        // part in these cases.
        for (const Event& e : c.events)
            keyEvent(*r.ui, e.key, e.pressed);
        const TrackEntry& e = r.current();
        // The bank has to be checked apart from the row: internal 99 and factory 99 both read XTR
        // 99.
        EXPECT_EQ(e.blockB.bank, c.wantBank) << c.what;
        EXPECT_EQ(e.blockB.number, c.wantNumber) << c.what;
        EXPECT_EQ(e.blockA.bank, c.wantBank) << c.what;
        EXPECT_EQ(e.blockA.number, c.wantNumber) << c.what;
        EXPECT_EQ(r.row(0).substr(0, 7), c.row0) << c.what;
        // Track keys and System held together with Sound pick a bank and nothing else. These
        // checks would catch a track change or a move to the System mode.
        EXPECT_EQ(r.ui->memory.currentTrack, 1) << c.what;
        EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode) << c.what;
        EXPECT_TRUE(r.ui->overlays.empty()) << c.what;
    }
}

TEST(SelectSound, AChosenSoundComesWithDefaultTrackSettingsAndItsEffect)
{
    SelectRig r;
    r.ui->memory.currentTrack = 4;
    // A reference into the live memory, so the checks after the key read the new values.
    TrackEntry& e = r.track(4);
    // Each field is first given a value other than its expected result or, for the fields marked
    // kept, one that a reset would wipe out. That way a setting left untouched cannot pass for one
    // that was reset.
    e.blockA.volume = e.blockB.volume = 50;
    e.blockA.lowKey = 40;
    e.blockA.channel = 11;
    e.blockA.bankSelect = 7;
    e.blockB.program = 9;
    e.blockA.program = 9;
    e.usesEditBuffer = 1;
    r.ui->memory.editBufferModified = 1;
    r.ui->memory.presetModified = 0;
    r.ui->memory.effectType = 0x1F;

    r.tap(Key::Right); // 03 -> 13

    const UiMemory& m = r.ui->memory;
    EXPECT_EQ(e.blockB.number, 13);
    // The reset differs between the blocks. Program goes to 0 in block A but keeps its 9 in block
    // B, and block A keeps its bankSelect, while volume returns to 127 in both.
    EXPECT_EQ(e.blockA.volume, 127);
    EXPECT_EQ(e.blockB.volume, 127);
    EXPECT_EQ(e.blockA.lowKey, 21);
    EXPECT_EQ(e.blockA.channel, 3) << "track t plays on channel t - 1";
    EXPECT_EQ(e.blockA.bankSelect, 7) << "kept";
    EXPECT_EQ(e.blockA.program, 0);
    EXPECT_EQ(e.blockB.program, 9) << "kept";
    EXPECT_EQ(e.usesEditBuffer, 0);
    EXPECT_EQ(e.playsInternally, 1);
    EXPECT_EQ(m.editBufferModified, 0);
    EXPECT_EQ(m.presetModified, 1);
    // The effect comes out of the sound's own data: its type is the low five bits of byte 203, and
    // its first parameter is byte 193.
    EXPECT_EQ(m.effectType, m.internalSounds[13][203] & 0x1F);
    EXPECT_EQ(m.effectParams[0], m.internalSounds[13][193]);
    EXPECT_EQ(r.row(1), userName(13));
}

TEST(SelectSound, HoldingAValueKeyRepeatsAtThePanelsPace)
{
    SelectRig r;
    r.playing(0, 10);
    // The press itself takes the first step at once; the repeats are counted from here.
    r.press(Key::Up);
    EXPECT_EQ(r.current().blockB.number, 11);
    // A light redraw (30 units of work) and the assignment's 3 ms: the first repeat after
    // 400 + 4 + 3 ms, the next after 325 + 1 + 3 ms.
    r.step(406);
    EXPECT_EQ(r.current().blockB.number, 11);
    // This is millisecond 407 = 400 + 4 + 3. Checking at 406 and again at 407 pins the repeat to
    // the exact millisecond; the next one is pinned in the same way at 328 and 329.
    r.step(1);
    EXPECT_EQ(r.current().blockB.number, 12);
    r.step(328);
    EXPECT_EQ(r.current().blockB.number, 12);
    r.step(1);
    EXPECT_EQ(r.current().blockB.number, 13);
    r.release(Key::Up);
    // Long enough for several more repeats, so an unchanged number shows that the release ended
    // them.
    r.step(2000);
    EXPECT_EQ(r.current().blockB.number, 13);
}

TEST(SelectSound, TrackKeysChangeTheTrackOnReleaseAndWrapWithinEight)
{
    struct Case
    {
        int from;
        Key key;
        int to;
    };
    const Case cases[] = {{1, Key::TrackDown, 8}, {8, Key::TrackUp, 1}, {3, Key::TrackUp, 4}, {3, Key::TrackDown, 2}};
    for (const Case& c : cases)
    {
        SelectRig r;
        r.ui->memory.currentTrack = c.from;
        // The target track gets a sound number of its own, 28 for track 8, so the row and the
        // effect show which track was really read.
        r.track(c.to).blockB.number = 20 + c.to;
        r.ui->memory.effectType = 0x1F;
        r.redraw();

        r.press(c.key);
        // The change waits for the release because the same press may be the start of a chord with
        // the other track key.
        EXPECT_EQ(r.ui->memory.currentTrack, c.from) << "the press alone changes nothing";
        r.release(c.key);
        const UiMemory& m = r.ui->memory;
        EXPECT_EQ(m.currentTrack, c.to) << c.from;
        EXPECT_EQ(m.selectedTracks, std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.to)});
        // The seven characters from column 5 are the number, a space, Trk and the digit: "28 Trk8"
        // for the first case.
        EXPECT_EQ(r.row(0).substr(5, 7), std::to_string(20 + c.to) + " Trk" + std::to_string(c.to));
        EXPECT_EQ(m.effectType, m.internalSounds[static_cast<std::size_t>(20 + c.to)][203] & 0x1F);
    }
}

TEST(SelectSound, ATrackChangeSendsTheNewTracksSetup)
{
    SelectRig r;
    // Set before the key, since the set-up goes out while the track is being changed.
    r.track(8).blockA.midiStatus = 0; // a track that sends MIDI
    r.tap(Key::TrackDown);
    const auto& out = r.ui->midiOut;
    ASSERT_GE(out.size(), 3u);
    // Track 8 plays on channel 7 counted from 0, so its control changes start with 0xB7 and its
    // program change with 0xC7. Bytes below 0x80 are data and carry no channel, which is why the
    // loop passes over them.
    EXPECT_EQ(out[0], 0xB7);
    bool program = false;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] >= 0x80)
        {
            EXPECT_EQ(out[i] & 15, 7) << "only track 8's channel";
            program = program || out[i] == 0xC7;
        }
    EXPECT_TRUE(program);

    // A track that does not send MIDI sends nothing.
    r.ui->midiOut.clear();
    // Moves on to track 7, whose status was left as it started. The buffer is cleared first so
    // that bytes from track 8 cannot hide the result.
    r.tap(Key::TrackDown);
    EXPECT_TRUE(r.ui->midiOut.empty());
}

TEST(SelectSound, BothTrackKeysToggleTheStatusInModeTwoAndKeepTheTrack)
{
    SelectRig r;
    r.ui->memory.systemSettings[1] = 2;
    r.ui->memory.presetModified = 0;
    // Presses both keys, then releases the named one followed by the other. The calls vary both
    // orders, because neither release may be taken for a single key that changes the track.
    auto chord = [&](Key first, Key second, Key releasedFirst) {
        r.press(first);
        r.press(second);
        r.release(releasedFirst);
        r.release(releasedFirst == first ? second : first);
    };
    chord(Key::TrackDown, Key::TrackUp, Key::TrackUp);
    EXPECT_EQ(r.current().blockA.midiStatus, 3);
    EXPECT_EQ(r.current().blockB.midiStatus, 3);
    EXPECT_EQ(r.ui->memory.currentTrack, 1);
    EXPECT_EQ(r.ui->memory.presetModified, 1);
    EXPECT_EQ(r.row(0), "INT  00 Trk1 MID");

    // The second chord turns 3 back into 1, so together the two calls show a toggle. Status 0 does
    // not come back this way: a chord turns it into 3, and the next would give 1.
    chord(Key::TrackUp, Key::TrackDown, Key::TrackUp);
    EXPECT_EQ(r.current().blockA.midiStatus, 1);
    EXPECT_EQ(r.ui->memory.currentTrack, 1);
    EXPECT_EQ(r.row(0), "INT  00 Trk1 INT");

    // Any status other than 3 becomes 3.
    r.current().blockA.midiStatus = 0;
    chord(Key::TrackUp, Key::TrackDown, Key::TrackDown);
    EXPECT_EQ(r.current().blockA.midiStatus, 3);

    // Once both are up, a single track key works again.
    r.tap(Key::TrackUp);
    EXPECT_EQ(r.ui->memory.currentTrack, 2);
}

TEST(SelectSound, BothTrackKeysOutsideModeTwoOnlyMarkThePreset)
{
    SelectRig r;
    r.ui->memory.systemSettings[1] = 0;
    r.ui->memory.presetModified = 0;
    r.press(Key::TrackUp);
    r.press(Key::TrackDown);
    r.release(Key::TrackDown);
    r.release(Key::TrackUp);
    // The status keeps its starting value of 1 and the track stays the same, yet the preset still
    // counts as modified.
    EXPECT_EQ(r.current().blockA.midiStatus, 1);
    EXPECT_EQ(r.ui->memory.currentTrack, 1);
    EXPECT_EQ(r.ui->memory.presetModified, 1);
}

TEST(SelectSound, EnteringClearsTheEditBufferUseAndTakesTheEffectOnlyAfterPresets)
{
    SelectRig r;
    UiMemory& m = r.ui->memory;
    // Track 1 plays internal sound 0, so this is the type the mode should load.
    const auto ownEffect = m.internalSounds[0][203] & 0x1F;

    // From the preset side the track's sound gives the effect.
    r.ui->enterMode(kPresetMode);
    m.effectType = 0x1E;
    for (std::size_t n = 0; n < m.tracks.size(); ++n)
        m.tracks[n].usesEditBuffer = 1;
    m.editBufferModified = 1;
    m.selectedTracks = {1, 2, 5};
    // Drops what entering the preset mode may have sent, so the first byte checked later belongs
    // to the Sound key. Status 0 makes the current track one that sends MIDI.
    r.ui->midiOut.clear();
    r.current().blockA.midiStatus = 0;
    r.tap(Key::Sound);
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_EQ(m.effectType, ownEffect);
    // The mark is cleared for entries 0 to 8 and left alone in 9 to 16. All were set to 1 above,
    // so both halves of that rule can be seen.
    for (std::size_t n = 0; n <= 8; ++n)
        EXPECT_EQ(m.tracks[n].usesEditBuffer, 0) << n;
    for (std::size_t n = 9; n <= 16; ++n)
        EXPECT_EQ(m.tracks[n].usesEditBuffer, 1) << n;
    EXPECT_EQ(m.editBufferModified, 0);
    EXPECT_EQ(m.selectedTracks, std::vector<std::uint8_t>{1});
    ASSERT_FALSE(r.ui->midiOut.empty());
    EXPECT_EQ(r.ui->midiOut[0], 0xB0) << "the current track's set-up";
    EXPECT_EQ(r.ui->display.leds[1], 1);
    EXPECT_EQ(r.ui->display.leds[3], 0);

    // From the sound side the effect stays as it was.
    r.ui->enterMode(kEditSoundMode);
    m.effectType = 0x1E;
    r.tap(Key::Sound);
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_EQ(m.effectType, 0x1E);
}

TEST(SelectSound, OtherModeKeysLeaveAndTheSoundKeyStays)
{
    SelectRig r;
    // Sound has two meanings: here it acts on the current sound, while from another mode it leads
    // back to this one. The two taps after System and before Track use the second meaning.
    r.tap(Key::Sound);
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_EQ(r.current().blockB.bank, 1) << "a tap flips the bank, it does not re-enter";
    r.tap(Key::System);
    EXPECT_EQ(r.ui->currentBaseMode, kSystemMode);
    r.tap(Key::Sound);
    r.tap(Key::Track);
    EXPECT_EQ(r.ui->currentBaseMode, kEditTrackMode);
}

TEST(SelectSound, AMessageStaysThroughTrackAndSoundKeysAndEndsOnOthers)
{
    SelectRig r;
    showMessage(*r.ui, 0xC05664);
    ASSERT_EQ(r.ui->overlays.size(), 1u);
    // Both the press and the release are sent while the message is up. The final row still reads
    // INT, so the Sound tap did not flip the bank underneath it.
    for (Key k : {Key::TrackUp, Key::TrackDown, Key::Sound})
    {
        r.press(k);
        EXPECT_EQ(r.ui->overlays.size(), 1u) << static_cast<int>(k);
        r.release(k);
    }
    // One key does two things: it removes the message and still steps the sound from 0 to 1.
    r.tap(Key::Up);
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_EQ(r.current().blockB.number, 1) << "the key reaches SelectSound once the message has gone";
    EXPECT_EQ(r.row(0), "INT  01 Trk1 INT");
}

TEST(SelectSound, NotesMarkTheTrackWhileTheyPlay)
{
    SelectRig r;
    r.ui->memory.systemSettings[1] = 2; // one counter per track, by channel
    // The low nibble of the status byte is the channel, counted from 0, so 0x92 belongs to track 3
    // and must leave track 1 unmarked. 0x90 then starts a note on track 1 and 0x80 ends it, with
    // no redraw called from the test.
    r.midi({0x92, 60, 100});            // track 3's channel
    EXPECT_EQ(r.row(0)[11], '1');
    r.midi({0x90, 60, 100});
    EXPECT_EQ(r.row(0)[11], kActivityMark);
    r.midi({0x80, 60, 0});
    EXPECT_EQ(r.row(0)[11], '1');
}
