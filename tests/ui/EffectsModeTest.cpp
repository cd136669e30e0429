#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/ui/PanelRig.h"
#include "testrom/SyntheticRomSet.h"
#include "testrom/UiData.h"
#include "ui/Overlays.h"
#include "ui/PagedMode.h"
#include "ui/UiState.h"
#include "ui/UiWiring.h"

using namespace vek::ui;
using vek::ui::test::PanelRig;
namespace canonical = vek::testrom::canonical;

namespace {

using Params = std::array<std::uint8_t, 10>;

Params defaultsOf(int type)
{
    Params p{};
    for (int k = 0; k < 10; ++k)
        p[static_cast<std::size_t>(k)] = canonical::effectDefault(type, k);
    return p;
}

// Parameters no type's defaults share, so a reload always shows.
constexpr Params kOwnParams = {50, 51, 52, 53, 54, 55, 56, 57, 58, 59};

struct EffectsRig : PanelRig
{
    explicit EffectsRig(int type = 1)
    {
        start();
        setEffect(type);
    }

    // The current effect and the track's sound's, as after the sound was chosen (a first edit
    // takes the sound's effect).
    void setEffect(int type)
    {
        mem().effectType = static_cast<std::uint8_t>(type);
        mem().effectParams = kOwnParams;
        auto& sound = const_cast<SoundRecord&>(trackSound(mem(), mem().currentTrack));
        sound[203] = static_cast<std::uint8_t>((sound[203] & 0xE0) | type);
        for (int k = 0; k < 10; ++k)
            sound[193 + k] = kOwnParams[static_cast<std::size_t>(k)];
    }

    UiMemory& mem() { return ui->memory; }

    void showSubPage(int type, int index) { *pageMemoryEntry(*ui, 144 + type) = static_cast<std::uint8_t>(index); }

    // First blinking cell, -1 for none.
    int blinkAt()
    {
        refreshLcdView(*ui);
        for (int i = 0; i < 32; ++i)
            if (ui->lcdView.blink[static_cast<std::size_t>(i)] != 0)
                return i;
        return -1;
    }
};

// The selected value: the type's name on row 0 (cell 7), P0 on row 1 (cell 20).
constexpr int kTypeCell = 7;
constexpr int kFirstParamCell = 20;

TEST(EffectsMode, DrawsTheSubPageOfTheCurrentType)
{
    struct Case
    {
        int type;
        const char* row0;
        const char* row1;
    };
    for (const Case c :
         {Case{0, "EFFECT=DRY      ", "                "}, Case{1, "EFFECT=HALL     ", "TIM=50  DMP=51  "},
          Case{5, "EFFECT=CHORUS   ", "TIM=50  DMP=51  "}})
    {
        SCOPED_TRACE(c.type);
        EffectsRig r(c.type);
        r.tap(Key::Effects);
        EXPECT_EQ(r.ui->currentBaseMode, kEffectsMode);
        EXPECT_EQ(r.row(0), c.row0);
        EXPECT_EQ(r.row(1), c.row1);
        EXPECT_EQ(r.blinkAt(), kTypeCell);
        EXPECT_EQ(r.ui->lastMainMode, kSelectSoundMode); // transient
    }
}

// A type change: 380 ms of normal keys, then 100 ms busy with the defaults loaded 20 ms in and the
// queued keys run after the redraw at its end.
TEST(EffectsMode, TypeChangeLoadsDefaultsAndReplaysKeysAfterTheBusyPhase)
{
    EffectsRig r(1);
    r.tap(Key::Effects);
    r.tap(Key::Up);
    EXPECT_EQ(r.mem().effectType, 2);
    EXPECT_EQ(r.row(0), "EFFECT=ROOM     ");

    r.step(390);
    r.tap(Key::Right); // queued
    r.step(9);
    EXPECT_EQ(r.mem().effectParams, kOwnParams);
    r.step(1);
    EXPECT_EQ(r.mem().effectParams, defaultsOf(2));
    EXPECT_EQ(r.mem().effectType, 2);
    r.step(79);
    EXPECT_EQ(r.blinkAt(), kTypeCell);
    EXPECT_EQ(r.row(1), "TIM=50  DMP=51  "); // not redrawn yet
    r.step(1);
    EXPECT_EQ(r.row(1), "TIM=21  DMP=22  ");
    EXPECT_EQ(r.blinkAt(), kFirstParamCell); // the queued Right ran 90 ms after it was pressed
}

TEST(EffectsMode, KeysDuringTheDelayRunAtOnceAndASecondChangeDoesNotRestartIt)
{
    EffectsRig r(1);
    r.tap(Key::Effects);
    r.tap(Key::Up);
    r.step(200);
    r.tap(Key::Up); // type 3 within the delay
    EXPECT_EQ(r.row(0), "EFFECT=PLATE    ");
    r.tap(Key::Right); // not busy yet: runs now
    EXPECT_EQ(r.blinkAt(), kFirstParamCell);
    r.tap(Key::Left);
    r.step(199);
    EXPECT_EQ(r.mem().effectParams, kOwnParams);
    r.step(1); // 400 ms after the first change
    EXPECT_EQ(r.mem().effectParams, defaultsOf(3));
    r.step(70);
    r.tap(Key::Right); // busy: waits for the end, 480 ms after the first change
    r.step(9);
    EXPECT_EQ(r.blinkAt(), kTypeCell);
    r.step(1);
    EXPECT_EQ(r.blinkAt(), kFirstParamCell);
    EXPECT_EQ(r.row(1), "TIM=31  DMP=32  ");
    // No second phase follows.
    r.mem().effectParams = kOwnParams;
    r.step(1000);
    EXPECT_EQ(r.mem().effectParams, kOwnParams);
}

// The sub-page shown so far carries over to the new type's group when that group has it.
TEST(EffectsMode, SubPageCarriesOverWhenTheNewGroupHasIt)
{
    struct Case
    {
        int type;
        int index;
        Key key;
        int presses;
        int newType;
        int newIndex;
        const char* row1;
    };
    const Case cases[] = {
        {1, 2, Key::Up, 3, 4, 2, "MOD=45  RAT=46  "}, // three sub-pages to three
        {1, 2, Key::Up, 1, 2, 0, "TIM=21  DMP=22  "}, // three to two: back to the first
        {4, 2, Key::Down, 1, 3, 0, "TIM=31  DMP=32  "},
        {1, 0, Key::Down, 1, 0, 0, "                "}, // to the one-page group
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type * 100 + c.newType);
        EffectsRig r(c.type);
        r.showSubPage(c.type, c.index);
        r.tap(Key::Effects);
        for (int i = 0; i < c.presses; ++i)
            r.tap(c.key);
        ASSERT_EQ(r.mem().effectType, c.newType);
        r.step(480);
        EXPECT_EQ(r.mem().pageMemory[static_cast<std::size_t>(144 + c.newType)], c.newIndex);
        EXPECT_EQ(r.row(1), c.row1);
    }
}

