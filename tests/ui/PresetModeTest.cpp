/*
 * Drives the preset screen with keys and checks four things against each other: the two text rows,
 * the playing state (selectedTracks, tracks, effect), the edit and compare copies, and the MIDI
 * sent. PresetRig fills the 80 presets with values that name their source and opens the screen.
 * Panel tracks are 1 to 8 in tracks, and the compare copy's tracks lie eight higher, so 11 belongs
 * to track 3; the stored presets count theirs from 0. After writing memory directly, a test calls
 * redraw() before it reads the rows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/ui/PanelRig.h"
#include "ui/MidiModel.h"
#include "ui/Overlays.h"
#include "ui/SystemArea.h"
#include "ui/PresetSelection.h"
#include "ui/UiState.h"
#include "ui/UiWiring.h"

using namespace vek::ui;
using vek::ui::test::PanelRig;

namespace {

constexpr char kActivityMark = 9;
constexpr std::int32_t kSomeMessage = 0xC05664; // "STORED"

using List = std::vector<std::uint8_t>;

// Presets whose tracks tell them apart: track k of preset n plays sound n on channel k with
// program n + k, so every set-up and every copied block shows where it came from.
struct PresetRig : PanelRig
{
    // The order matters: the power-on sequence ends first, the presets are filled next, and only
    // then does the Preset key open the screen on them. The last cut drops the MIDI sent on the
    // way, so a test sees just its own.
    PresetRig()
    {
        start();
        UiMemory& m = mem();
        m.programChangeEnabled() = 1;
        m.controllersEnabled() = 0; // the set-ups are then program changes alone
        for (int n = 0; n < 80; ++n)
        {
            Preset& p = m.presets[static_cast<std::size_t>(n)];
            for (int k = 0; k < 8; ++k)
            {
                TrackBlock& b = p.tracks[static_cast<std::size_t>(k)];
                b.number = static_cast<std::uint8_t>(n);
                b.channel = static_cast<std::uint8_t>(k);
                // Track 8 of preset 1 (k = 7) gets channel 7 and program 8, which programChanges()
                // reports as "7:8".
                b.program = static_cast<std::uint8_t>((n + k) & 0x7F);
                b.midiStatus = 0; // internal and MIDI: the track sends its set-up
            }
            // Preset 13 gets effect type 2 and every parameter 13, so type and parameters both
            // tell which preset was loaded.
            p.effectType = static_cast<std::uint8_t>(n % 11);
            p.effectParams.fill(static_cast<std::uint8_t>(n));
        }
        tap(Key::Preset);
        clearMidi();
    }

    // The stream goes on with running status, so the status in force is remembered with the cut.
    void clearMidi()
    {
        ui->midiOut.clear();
        statusAtCut = systemArea(*ui).runningStatus;
    }

    UiMemory& mem() { return ui->memory; }
    // Lets the current mode draw again after a test has changed memory behind its back.
    void redraw() { currentMode(*ui).refresh(*ui); }
    // Both keys are down before either goes up, which is what makes it a chord and not two steps.
    void chord()
    {
        press(Key::TrackUp);
        press(Key::TrackDown);
        release(Key::TrackUp);
        release(Key::TrackDown);
    }

    // The program changes in the MIDI out (running status followed), as "channel:program".
    std::vector<std::string> programChanges()
    {
        // Walks the stream message by message. A byte from 0x80 up becomes the status in force;
        // without one, the last status applies, so C1 05 06 gives "1:5" and "1:6".
        std::vector<std::string> out;
        std::uint8_t status = statusAtCut;
        const auto& bytes = ui->midiOut;
        for (std::size_t i = 0; i < bytes.size();)
        {
            if (bytes[i] >= 0x80)
                status = bytes[i++];
            // 0xC0 to 0xDF, program change and channel pressure, carry one data byte; the rest are
            // read with two.
            const std::size_t data = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (i + data > bytes.size())
                break;
            if ((status & 0xF0) == 0xC0)
                out.push_back(std::to_string(status & 15) + ":" + std::to_string(bytes[i]));
            i += data;
        }
        // Cutting here makes each call return only what was sent since the one before.
        clearMidi();
        return out;
    }

    // The status that applies to a stream whose first byte after a cut is data.
    std::uint8_t statusAtCut = 0;

    // Reads inside one row only: cell 8 with count 8 is the track part of row 0, and a count
    // beyond the row's end is cut off.
    std::string cells(int from, int count)
    {
        return row(from / 16).substr(static_cast<std::size_t>(from % 16), static_cast<std::size_t>(count));
    }
};

// Characters 7 and 8 of the template carry the number as two digits, so preset 9 has "09" there.
std::string storedName(int n)
{
    std::string s(vek::testrom::canonical::presetTemplate);
    s[7] = static_cast<char>('0' + n / 10);
    s[8] = static_cast<char>('0' + n % 10);
    return s;
}

} // namespace

TEST(PresetMode, ShowsTitleNumberTracksAndStoredNameWithTheCurrentTrackBlinking)
{
    PresetRig r;
    EXPECT_EQ(r.ui->currentBaseMode, kPresetMode);
    EXPECT_EQ(r.row(0), "PRESET001-------");
    EXPECT_EQ(r.row(1), storedName(0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.ui->display.leds[static_cast<std::size_t>(i)], i == 3 ? 1 : 0) << "LED " << i;

    // Track t is drawn in cell 7 + t, so tracks 1, 3 and 8 fill cells 8, 10 and 15, and current
    // track 3 blinks in cell 10.
    r.mem().currentTrack = 3;
    r.mem().selectedTracks = {1, 3, 8};
    r.redraw();
    EXPECT_EQ(r.cells(8, 8), "1-3----8");
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(r.ui->lcdView.blink[static_cast<std::size_t>(c)], c == 10 ? 1 : 0) << "cell " << c;
    EXPECT_EQ(r.ui->lastDrawnPage, -1);

    // The flag alone replaces the stored name, even though no preset data has changed.
    r.mem().presetModified = 1;
    r.redraw();
    EXPECT_EQ(r.row(1), "EDITED          ");
}

TEST(PresetMode, ValueAndParameterKeysStepThePresetsWithWraps)
{
    struct Case
    {
        int from;
        Key key;
        int to;
    };
    // Up and Down move by one around 80 presets. Left and Right move by ten and keep the units: 73
    // + 10 wraps to 3, and 5 - 10 to 75.
    const Case cases[] = {
        {79, Key::Up, 0},    {0, Key::Down, 79}, {12, Key::Up, 13},    {12, Key::Down, 11},
        {73, Key::Right, 3}, {5, Key::Left, 75}, {12, Key::Right, 22}, {12, Key::Left, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " key " << static_cast<int>(c.key));
        PresetRig r;
        r.mem().currentPreset = c.from;
        r.tap(c.key);
        const UiMemory& m = r.mem();
        ASSERT_EQ(m.currentPreset, c.to);
        const std::string digits{static_cast<char>('0' + c.to / 10), static_cast<char>('0' + c.to % 10)};
        EXPECT_EQ(r.cells(6, 2), digits);
        EXPECT_EQ(r.row(1), storedName(c.to));
        for (int k = 0; k < 8; ++k)
        {
            const TrackEntry& e = m.tracks[static_cast<std::size_t>(k + 1)];
            // A preset change copies the stored track into both blocks. Stored track k belongs to
            // panel track k + 1.
            EXPECT_EQ(e.blockA, m.presets[static_cast<std::size_t>(c.to)].tracks[static_cast<std::size_t>(k)]);
            EXPECT_EQ(e.blockB, e.blockA);
        }
        EXPECT_EQ(m.effectType, c.to % 11);
        EXPECT_EQ(m.effectParams[9], c.to);
        EXPECT_EQ(m.editPreset.name, storedName(c.to));
        EXPECT_EQ(m.presetModified, 0);
    }
}

TEST(PresetMode, ChangingPresetSendsEverySetUpThenTheSelectedTracksAndFiltersTheStoredList)
{
    PresetRig r;
    r.mem().presets[1].selectedTracks = {5, 2};
    r.mem().presets[2].selectedTracks = {0, 9};
    r.mem().currentTrack = 4;

    r.tap(Key::Up);
    // Two passes are sent. First come all eight tracks from 8 down to 1, then the selected ones in
    // rising order, 2 before 5, although the list reads {5, 2} and keeps that order in memory.
    EXPECT_EQ(r.programChanges(),
              (std::vector<std::string>{"7:8", "6:7", "5:6", "4:5", "3:4", "2:3", "1:2", "0:1", "1:2", "4:5"}));
    EXPECT_EQ(r.mem().selectedTracks, (List{5, 2}));
    EXPECT_EQ(r.mem().currentTrack, 5) << "the first of the preset's tracks";
    EXPECT_EQ(r.cells(8, 8), "-2--5---");

    r.tap(Key::Up);
    // Neither 0 nor 9 is a panel track, so the filter empties {0, 9} and track 1 takes its place.
    EXPECT_EQ(r.mem().editPreset.selectedTracks, (List{1}));
    EXPECT_EQ(r.mem().selectedTracks, (List{1}));
    EXPECT_EQ(r.mem().currentTrack, 1);
}

TEST(PresetMode, HeldValueKeyRepeatsAndRefusesEveryOtherKey)
{
    PresetRig r;
    r.press(Key::Up);
    EXPECT_EQ(r.mem().currentPreset, 1);
    r.step(300);
    EXPECT_EQ(r.mem().currentPreset, 1) << "no repeat before the first delay";
    // Long enough for several repeats. The test asks only for more than 4, as the exact pace is
    // checked in the last test.
    r.step(3000);
    const int reached = r.mem().currentPreset;
    EXPECT_GT(reached, 4);

    // Neither the other value key, nor the parameter keys, nor a mode key get through.
    for (Key k : {Key::Down, Key::Left, Key::Preset, Key::Sound})
    {
        SCOPED_TRACE(static_cast<int>(k));
        r.press(k);
        r.release(k);
        EXPECT_EQ(r.ui->currentBaseMode, kPresetMode);
        EXPECT_EQ(r.mem().currentPreset, reached);
        EXPECT_EQ(r.mem().presetModified, 0);
    }
    r.release(Key::Up);
    const int stopped = r.mem().currentPreset;
    r.step(2000);
    EXPECT_EQ(r.mem().currentPreset, stopped);

    r.tap(Key::Right);
    // The tens wrap at 8 and the units stay: from 75 the result is (7 + 1) % 8 * 10 + 5 = 5.
    EXPECT_EQ(r.mem().currentPreset, (stopped / 10 + 1) % 8 * 10 + stopped % 10) << "free again";
    r.press(Key::Right);
    // Three seconds of holding may add only the one step of the press, hence + 2 in all.
    r.step(3000);
    r.release(Key::Right);
    EXPECT_EQ(r.mem().currentPreset, ((stopped / 10 + 2) % 8) * 10 + stopped % 10) << "the tens do not repeat";
}

TEST(PresetMode, EditsWaitInTheCompareCopyAndThePresetKeySwitchesVersions)
{
    PresetRig r;
    r.mem().currentPreset = 10;
    // Setting currentPreset changes just the number. Going to 9 and back loads the data of preset
    // 10 as a key press would.
    r.tap(Key::Down);
    r.tap(Key::Up); // stored preset 10 plays
    ASSERT_EQ(r.mem().currentPreset, 10);

    // Edits: track 3 joins, and its volume changes as EditTrack would change it.
    r.tap(Key::TrackUp);
    r.tap(Key::TrackUp);
    ASSERT_EQ(r.mem().currentTrack, 3);
    r.chord();
    // Written straight into the playing block, as the chord has already marked the preset as
    // edited.
    r.mem().tracks[3].blockB.volume = 50;
    ASSERT_EQ(r.mem().presetModified, 1);
    EXPECT_EQ(r.row(1), "EDITED          ");
    EXPECT_EQ(r.cells(8, 8), "1-3-----");

    // Up leaves an edited preset, which moves the edits to the compare copy. Down leaves an
    // unedited one, so it must not overwrite them.
    r.tap(Key::Up);
    r.tap(Key::Down);
    const UiMemory& m = r.mem();
    EXPECT_EQ(m.currentPreset, 10);
    EXPECT_EQ(m.presetModified, 0);
    EXPECT_EQ(m.selectedTracks, (List{1}));
    EXPECT_EQ(m.tracks[3].blockB, m.presets[10].tracks[2]) << "the stored preset plays again";
    EXPECT_EQ(m.comparePreset.selectedTracks, (List{1, 3}));
    EXPECT_EQ(m.tracks[11].blockB.volume, 50) << "the edits are in the compare copy";
    EXPECT_EQ(m.comparePreset.name, storedName(10));
    EXPECT_EQ(r.row(1), storedName(10));

    r.clearMidi();
    // With no edits in play, the Preset key brings the compare copy back and marks the preset as
    // edited.
    r.tap(Key::Preset);
    EXPECT_EQ(m.presetModified, 1);
    EXPECT_EQ(m.selectedTracks, (List{1, 3}));
    EXPECT_EQ(m.editPreset.selectedTracks, (List{1, 3}));
    EXPECT_EQ(m.tracks[3].blockB.volume, 50);
    EXPECT_EQ(m.effectType, 10 % 11);
    // Track 1 sends program 10 on channel 0 and track 3 program 12 on channel 2. Bringing the
    // edits back does not send all eight, unlike a preset change.
    EXPECT_EQ(r.programChanges(), (std::vector<std::string>{"0:10", "2:12"})) << "only the playing tracks' set-ups";
    EXPECT_EQ(r.row(1), "EDITED          ");
    EXPECT_EQ(r.cells(8, 8), "1-3-----");

    // The second press goes the other way: the stored preset plays again, while the edits go back
    // to the compare copy for another round.
    r.tap(Key::Preset);
    EXPECT_EQ(m.presetModified, 0);
    EXPECT_EQ(m.selectedTracks, (List{1}));
    EXPECT_EQ(m.tracks[3].blockB, m.presets[10].tracks[2]);
    EXPECT_EQ(m.tracks[11].blockB.volume, 50) << "kept in the compare copy";
    EXPECT_EQ(m.comparePreset.selectedTracks, (List{1, 3}));
    // Eight set-ups, then one more for track 1, the only selected track.
    EXPECT_EQ(r.programChanges().size(), 9u) << "all eight set-ups and the selected track";
    EXPECT_EQ(r.row(1), storedName(10));
}

TEST(PresetMode, UneditedPresetChangeLeavesTheCompareCopyAlone)
{
    PresetRig r;
    // Marker values: a preset change that saved the unedited state would replace both.
    r.mem().comparePreset.selectedTracks = {4};
    r.mem().tracks[12].blockB.volume = 33;
    r.tap(Key::Up);
    r.tap(Key::Right);
    EXPECT_EQ(r.mem().comparePreset.selectedTracks, (List{4}));
    EXPECT_EQ(r.mem().tracks[12].blockB.volume, 33);
}

TEST(PresetMode, RevertOutsidePresetStyleKeepsTheEditListAndSelectsTheStashedOne)
{
    PresetRig r;
    UiMemory& m = r.mem();
    m.comparePreset.selectedTracks = {2, 6};
    m.editPreset.selectedTracks = {1};
    m.tracks[10].usesEditBuffer = 1; // the compare copy's track 2 played the edit buffer
    m.currentTrack = 2;

    // With EditTrack as the last main mode, the compare list plays but the edit list keeps {1}.
    r.ui->lastMainMode = kEditTrackMode;
    revertPresetEdits(*r.ui);
    EXPECT_EQ(m.selectedTracks, (List{2, 6}));
    EXPECT_EQ(m.editPreset.selectedTracks, (List{1}));
    // Track 2 is playing and its compare entry, 10, has the edit buffer flag, so the buffer counts
    // as modified. Clearing that flag below turns this to 0.
    EXPECT_EQ(m.editBufferModified, 1);

    r.ui->lastMainMode = kEditSoundMode; // preset-style as well
    m.tracks[10].usesEditBuffer = 0;
    revertPresetEdits(*r.ui);
    EXPECT_EQ(m.editPreset.selectedTracks, (List{2, 6}));
    EXPECT_EQ(m.editBufferModified, 0);
}

// A loaded state may hold an edit or compare list without a panel track (and the factory compare
// copy holds none): entering PresetMode plays the edit list, the Preset key then the compare
// list, and a list left empty plays track 1, as the live list of a loaded state does.
TEST(PresetMode, AnEditOrCompareListWithoutPanelTracksPlaysTrackOne)
{
    struct Case
    {
        const char* what;
        List edit, compare;     // as saved
        List entered, compared; // what plays
        const char *enteredCells, *comparedCells;
    };
    // Numbers outside 1 to 8 are dropped first, and only an empty result turns into track 1: {2,
    // 200} leaves {2}, while {9} becomes {1}.
    const Case cases[] = {
        {"no panel track in the edit list", {9}, {}, {1}, {1}, "1-------", "1-------"},
        {"an empty edit list", {}, {4, 0}, {1}, {4}, "1-------", "---4----"},
        {"no panel track in the compare list", {2, 200}, {0}, {2}, {1}, "-2------", "1-------"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PanelRig r;
        UiMemory saved(vek::testrom::uiFirmware());
        saved.editPreset.selectedTracks = c.edit;
        saved.comparePreset.selectedTracks = c.compare;
        // The lists go through a written and loaded state, not straight into memory, so whatever
        // loading does to them is part of the test.
        loadUiState(*r.ui, writeUiState(saved));
        // Outlasts the power-on sequence of a warm or a cold load, so the Preset key acts at once.
        r.step(7000);
        ASSERT_EQ(r.ui->currentBaseMode, kSelectSoundMode);

        r.tap(Key::Preset);
        EXPECT_EQ(r.ui->memory.selectedTracks, c.entered);
        EXPECT_EQ(r.row(0).substr(8, 8), c.enteredCells);

        r.tap(Key::Preset); // the compare copy plays
        EXPECT_EQ(r.ui->memory.selectedTracks, c.compared);
        EXPECT_EQ(r.row(0).substr(8, 8), c.comparedCells);
    }
}

TEST(PresetMode, ToggleTrackInPresetTable)
{
    struct Case
    {
        const char* what;
        int midiMode, lastMainMode;
        List list;
        int track;
        std::uint8_t status;
        List expectedList;
        std::uint8_t expectedStatus;
    };
    // In MIDI modes 2 and 4 the toggle changes the track's status and leaves the list alone: 0 and
    // 1 become 3, and 2 and 3 become 1. In the other modes it changes the list, keeps it sorted
    // and never removes the last track, but only when the preset screen was the last main mode.
    const Case cases[] = {
        {"only track stays", 0, kPresetMode, {3}, 3, 0, {3}, 0},
        {"absent track joins", 0, kPresetMode, {3}, 5, 0, {3, 5}, 0},
        {"joins and sorts", 1, kPresetMode, {5, 2}, 1, 0, {1, 2, 5}, 0},
        {"present track leaves", 3, kPresetMode, {1, 3, 5}, 3, 0, {1, 5}, 0},
        {"other main mode", 0, kEditTrackMode, {3}, 5, 0, {3}, 0},
        {"mode 2 status 0", 2, kPresetMode, {3}, 5, 0, {3}, 3},
        {"mode 2 status 1", 2, kPresetMode, {3}, 5, 1, {3}, 3},
        {"mode 2 status 2", 2, kPresetMode, {3}, 5, 2, {3}, 1},
        {"mode 4 status 3", 4, kEditTrackMode, {3}, 5, 3, {3}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PresetRig r;
        UiMemory& m = r.mem();
        m.midiMode() = static_cast<std::uint8_t>(c.midiMode);
        r.ui->lastMainMode = c.lastMainMode;
        m.editPreset.selectedTracks = c.list;
        m.selectedTracks = c.list;
        m.currentTrack = c.track;
        TrackEntry& e = m.tracks[static_cast<std::size_t>(c.track)];
        e.blockA.midiStatus = e.blockB.midiStatus = c.status;
        m.presetModified = 0;

        toggleTrackInPreset(*r.ui);
        // Holds for each row of the table, even where neither the list nor the status changed.
        EXPECT_EQ(m.presetModified, 1);
        EXPECT_EQ(m.editPreset.selectedTracks, c.expectedList);
        EXPECT_EQ(e.blockA.midiStatus, c.expectedStatus);
        EXPECT_EQ(e.blockB.midiStatus, c.expectedStatus);
        // The playing list is compared only in the rows where the toggle works on the list.
        if (c.lastMainMode == kPresetMode && c.midiMode != 2 && c.midiMode != 4)
        {
            EXPECT_EQ(m.selectedTracks, c.expectedList);
        }
    }
}

TEST(PresetMode, TrackKeysStepOnReleaseAndTogetherToggleOnce)
{
    struct Case
    {
        std::vector<std::pair<Key, bool>> events;
        int from, to;
        List list; // the preset's list afterwards, starting from {1}
    };
    // A press alone moves nothing and the release makes the step, with 8 and 1 joined. Pressing
    // the second key toggles the track, and then neither release may step, whichever key came
    // first. The last case shows that a new press after the chord steps again, from 4 to 5.
    const Case cases[] = {
        {{{Key::TrackUp, true}}, 2, 2, {1}},
        {{{Key::TrackUp, true}, {Key::TrackUp, false}}, 2, 3, {1}},
        {{{Key::TrackUp, true}, {Key::TrackUp, false}}, 8, 1, {1}},
        {{{Key::TrackDown, true}, {Key::TrackDown, false}}, 1, 8, {1}},
        {{{Key::TrackUp, true}, {Key::TrackDown, true}, {Key::TrackUp, false}, {Key::TrackDown, false}}, 4, 4, {1, 4}},
        {{{Key::TrackDown, true}, {Key::TrackUp, true}, {Key::TrackUp, false}, {Key::TrackDown, false}}, 4, 4, {1, 4}},
        {{{Key::TrackUp, true},
          {Key::TrackDown, true},
          {Key::TrackDown, false},
          {Key::TrackUp, false},
          {Key::TrackUp, true},
          {Key::TrackUp, false}},
         4,
         5,
         {1, 4}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        PresetRig r;
        r.mem().currentTrack = c.from;
        r.redraw();
        r.mem().selectedTracks = {7}; // stale: every step takes the preset's list again
        for (const auto& [k, pressed] : c.events)
            keyEvent(*r.ui, k, pressed);
        EXPECT_EQ(r.mem().currentTrack, c.to);
        EXPECT_EQ(r.mem().editPreset.selectedTracks, c.list);
        // Only a step takes the preset's list over the stale {7}, so rows that end on the same
        // track are left out here.
        if (c.from != c.to)
        {
            EXPECT_EQ(r.mem().selectedTracks, c.list);
        }
        refreshLcdView(*r.ui);
        EXPECT_EQ(r.ui->lcdView.blink[static_cast<std::size_t>(7 + c.to)], 1);
    }
}

TEST(PresetMode, TrackCellsFollowModeActivityAndSelection)
{
    struct Case
    {
        const char* what;
        int midiMode;
        List selected;
        std::vector<int> offTracks;                // block A status 3
        std::vector<std::pair<int, int>> activity; // counter, value
        std::string cells;
    };
    const std::string nine(1, kActivityMark);
    // In modes 0, 3 and 5 a cell shows its digit if the track is selected. In modes 2 and 4 the
    // status of block A decides, and 3 hides the digit. Activity comes from counter 0 for the
    // selected tracks in mode 0, and from the track's own counter in modes 2 and 4, where it shows
    // even on a hidden track.
    const Case cases[] = {
        {"mode 0 idle", 0, {2, 4}, {}, {}, "-2-4----"},
        {"mode 0 any note marks the selected", 0, {2, 4}, {}, {{0, 1}}, "-" + nine + "-" + nine + "----"},
        {"mode 3 own counters ignored", 3, {2}, {}, {{2, 5}}, "-2------"},
        {"mode 4 status decides", 4, {1}, {5}, {}, "1234-678"},
        {"mode 4 activity even when off", 4, {1}, {3}, {{3, 1}}, "12" + nine + "45678"},
        {"mode 2 activity when on", 2, {1}, {}, {{3, 1}}, "12" + nine + "45678"},
        {"mode 5 own counters and list", 5, {2}, {}, {{3, 1}}, "-2------"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PresetRig r;
        UiMemory& m = r.mem();
        m.midiMode() = static_cast<std::uint8_t>(c.midiMode);
        m.selectedTracks = c.selected;
        // Every track starts as on, so only the tracks named in offTracks are hidden by status.
        for (int t = 1; t <= 8; ++t)
            m.tracks[static_cast<std::size_t>(t)].blockA.midiStatus = 0;
        for (int t : c.offTracks)
            m.tracks[static_cast<std::size_t>(t)].blockA.midiStatus = 3;
        m.noteActivity.fill(0);
        for (const auto& [counter, v] : c.activity)
            m.noteActivity[static_cast<std::size_t>(counter)] = static_cast<std::uint8_t>(v);
        r.redraw();
        EXPECT_EQ(r.cells(8, 8), c.cells);
    }
}

TEST(PresetMode, EnteringWithSoundHeldGivesThePresetThePlayingEffect)
{
    for (bool soundHeld : {false, true})
    {
        SCOPED_TRACE(soundHeld);
        PresetRig r;
        UiMemory& m = r.mem();
        r.tap(Key::Sound);
        ASSERT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
        // The playing effect (7, 0x42) and the preset's own (2, 0x11) differ in type and
        // parameters, so the result shows which one won.
        m.effectType = 7;
        m.effectParams.fill(0x42);
        m.editPreset.effectType = 2;
        m.editPreset.effectParams.fill(0x11);
        m.editPreset.selectedTracks = {3, 6};
        m.presetModified = 0;

        // Sound must go down before Preset and stay down. The playing effect is then copied into
        // the edit preset, which counts as an edit; without it, the preset's effect replaces the
        // playing one.
        if (soundHeld)
            r.press(Key::Sound);
        r.tap(Key::Preset);
        ASSERT_EQ(r.ui->currentBaseMode, kPresetMode);
        EXPECT_EQ(m.selectedTracks, (List{3, 6}));
        EXPECT_EQ(m.presetModified, soundHeld ? 1 : 0);
        EXPECT_EQ(m.effectType, soundHeld ? 7 : 2);
        EXPECT_EQ(m.editPreset.effectType, soundHeld ? 7 : 2);
        EXPECT_EQ(m.effectParams[0], soundHeld ? 0x42 : 0x11);
        EXPECT_EQ(r.row(1), soundHeld ? std::string("EDITED          ") : storedName(m.currentPreset));
    }
}

TEST(PresetMode, WritePageAndModeKeys)
{
    PresetRig r;
    std::vector<bool> asked;
    r.ui->startSaveHook = [&](Ui&, bool ask) { asked.push_back(ask); };
    r.tap(Key::Write);
    // Write only calls the hook, once and with ask set, and leaves the rest of the work to it.
    EXPECT_EQ(asked, (std::vector<bool>{true}));

    const std::string before = r.row(0) + r.row(1);
    r.tap(Key::Page);
    EXPECT_EQ(r.row(0) + r.row(1), before);
    EXPECT_EQ(r.mem().currentPreset, 0);

    r.ui->startSaveHook = nullptr;
    r.tap(Key::Write); // no hook: nothing at all
    EXPECT_EQ(r.ui->currentBaseMode, kPresetMode);

    r.tap(Key::Track);
    EXPECT_EQ(r.ui->currentBaseMode, kEditTrackMode);
}

TEST(PresetMode, MessageStaysForPageAndTrackKeysButAValueKeyEndsItAndActs)
{
    PresetRig r;
    for (Key k : {Key::Page, Key::TrackUp, Key::TrackDown})
    {
        SCOPED_TRACE(static_cast<int>(k));
        showMessage(*r.ui, kSomeMessage);
        r.tap(k);
        EXPECT_EQ(r.ui->overlays.size(), 1u);
        // The message outlives these keys, so it is removed here before the next key is tried.
        r.ui->clearOverlays();
    }
    // TrackUp and TrackDown had no effect under the message, so the track is still 1.
    EXPECT_EQ(r.mem().currentTrack, 1);

    showMessage(*r.ui, kSomeMessage);
    // One tap does two things: it closes the message and also steps the preset from 0 to 1.
    r.tap(Key::Up);
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_EQ(r.mem().currentPreset, 1);
    EXPECT_EQ(r.row(0).substr(0, 8), "PRESET01");
}

TEST(PresetMode, OutOfRangeCurrentNumbersDrawAndStepInsideTheStoredPresets)
{
    PresetRig r;
    r.mem().currentPreset = 200; // as a foreign writer could leave it
    r.mem().currentTrack = 12;
    r.redraw();
    // Numbers are pulled to the nearest valid one for drawing: 200 shows as 79, and track 12
    // blinks as track 8 in cell 7 + 8 = 15. Up then steps from 79, not from 200, and wraps to 0.
    EXPECT_EQ(r.row(0).substr(0, 8), "PRESET79");
    EXPECT_EQ(r.ui->lcdView.blink[15], 1);
    r.tap(Key::Up);
    EXPECT_EQ(r.mem().currentPreset, 0);
}

TEST(PresetMode, RepeatPaceFollowsTheScreensWorkAndThePresetDelay)
{
    // A press draws 42 units of work (clear 1, title 6, number 2, tracks 2 + 8 + 3, row move 4,
    // name 16): 40 ms beyond the 400 ms start, and every selection adds 25 ms. A repeat adds its
    // own 37 ms for that work to the shortened interval (400 * 13 / 16 = 325, then 264).
    PresetRig r;
    r.press(Key::Up);
    struct Step
    {
        int ms, preset;
    };
    // Each pair stops 1 ms before a repeat and then on it. The waits are 400 + 40 + 25 = 465, then
    // 325 + 37 + 25 = 387, then 264 + 37 + 25 = 326. A change in the drawing work or in the
    // selection delay moves these numbers.
    const Step steps[] = {{464, 1}, {1, 2}, {386, 2}, {1, 3}, {325, 3}, {1, 4}};
    for (const Step& s : steps)
    {
        r.step(s.ms);
        EXPECT_EQ(r.mem().currentPreset, s.preset) << "at " << r.ui->msClock;
    }
}
