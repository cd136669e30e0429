// SystemMode on the canonical synthetic data: the settings it edits, the System double press, the
// shortcuts run with System held, the analog test screen, the preset reset and the load wrapper.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PanelRig.h"
#include "testrom/UiData.h"
#include "ui/MidiModel.h"
#include "ui/FirmwareText.h"
#include "ui/Overlays.h"
#include "ui/UiWiring.h"
#include "ui/SystemArea.h"
#include "ui/UiState.h"

namespace vek::ui::test {
namespace {

// Drives a simulated front panel key by key and checks what the system pages do to the UI state
// and the 32-character display. SystemRig boots the panel, enters SystemMode and lets the
// double-press window pass; AnalogRig goes one shortcut further, into the analog test screen. The
// tests build a new rig for each case, so edits to memory, hooks or the clock don't carry over.
// Shortcuts need System down before the second key arrives, and screens that close by themselves
// need step() to move the clock on.
struct SystemRig : PanelRig
{
    // The tap ends with a System release, which starts the double-press window. Without the wait,
    // a test that presses System first could set off a panic instead of a plain press.
    SystemRig()
    {
        start();
        tap(Key::System);
        step(500); // well past a double press
    }

    // The held key goes down first and comes up last, so k arrives while it is still down. The
    // closing wait keeps a following System press from pairing with this release, and it also uses
    // up 500 ms of any timed screen the shortcut opened.
    void chord(Key held, Key k)
    {
        press(held);
        tap(k);
        release(held);
        step(500);
    }