TEST(EffectsMode, FirstEditInSoundModeMovesTheTrackToTheEditBuffer)
{
    EffectsRig r(1);
    const SoundRecord stored = trackSound(r.mem(), r.mem().currentTrack);
    r.mem().effectType = 4; // the shown effect gives way to the sound's at the first edit
    const int type = stored[203] & 0x1F;
    const auto soundsBefore = r.mem().internalSounds;
    r.showSubPage(4, 0);
    r.tap(Key::Effects);
    r.tap(Key::Right); // P0
    r.tap(Key::Up);
    EXPECT_EQ(r.mem().effectType, type);
    EXPECT_EQ(r.mem().effectParams[0], kOwnParams[0] + 1);

    EXPECT_EQ(r.current().usesEditBuffer, 1);
    EXPECT_EQ(r.mem().editBufferModified, 1);
    EXPECT_EQ(r.ui->display.leds[2], 2);
    const SoundRecord& e = r.mem().editBuffer;
    EXPECT_EQ(e[203] & 0xE0, stored[203] & 0xE0);
    EXPECT_EQ(e[203] & 0x1F, r.mem().effectType);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(e[193 + k], r.mem().effectParams[static_cast<std::size_t>(k)]) << k;
    EXPECT_EQ(r.mem().internalSounds, soundsBefore);
}

TEST(EffectsMode, EditsAndReloadsFollowTheEditBufferOrTheEditPreset)
{
    for (const bool presetMode : {false, true})
    {
        SCOPED_TRACE(presetMode);
        EffectsRig r(1);
        if (presetMode)
            r.tap(Key::Preset);
        r.setEffect(1);
        const SoundRecord bufferBefore = r.mem().editBuffer;
        r.tap(Key::Effects);
        r.tap(Key::Up); // type 2
        r.step(480);
        const Params d = defaultsOf(2);
        if (presetMode)
        {
            EXPECT_EQ(r.mem().presetModified, 1);
            EXPECT_EQ(r.mem().editPreset.effectType, 2);
            EXPECT_EQ(r.mem().editPreset.effectParams, d);
            EXPECT_EQ(r.mem().editBuffer, bufferBefore);
        }
        else
        {
            EXPECT_EQ(r.mem().editBuffer[203] & 0x1F, 2);
            for (int k = 0; k < 10; ++k)
                EXPECT_EQ(r.mem().editBuffer[193 + k], d[static_cast<std::size_t>(k)]) << k;
        }
    }
}

TEST(EffectsMode, TrackKeysAreSwallowedAndEditComparesOnlyFromTheSoundEditor)
{
    EffectsRig r(1);
    r.tap(Key::Effects);
    const std::string row1 = r.row(1);
    r.tap(Key::TrackUp);
    r.tap(Key::TrackDown);
    r.tap(Key::TrackUp);
    EXPECT_EQ(r.mem().currentTrack, 1);
    EXPECT_EQ(r.ui->currentBaseMode, kEffectsMode);
    EXPECT_EQ(r.row(1), row1);

    for (const int last : {kSelectSoundMode, kEditSoundMode})
    {
        SCOPED_TRACE(last);
        EffectsRig s(1);
        s.tap(last == kEditSoundMode ? Key::Edit : Key::Sound);
        s.tap(Key::Effects);
        s.tap(Key::Right);
        s.tap(Key::Up); // the first edit: the edit buffer plays
        ASSERT_EQ(s.mem().editBufferModified, 1);
        s.tap(Key::Edit);
        EXPECT_EQ(s.ui->currentBaseMode, kEditSoundMode);
        // From the sound editor, Edit compares at once: the stored sound plays again.
        EXPECT_EQ(s.mem().editBufferModified, last == kEditSoundMode ? 0 : 1);
    }
}

TEST(EffectsMode, WriteStoresByTheLastMainMode)
{
    struct Case
    {
        Key mainKey;
        bool ask;
    };
    for (const Case c : {Case{Key::Track, false}, Case{Key::Preset, true}})
    {
        EffectsRig r(1);
        std::vector<bool> calls;
        r.ui->startSaveHook = [&](Ui&, bool ask) { calls.push_back(ask); };
        r.tap(c.mainKey);
        r.tap(Key::Effects);
        r.tap(Key::Write);
        EXPECT_EQ(calls, std::vector<bool>{c.ask});
    }
    // From the sound screens the sound is stored: from SelectSound with the question first unless
    // the edit buffer holds an edit, from the sound editor without it.
    struct SoundCase
    {
        Key mainKey;
        bool edited;
        bool question;
    };
    for (const SoundCase c :
         {SoundCase{Key::Sound, false, true}, SoundCase{Key::Sound, true, false}, SoundCase{Key::Edit, false, false}})
    {
        SCOPED_TRACE(static_cast<int>(c.mainKey) * 10 + c.edited);
        EffectsRig r(1);
        r.tap(c.mainKey);
        r.mem().editBufferModified = c.edited ? 1 : 0;
        r.tap(Key::Effects);
        r.tap(Key::Write);
        ASSERT_EQ(r.ui->overlays.size(), 1u);
        EXPECT_EQ(dynamic_cast<Question*>(r.ui->overlays.back().get()) != nullptr, c.question);
    }
}

TEST(EffectsMode, StateLoadCancelsTheBusyPhaseAndDropsQueuedKeys)
{
    for (const int loadAt : {100, 420}) // in the delay, in the busy phase
    {
        SCOPED_TRACE(loadAt);
        EffectsRig r(1);
        r.tap(Key::Effects);
        r.tap(Key::Up);
        r.step(loadAt);
        const std::vector<std::uint8_t> chunk = writeUiState(r.mem());
        r.tap(Key::Right); // queued while busy
        loadUiState(*r.ui, chunk);
        r.step(7000);
        r.setEffect(1);
        r.tap(Key::Effects);
        EXPECT_EQ(r.blinkAt(), kTypeCell);
        r.step(1000);
        EXPECT_EQ(r.mem().effectParams, kOwnParams); // no reload left over
        EXPECT_EQ(r.blinkAt(), kTypeCell);           // no queued key left over
        r.tap(Key::Right);
        EXPECT_EQ(r.blinkAt(), kFirstParamCell); // keys run at once
    }
}

TEST(EffectsMode, BusyKeysDelayTheNextRepeatByTheBusyTimeLeft)
{
    EffectsRig r(1);
    r.tap(Key::Effects);
    r.tap(Key::Up);
    r.step(430); // 50 ms of the busy phase left
    r.press(Key::Right);
    EXPECT_EQ(r.ui->extraDelay, 50); // each key event starts from 0
    r.step(20);
    r.release(Key::Right);
    EXPECT_EQ(r.ui->extraDelay, 30);
}