    // Joining the rows lets a search match text that runs over from the first row into the second.
    std::string screen() { return row(0) + row(1); }
};

TEST(SystemMode, IsATransientPagedModeOverTheSystemSettings)
{
    SystemRig r;
    EXPECT_EQ(r.ui->currentBaseMode, kSystemMode);
    // Entering SystemMode leaves the remembered main mode alone; Write later relies on it to
    // choose what to store.
    EXPECT_EQ(r.ui->lastMainMode, kSelectSoundMode);
    // The first sub-page of page 16 (its six labels share one position; the last drawn shows).
    EXPECT_EQ(r.row(0).substr(0, 10), "PRG PRESET");

    // Walking the 18 items, Up at each changes that setting and no other.
    for (int n = 0; n < kSystemSettingCount; ++n)
    {
        // Taken anew for each item, so changes made by earlier rounds don't count against this
        // one.
        const auto before = r.ui->memory.systemSettings;
        r.tap(Key::Up);
        for (int k = 0; k < kSystemSettingCount; ++k)
        {
            const auto i = static_cast<std::size_t>(k);
            if (k != n)
            {
                EXPECT_EQ(r.ui->memory.systemSettings[i], before[i]) << "setting " << k << " after Up on " << n;
            }
        }
        const auto i = static_cast<std::size_t>(n);
        // An Up that changes nothing passes only if the setting already held 1 or 63; from any
        // other value it has to move.
        EXPECT_TRUE(r.ui->memory.systemSettings[i] != before[i] || before[i] == 1 || before[i] == 63)
            << "setting " << n << " did not change";
        r.tap(Key::Right);
    }
}

TEST(SystemMode, DoublePressOfSystemReleasesEveryNote)
{
    struct Case
    {
        int gap;
        bool panic;
    };
    // The gap runs from the release to the next press, and its limit is inclusive: 120 ms still
    // counts as a double press, 121 ms does not.
    for (const Case c : {Case{0, true}, Case{120, true}, Case{121, false}, Case{400, false}})
    {
        SystemRig r;
        // A planted note makes the release visible: the list must be empty after a panic and
        // untouched otherwise.
        systemArea(*r.ui).heldNotes.push_back(HeldNote{0, 60});
        const int before = r.ui->panicCount;
        r.press(Key::System);
        r.release(Key::System);
        r.step(c.gap);
        r.press(Key::System);
        // Checked while the key is still down, so the panic has to come from the second press and
        // not from its release.
        EXPECT_EQ(r.ui->panicCount, before + (c.panic ? 1 : 0)) << "gap " << c.gap;
        EXPECT_EQ(systemArea(*r.ui).heldNotes.empty(), c.panic) << "gap " << c.gap;
        EXPECT_EQ(r.ui->currentBaseMode, kSystemMode);
    }
}

TEST(SystemMode, FirstSystemPressAfterStartIsNoDoublePress)
{
    PanelRig r;
    r.start();
    // The start value lies far in the past: at clock 0 the gap is 0 - (-100000) = 100000 ms, well
    // over 120. A start value of 0 would give a gap of 0 and turn the first press into a panic.
    EXPECT_EQ(systemArea(*r.ui).lastSystemRelease, -100000);
    r.ui->msClock = 0; // even at the clock's very start
    r.press(Key::System);
    EXPECT_EQ(r.ui->panicCount, 0);
    EXPECT_EQ(r.ui->currentBaseMode, kSystemMode);
}

TEST(SystemShortcuts, SaveAndReloadKeepsTheMemoryAndRunsTheWarmStart)
{
    SystemRig r;
    r.ui->memory.systemSettings[12] = 7;
    r.ui->memory.presets[5].name = "KEPT PRESET     ";
    // Pressing System in SystemMode reselects it, which moves the remembered sub-page.
    r.press(Key::System);
    // The snapshot has to follow the System press, or the moved sub-page would show up as a
    // difference.
    const std::vector<std::uint8_t> before = writeUiState(r.ui->memory);
    r.tap(Key::Up);
    EXPECT_EQ(writeUiState(r.ui->memory), before);
    EXPECT_EQ(r.ui->booting, 1);
    ASSERT_FALSE(r.ui->overlays.empty()); // the power-on screens
    r.release(Key::System);
    // Long enough for the power-on screens to run out, after which the warm start ends in
    // SelectSound.
    r.step(7000);
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_EQ(writeUiState(r.ui->memory), before);
}

TEST(SystemShortcuts, FactoryResetAsksFirst)
{
    for (const bool yes : {false, true})
    {
        SystemRig r;
        r.ui->memory.systemSettings[12] = 7;
        r.ui->memory.presets[5].name = "CHANGED PRESET  ";
        r.press(Key::System);
        const std::vector<std::uint8_t> before = writeUiState(r.ui->memory);
        r.tap(Key::Down);
        // The question has to outlast the release of System, since the answer is given with no key
        // held.
        r.release(Key::System);
        EXPECT_NE(r.screen().find("FACTORY RESET?"), std::string::npos) << r.screen();
        // Up confirms and Down refuses. A refusal must leave the serialized memory identical byte
        // for byte.
        r.tap(yes ? Key::Up : Key::Down);
        if (!yes)
        {
            EXPECT_EQ(writeUiState(r.ui->memory), before);
            EXPECT_TRUE(r.ui->overlays.empty());
            EXPECT_EQ(r.ui->currentBaseMode, kSystemMode);
            continue;
        }
        const auto defaults = testrom::canonical::systemDefaults();
        EXPECT_EQ(std::vector<std::uint8_t>(r.ui->memory.systemSettings.begin(), r.ui->memory.systemSettings.end()),
                  defaults);
        // A separately reset memory supplies the expected preset, so the test needs no copy of the
        // default data.
        UiMemory fresh(*r.ui->image);
        fresh.reset();
        EXPECT_EQ(r.ui->memory.presets[5], fresh.presets[5]);
        r.step(7000);
        EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    }
}

TEST(SystemShortcuts, PresetResetWaitsThenShowsPresetModeWithDefaultPresets)
{
    SystemRig r;
    r.ui->memory.presets[5].name = "CHANGED PRESET  ";
    // A second changed preset, far from the first, shows that the reset reaches beyond a single
    // entry.
    r.ui->memory.presets[79].effectType = 9;
    UiMemory fresh(*r.ui->image);
    initPresets(fresh);

    r.chord(Key::System, Key::Preset);
    EXPECT_NE(r.screen().find("RESET PRESETS"), std::string::npos) << r.screen();
    // Here Write is the confirming key, unlike the factory reset, where it is Up.
    r.tap(Key::Write); // yes
    EXPECT_NE(r.screen().find("RESETTING"), std::string::npos) << r.screen();
    const std::string shown = r.screen();

    // Every key is swallowed for 1220 ms, mode keys and another System double press included.
    for (const Key k : {Key::Up, Key::Preset, Key::Sound, Key::System, Key::System, Key::Effects})
        r.tap(k);
    // The two System taps came with no step between them, so they would have counted as a double
    // press had they got through.
    EXPECT_EQ(r.ui->panicCount, 0);
    // The wait ends at 1219 + 1 = 1220 ms after the answer. This exact check relies on the taps
    // above not moving the clock. The presets must stay unchanged until that last millisecond.
    r.step(1219);
    EXPECT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_EQ(r.screen(), shown);
    EXPECT_EQ(r.ui->memory.presets[5].name, "CHANGED PRESET  ");
    r.step(1);
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_EQ(r.ui->currentBaseMode, kPresetMode);
    EXPECT_EQ(r.ui->memory.presets, fresh.presets);
}

TEST(SystemShortcuts, MessageAndDiagnosticScreens)
{
    SystemRig r;
    r.chord(Key::System, Key::Page);
    EXPECT_NE(r.screen().find("PAGE KEY"), std::string::npos) << r.screen();
    // With the 500 ms already spent in chord, the message has had 2500 ms to expire.
    r.step(2000);
    EXPECT_TRUE(r.ui->overlays.empty());

    r.chord(Key::System, Key::Effects);
    EXPECT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_NE(r.screen().find("ADR="), std::string::npos) << r.screen(); // the processor values
    // Cleared by hand so that the next shortcut starts from the system pages and the count of one
    // overlay belongs to it alone.
    r.ui->clearOverlays();

    r.chord(Key::System, Key::Write);
    EXPECT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_NE(r.screen().find("IN1"), std::string::npos) << r.screen();
}

TEST(SystemShortcuts, KeysWithoutSystemHeldAreTheSystemPagesOwn)
{
    SystemRig r;
    const auto before = r.ui->memory.systemSettings[0];
    // With System held the same key would save and reload; alone it edits the first setting.
    r.tap(Key::Up);
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_NE(r.ui->memory.systemSettings[0], before);
}

// By the time a test starts, System has been released and 500 ms have passed, so the screen must
// stay open without the key.
struct AnalogRig : SystemRig
{
    AnalogRig() { chord(Key::System, Key::Write); }
};

TEST(AnalogTests, ShowsFixedReadingsAndTogglesTheFirstTwoSubPages)
{
    AnalogRig r;
    // The text is 17 characters long, so 15 spaces fill the 32 cells and the last digit falls on
    // the second row.
    EXPECT_EQ(r.screen(), std::string("IN1=085 IN2 = 127") + std::string(15, ' '));
    EXPECT_EQ(r.ui->lastDrawnPage, -1);
    for (const Key k : {Key::Right, Key::Left, Key::Page})
    {
        // Two taps of each key bring the first sub-page back, so each key starts from the same
        // place. Left from the first sub-page also reaches the second, so the toggle works in both
        // directions.
        r.tap(k);
        EXPECT_EQ(r.screen(), std::string("BATTERY IN2 = 127") + std::string(15, ' ')) << static_cast<int>(k);
        r.tap(k);
        EXPECT_EQ(r.screen(), std::string("IN1=085 IN2 = 127") + std::string(15, ' ')) << static_cast<int>(k);
    }
    // Other keys and every release do nothing.
    for (const Key k : {Key::Up, Key::Down, Key::TrackUp, Key::TrackDown})
        r.tap(k);
    r.release(Key::System);
    EXPECT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_EQ(r.ui->currentBaseMode, kSystemMode);
}

TEST(AnalogTests, AGroupPageWithoutSubPagesShowsABlankScreen)
{
    // Page 23's table entry with count 0: there is no sub-page to pick by the page index.
    FirmwareImage image = testrom::uiFirmware();
    // Entries are 4 bytes long with the count in the last one: 4 * 23 + 3 = byte 95 of the table.
    image[kPageTableOffset + 4 * 23 + 3] = 0;
    PanelRig r(image);
    r.start();
    r.tap(Key::System);
    r.press(Key::System);
    r.tap(Key::Write);
    r.release(Key::System);
    EXPECT_EQ(r.row(0) + r.row(1), std::string(32, ' '));
    // Moving between sub-pages must also cope with a count of zero and leave the screen blank and
    // open.
    r.tap(Key::Right);
    EXPECT_EQ(r.row(0) + r.row(1), std::string(32, ' '));
    EXPECT_EQ(r.ui->overlays.size(), 1u);
}

TEST(AnalogTests, SystemClosesItAndModeKeysLeaveIt)
{
    {
        AnalogRig r;
        r.tap(Key::System);
        EXPECT_TRUE(r.ui->overlays.empty());
        EXPECT_EQ(r.ui->currentBaseMode, kSystemMode);
        const std::string shown = r.screen(); // SystemMode redrawn in full
        // Filling the display first means that any cell a fresh entry fails to draw would show as
        // '#' and break the comparison.
        r.ui->display.text.fill('#');
        r.ui->enterMode(kSystemMode);
        EXPECT_EQ(r.screen(), shown);
    }
    struct Case
    {
        Key k;
        int mode;
    };
    for (const Case c :
         {Case{Key::Track, kEditTrackMode}, Case{Key::Preset, kPresetMode}, Case{Key::Edit, kEditSoundMode},
          Case{Key::Sound, kSelectSoundMode}, Case{Key::Effects, kEffectsMode}})
    {
        AnalogRig r;
        r.tap(c.k);
        EXPECT_TRUE(r.ui->overlays.empty()) << static_cast<int>(c.k);
        EXPECT_EQ(r.ui->currentBaseMode, c.mode) << static_cast<int>(c.k);
    }
}

TEST(SystemWrite, StartsStoringByTheLastMainMode)
{
    struct Case
    {
        int lastMain;
        bool analog; // from the analog test screen instead of the system pages
        int hookAsk; // -1: the preset hook is not called
        const char* shows;
    };
    for (const Case c : {Case{kPresetMode, false, 1, nullptr}, Case{kEditTrackMode, false, 0, nullptr},
                         Case{kPresetMode, true, 1, nullptr}, Case{kSelectSoundMode, false, -1, "SAVE SOUND?"},
                         Case{kSelectSoundMode, true, -1, "SAVE SOUND?"}})
    {
        SystemRig r;
        if (c.analog)
            r.chord(Key::System, Key::Write);
        // Set after the shortcut and just before Write, so that the key press sees exactly this
        // mode.
        r.ui->lastMainMode = c.lastMain;
        // Three outcomes are told apart: -1 for no call, 0 for a call without asking, 1 for a call
        // that asks.
        int asked = -1;
        r.ui->startSaveHook = [&](Ui&, bool ask) { asked = ask ? 1 : 0; };
        r.tap(Key::Write);
        EXPECT_EQ(asked, c.hookAsk) << c.lastMain << " " << c.analog;
        if (c.shows)
            EXPECT_NE(r.screen().find(c.shows), std::string::npos) << r.screen();
        else
            EXPECT_TRUE(r.ui->overlays.empty());
    }
}

TEST(SystemWrite, ALabelOnlyItemOpensTheStoreScreensInstead)
{
    for (const bool hooked : {true, false})
    {
        SystemRig r;
        // One Right for each setting steps past the last of them, onto an item with a label but no
        // value.
        for (int n = 0; n < kSystemSettingCount; ++n)
            r.tap(Key::Right);
        EXPECT_NE(r.screen().find("SEND PRESETS"), std::string::npos) << r.screen();
        std::int32_t opened = 0;
        bool stored = false;
        if (hooked)
            r.ui->storeScreensHook = [&](Ui&, std::int32_t address) { opened = address; };
        else
            r.ui->storeScreensHook = nullptr; // store screens not connected
        r.ui->startSaveHook = [&](Ui&, bool) { stored = true; };
        // In this mode Write would normally call the save hook, so an unset flag shows that the
        // item takes precedence, even when no store screens are connected.
        r.ui->lastMainMode = kPresetMode;
        r.tap(Key::Write);
        EXPECT_EQ(opened, hooked ? static_cast<std::int32_t>(testrom::canonical::systemStoreItem) : 0);
        EXPECT_FALSE(stored);
        EXPECT_TRUE(r.ui->overlays.empty());
    }
}

TEST(SystemLoad, EveryLoadResetsTheMidiStateButKeepsTheSystemRelease)
{
    SystemRig r;
    // The reference is used again after the load, so the load has to reset this area in place.
    SystemArea& area = systemArea(*r.ui);
    area.runningStatus = 0x90;
    area.heldNotes.push_back(HeldNote{1, 64});
    area.programCache[3] = 9;
    r.release(Key::System); // a release in SystemMode is recorded
    const std::int64_t released = area.lastSystemRelease;
    EXPECT_EQ(released, r.ui->msClock);

    loadUiState(*r.ui, writeUiState(r.ui->memory));
    EXPECT_EQ(area.runningStatus, 0);
    EXPECT_TRUE(area.heldNotes.empty());
    EXPECT_EQ(area.programCache[3], -1);
    EXPECT_EQ(area.lastSystemRelease, released);
    EXPECT_FALSE(r.ui->overlays.empty()); // the wrapped callback: the power-on screens
}

TEST(SystemLoad, WithoutAWrappedCallbackALoadStartsInSelectSound)
{
    PanelRig r;
    r.start();
    // Cleared before connectSystem, which wraps whatever callback it finds; in the other order the
    // old one would still run.
    r.ui->loadCallback = nullptr;
    connectSystem(*r.ui);
    // The track plays the edit buffer, whose effect differs from the current one.
    r.current().usesEditBuffer = 1;
    // Replaces the low five bits with 7 and keeps the top three: 0xA2 would become 0xA7.
    r.ui->memory.editBuffer[203] = static_cast<std::uint8_t>((r.ui->memory.editBuffer[203] & 0xE0) | 7);
    // Differs from the 7 above, so the final check passes only if the load really takes over the
    // track's effect.
    r.ui->memory.effectType = 2;
    r.ui->enterMode(kEditTrackMode); // SelectSound takes the track's effect anew only after PresetMode
    // Leaves a message open so that the load has something to clear.
    showMessage(*r.ui, 0xC0554F);
    systemArea(*r.ui).runningStatus = 0x90;

    r.ui->loadCallback(*r.ui, false);
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_EQ(r.ui->memory.effectType, 7);
    EXPECT_EQ(systemArea(*r.ui).runningStatus, 0);
}

} // namespace
} // namespace vek::ui::test