// Remote-key commands can arrive faster than any hand: the queue keeps the first 64 events.
TEST(EffectsMode, ABusyPhaseQueuesABoundedNumberOfKeys)
{
    EffectsRig r(1);
    r.tap(Key::Effects);
    r.tap(Key::Up); // type 2: five selectable items on two sub-pages
    r.step(400);
    for (int i = 0; i < 200; ++i)
        r.tap(Key::Right);
    r.step(80);
    // 32 of the 200 Right presses ran: 32 mod 5 = 2 moves from the type to P1.
    EXPECT_EQ(r.row(1), "TIM=21  DMP=22  ");
    EXPECT_EQ(r.blinkAt(), 28);
}

// A page byte from the image that names no group page (144 + 0xC8 is past the page table) shows an
// empty screen whose keys do nothing harmful.
TEST(EffectsMode, APageByteBeyondThePageTableShowsNothing)
{
    static const vek::FirmwareImage image = [] {
        vek::FirmwareImage i = vek::testrom::uiFirmware();
        i[0x1D8E0 + 16 * 2] = 0xC8;
        return i;
    }();
    PanelRig r(image);
    r.start();
    r.ui->memory.effectType = 2;
    r.tap(Key::Effects);
    EXPECT_EQ(r.row(0), std::string(16, ' '));
    for (const Key k : {Key::Up, Key::Right, Key::Left, Key::Down, Key::Page})
        r.tap(k);
    EXPECT_EQ(r.ui->memory.effectType, 2);
    EXPECT_EQ(r.ui->currentBaseMode, kEffectsMode);
}

// In the whole canonical image effect row 0 shares its bytes with the engine's tables: type 0's
// defaults are whatever lies there, read like any other row.
TEST(EffectsMode, TypeZeroDefaultsAreTheSharedRowBytesOfTheWholeImage)
{
    static const vek::FirmwareImage image = vek::testrom::canonicalFirmware().image();
    PanelRig r(image);
    r.start();
    r.ui->memory.effectType = 1;
    r.ui->memory.effectParams = kOwnParams;
    r.ui->memory.editBufferModified = 1; // the shown effect stays at the first edit
    r.current().usesEditBuffer = 1;
    r.ui->memory.editBuffer[203] = 1;
    r.tap(Key::Effects);
    r.tap(Key::Down);
    r.step(480);
    EXPECT_EQ(r.ui->memory.effectType, 0);
    EXPECT_EQ(r.ui->memory.effectParams, effectDefaults(image, 0).params);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(r.ui->memory.effectParams[static_cast<std::size_t>(k)], image[0x1D8E2 + k]) << k;
    EXPECT_EQ(r.row(0).substr(0, 10), "EFFECT=DRY");
}

// --- the processor value screen ----------------------------------------------------------------

struct ValueRig : EffectsRig
{
    ValueRig() { open(); }
    void open() { ui->shortcuts.at(Key::Effects)(*ui); }
    // Holds `held`, taps `k`, releases `held`.
    void chord(Key held, Key k)
    {
        press(held);
        tap(k);
        release(held);
    }
};

TEST(ProcessorValueScreen, DrawsFourBytesWithOnlyTheFirstBlinking)
{
    ValueRig r;
    EXPECT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_EQ(r.row(0), "ADR=00    PV    ");
    EXPECT_EQ(r.row(1), "B=00 C=00 D=00  ");
    refreshLcdView(*r.ui);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(r.ui->lcdView.blink[static_cast<std::size_t>(i)], i == 4 || i == 5 ? 1 : 0) << i;
    EXPECT_EQ(r.ui->lastDrawnPage, -1);
}

TEST(ProcessorValueScreen, ValueKeysStepClampAndJumpWithinTheItemRange)
{
    ValueRig r;
    struct Step
    {
        Key held; // Write = none
        Key k;
        const char* row0;
    };
    const Step steps[] = {
        {Key::Write, Key::Up, "ADR=10    PV    "}, // 0 + 1 is below the minimum
        {Key::Write, Key::Up, "ADR=11    PV    "},   {Key::Write, Key::Down, "ADR=10    PV    "},
        {Key::Write, Key::Down, "ADR=10    PV    "}, {Key::Down, Key::Up, "ADR=48    PV    "}, // middle of 0x10..0x7F
        {Key::Up, Key::Right, "ADR=7F    PV    "},   {Key::Write, Key::Up, "ADR=7F    PV    "},
        {Key::Down, Key::Left, "ADR=10    PV    "},  {Key::Write, Key::Left, "ADR=10    PV    "}, // alone: nothing
    };
    for (const Step& s : steps)
    {
        if (s.held == Key::Write)
            r.tap(s.k);
        else
            r.chord(s.held, s.k);
        EXPECT_EQ(r.row(0), s.row0);
        EXPECT_EQ(r.blinkAt(), 4);
    }
    EXPECT_EQ(r.ui->overlays.size(), 1u);
}

TEST(ProcessorValueScreen, WriteReadsThreeBytesAndOnlyThenPageLeaves)
{
    for (const bool withReader : {false, true})
    {
        SCOPED_TRACE(withReader);
        ValueRig r;
        std::vector<int> asked;
        if (withReader)
            r.ui->processorValueReader = [&](int a) {
                asked.push_back(a);
                return static_cast<int>(0xAB123456u);
            };
        r.tap(Key::Up);
        r.tap(Key::Page); // nothing read yet
        EXPECT_EQ(r.ui->overlays.size(), 1u);
        r.tap(Key::Write);
        EXPECT_EQ(r.row(1), withReader ? "B=12 C=34 D=56  " : "B=00 C=00 D=00  ");
        EXPECT_EQ(r.row(0), "ADR=10    PV    ");
        if (withReader)
        {
            EXPECT_EQ(asked, std::vector<int>{0x10});
        }
        r.tap(Key::Page);
        EXPECT_TRUE(r.ui->overlays.empty());
        EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    }
}

TEST(ProcessorValueScreen, ModeKeysLeaveForTheirMode)
{
    struct Case
    {
        Key k;
        int mode;
    };
    for (const Case c :
         {Case{Key::Effects, kEffectsMode}, Case{Key::Track, kEditTrackMode}, Case{Key::Preset, kPresetMode},
          Case{Key::Edit, kEditSoundMode}, Case{Key::Sound, kSelectSoundMode}})
    {
        ValueRig r;
        r.tap(Key::TrackUp); // other keys do nothing
        ASSERT_EQ(r.ui->overlays.size(), 1u);
        r.tap(c.k);
        EXPECT_TRUE(r.ui->overlays.empty());
        EXPECT_EQ(r.ui->currentBaseMode, c.mode);
    }
}

TEST(ProcessorValueScreen, SystemHeldRedrawsOrRunsTheShortcut)
{
    ValueRig r;
    int upRuns = 0;
    int writeRuns = 0;
    r.ui->shortcuts[Key::Up] = [&](Ui&) { ++upRuns; };
    r.ui->shortcuts[Key::Write] = [&](Ui&) { ++writeRuns; };
    r.ui->shortcuts.erase(Key::Down);

    r.ui->display.text.fill('#');
    r.chord(Key::System, Key::Effects); // a redraw, and Write reads again
    EXPECT_EQ(r.row(0), "ADR=00    PV    ");
    r.tap(Key::Write);
    EXPECT_EQ(writeRuns, 0);
    r.chord(Key::System, Key::Down); // no shortcut: nothing
    EXPECT_EQ(r.ui->overlays.size(), 1u);

    r.chord(Key::System, Key::Up);
    EXPECT_EQ(upRuns, 1);
    EXPECT_TRUE(r.ui->overlays.empty());

    // System pressed on the screen makes a later Write the System shortcut's.
    r.open();
    r.tap(Key::System);
    r.tap(Key::Write);
    EXPECT_EQ(writeRuns, 1);
    EXPECT_TRUE(r.ui->overlays.empty());
}

TEST(ProcessorValueScreen, BytesAreSharedBetweenScreensAndClearedByALoad)
{
    ValueRig r;
    r.ui->processorValueReader = [](int) { return 0x010203; };
    r.tap(Key::Up);
    r.tap(Key::Write);
    r.tap(Key::Effects);
    r.open();
    EXPECT_EQ(r.row(0), "ADR=10    PV    ");
    EXPECT_EQ(r.row(1), "B=01 C=02 D=03  ");
    r.tap(Key::Page); // a new screen has read nothing yet
    EXPECT_EQ(r.ui->overlays.size(), 1u);

    loadUiState(*r.ui, writeUiState(r.mem()));
    r.step(7000);
    r.open();
    EXPECT_EQ(r.row(0), "ADR=00    PV    ");
    EXPECT_EQ(r.row(1), "B=00 C=00 D=00  ");
}

} // namespace
