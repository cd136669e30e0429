#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testrom/FirmwareBuilder.h"
#include "testrom/UiData.h"
#include "ui/FirmwareText.h"
#include "ui/MidiModel.h"
#include "ui/PagedMode.h"
#include "ui/Ui.h"
#include "ui/UiMemory.h"

using namespace vek::ui;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sub-page offsets of the canonical EditTrack groups (page number = offset / 4).
constexpr int kSoundPage = 180 * 4;
constexpr int kRangePage = 181 * 4;
constexpr int kVolumePage = 182 * 4;
constexpr int kTextOnlyPage = 185 * 4;
constexpr int kBusPage = 186 * 4;

class EditTrackScreen : public ::testing::Test
{
protected:
    void SetUp() override { start(vek::testrom::uiFirmware()); }

    void start(const vek::FirmwareImage& image)
    {
        ui = std::make_unique<Ui>(image);
        tap(Key::Track);
        ASSERT_EQ(ui->currentBaseMode, kEditTrackMode);
    }
    void press(Key k) { keyEvent(*ui, k, true); }
    void release(Key k) { keyEvent(*ui, k, false); }
    void tap(Key k)
    {
        press(k);
        release(k);
    }
    void taps(Key k, int n)
    {
        for (int i = 0; i < n; ++i)
            tap(k);
    }
    // A value key held while a parameter key is tapped: a jump.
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
    std::string blinkingText() const
    {
        std::string s;
        for (int i = 0; i < kLcdCells; ++i)
            if (ui->display.blink[static_cast<std::size_t>(i)] != 0)
                s += ui->display.text[static_cast<std::size_t>(i)];
        return s;
    }
    TrackEntry& track(int t) { return ui->memory.tracks[static_cast<std::size_t>(t)]; }
    TrackEntry& current() { return track(ui->memory.currentTrack); }
    Bytes takeMidi() { return std::exchange(ui->midiOut, {}); }
    // Selects group g (0 or 1) with the Page key held.
    void group(int g)
    {
        press(Key::Page);
        while (ui->memory.editSoundState[1] != g)
            tap(Key::Up);
        release(Key::Page);
    }
    // Walks right until the selected value shows `text` on the row given (at most 20 moves).
    void selectShown(const std::string& label)
    {
        for (int i = 0; i < 20; ++i)
        {
            if (selectedLabel() == label)
                return;
            tap(Key::Right);
        }
        FAIL() << "no entry " << label;
    }
    // The label left of the blinking value.
    std::string selectedLabel() const
    {
        int first = -1;
        for (int i = 0; i < kLcdCells && first < 0; ++i)
            if (ui->display.blink[static_cast<std::size_t>(i)] != 0)
                first = i;
        if (first < 1)
            return {};
        std::string s;
        int i = first - 1;
        if (ui->display.text[static_cast<std::size_t>(i)] == '=')
            --i;
        for (; i >= 0 && i / 16 == first / 16 && ui->display.text[static_cast<std::size_t>(i)] != ' '; --i)
            s.insert(s.begin(), ui->display.text[static_cast<std::size_t>(i)]);
        return s;
    }

    std::unique_ptr<Ui> ui;
};

TEST_F(EditTrackScreen, EnteringSelectsTheTrackAloneAndShowsItsSound)
{
    EXPECT_EQ(row(0), "TRK1 INT 00     ");
    EXPECT_EQ(row(1), vek::testrom::canonical::factorySoundName(0));
    EXPECT_EQ(blinkingText(), "INT");
    EXPECT_EQ(ui->memory.selectedTracks, Bytes{1});
    EXPECT_EQ(ui->display.leds[0], 1);
    EXPECT_EQ(ui->display.leds[1], 0);
}

// The entry cursor walks the raw entries of the current group, skipping texts and hidden items,
// and wraps within the group; a text-only sub-page is a stop with nothing selected.
TEST_F(EditTrackScreen, RightWalksTheEntriesOfTheGroupAndWraps)
{
    struct Step
    {
        int subPage;
        std::string blinking;
    };
    const std::vector<Step> soundGroup = {{kSoundPage, "00"},  {kRangePage, "A0 "}, {kRangePage, "C8 "},
                                          {kRangePage, "+0"},  {kRangePage, "+00"}, {kVolumePage, "127"},
                                          {kSoundPage, "INT"}, {kSoundPage, "00"}};
    for (const Step& s : soundGroup)
    {
        tap(Key::Right);
        EXPECT_EQ(ui->lastDrawnPage, s.subPage) << s.blinking;
        EXPECT_EQ(blinkingText(), s.blinking);
    }

    group(1);
    const std::vector<Step> midiGroup = {{183 * 4, "01"},  {183 * 4, "CHN"},   {183 * 4, "ON"},  {184 * 4, "000"},
                                         {184 * 4, "000"}, {184 * 4, "000"},   {184 * 4, "000"}, {kTextOnlyPage, ""},
                                         {kBusPage, "4"},  {187 * 4, "VOICE"}, {183 * 4, "MID"}};
    EXPECT_EQ(blinkingText(), "MID");
    for (const Step& s : midiGroup)
    {
        tap(Key::Right);
        EXPECT_EQ(ui->lastDrawnPage, s.subPage) << s.blinking;
        EXPECT_EQ(blinkingText(), s.blinking);
    }
}

TEST_F(EditTrackScreen, TheTextOnlySubPageLeavesValueKeysWithoutEffect)
{
    group(1);
    taps(Key::Right, 8);
    ASSERT_EQ(ui->lastDrawnPage, kTextOnlyPage);
    EXPECT_EQ(row(0), "NO ITEMS        ");
    const TrackEntry before = current();
    tap(Key::Up);
    tap(Key::Down);
    EXPECT_EQ(current(), before);
    EXPECT_EQ(blinkingText(), "");
}

TEST_F(EditTrackScreen, LeftLandsOnTheFirstOfTheKeyPairAndWrapsBackwards)
{
    // From the bank (first selectable entry of the first sub-page) Left wraps to the last sub-page.
    tap(Key::Left);
    EXPECT_EQ(ui->lastDrawnPage, kVolumePage);
    tap(Key::Left);
    EXPECT_EQ(blinkingText(), "+00");
    tap(Key::Left);
    EXPECT_EQ(blinkingText(), "+0");
    tap(Key::Left); // onto the key range: its low key, not its high key
    EXPECT_EQ(selectedLabel(), "LO");
    tap(Key::Left);
    EXPECT_EQ(ui->lastDrawnPage, kSoundPage);
    EXPECT_EQ(blinkingText(), "00");
}

TEST_F(EditTrackScreen, EachSubPageRemembersItsEntryAcrossModes)
{
    taps(Key::Right, 4); // OCT on the key-range sub-page
    ASSERT_EQ(blinkingText(), "+0");
    const Bytes cursors = ui->memory.namedSettings.at("editTrackEntries");
    EXPECT_EQ(cursors.size(), 8u); // 3 + 5 sub-pages
    EXPECT_EQ(cursors[1], 2);      // the third raw entry of sub-page 181

    tap(Key::Sound);
    tap(Key::Track);
    EXPECT_EQ(ui->lastDrawnPage, kRangePage);
    EXPECT_EQ(blinkingText(), "+0");
}

// With Page held the parameter keys step whole sub-pages and land on each one's remembered entry.
TEST_F(EditTrackScreen, PageHeldStepsSubPagesToTheirRememberedEntries)
{
    taps(Key::Right, 5); // ST, the last entry of the key-range sub-page
    ASSERT_EQ(blinkingText(), "+00");
    taps(Key::Right, 2); // on over the volume to the bank
    ASSERT_EQ(blinkingText(), "INT");
    press(Key::Page);
    tap(Key::Right);
    EXPECT_EQ(ui->lastDrawnPage, kRangePage);
    EXPECT_EQ(blinkingText(), "+00");
    tap(Key::Left);
    tap(Key::Left);
    EXPECT_EQ(ui->lastDrawnPage, kVolumePage);
    EXPECT_EQ(blinkingText(), "127");
    release(Key::Page);
    EXPECT_EQ(row(0), "VOL=127         ");
}

TEST_F(EditTrackScreen, TrackKeyReselectsTheNextSubPage)
{
    tap(Key::Track);
    EXPECT_EQ(ui->lastDrawnPage, kRangePage);
    EXPECT_EQ(blinkingText(), "A0 ");
    tap(Key::Track);
    EXPECT_EQ(ui->lastDrawnPage, kVolumePage);
    tap(Key::Track);
    EXPECT_EQ(ui->lastDrawnPage, kSoundPage);
}

TEST_F(EditTrackScreen, TrackKeysStepAndWrapOnRelease)
{
    struct Case
    {
        int from;
        Key key;
        int to;
    };
    for (const Case& c :
         {Case{8, Key::TrackUp, 1}, Case{1, Key::TrackDown, 8}, Case{3, Key::TrackUp, 4}, Case{3, Key::TrackDown, 2}})
    {
        ui->memory.currentTrack = c.from;
        tap(Key::Sound);
        tap(Key::Track);
        ui->display.leds[2] = 2;
        track(c.to).usesEditBuffer = 1;
        press(c.key);
        EXPECT_EQ(ui->memory.currentTrack, c.from) << "changes only on release";
        release(c.key);
        EXPECT_EQ(ui->memory.currentTrack, c.to);
        EXPECT_EQ(ui->memory.selectedTracks, Bytes{static_cast<std::uint8_t>(c.to)});
        EXPECT_EQ(track(c.to).usesEditBuffer, 0);
        EXPECT_EQ(ui->display.leds[2], 0);
        EXPECT_EQ(row(0), "TRK" + std::to_string(c.to) + " INT " + (c.to <= 10 ? "0" : "") + std::to_string(c.to - 1)
                              + "     ");
    }
}

// The new track's set-up goes out, then the set-ups of the selected tracks (the same track): the
// caches hold back the repeated controllers but not the repeated program change.
TEST_F(EditTrackScreen, ANewTrackThatSendsMidiGetsItsSetUp)
{
    track(2).blockA.midiStatus = track(2).blockB.midiStatus = 0;
    track(2).blockB.program = 5;
    ui->memory.programChangeEnabled() = 1;
    ui->memory.controllersEnabled() = 1;
    takeMidi();
    tap(Key::TrackUp);
    const Bytes midi = takeMidi();
    ASSERT_GE(midi.size(), 4u);
    EXPECT_EQ((Bytes{midi[0], midi[1], midi[2]}), (Bytes{0xB1, 0, 0}));
    int programs = 0;
    for (std::size_t i = 0; i + 1 < midi.size(); ++i)
        if (midi[i] == 0xC1 && midi[i + 1] == 5)
            ++programs;
    EXPECT_EQ(programs, 2);
    tap(Key::TrackUp); // track 3 plays internally: nothing
    EXPECT_EQ(takeMidi(), Bytes{});
}

TEST_F(EditTrackScreen, BothTrackKeysToggleTheTrackAndChangeNoTrack)
{
    ui->memory.currentTrack = 3;
    ui->memory.midiMode() = 2; // the toggle switches the track's status
    track(3).blockA.midiStatus = track(3).blockB.midiStatus = 1;
    ui->memory.presetModified = 0;
    press(Key::TrackUp);
    press(Key::TrackDown);
    EXPECT_EQ(ui->memory.presetModified, 1);
    EXPECT_EQ(track(3).blockA.midiStatus, 3);
    EXPECT_EQ(track(3).blockB.midiStatus, 3);
    release(Key::TrackUp);
    release(Key::TrackDown);
    EXPECT_EQ(ui->memory.currentTrack, 3);
    // The chord is over: the next release steps again.
    tap(Key::TrackUp);
    EXPECT_EQ(ui->memory.currentTrack, 4);
}

TEST_F(EditTrackScreen, BankStepsOnlyBetweenItsTwoSoundBanks)
{
    struct Case
    {
        int from;
        Key key;
        std::optional<Key> held;
        int to;
    };
    const std::vector<Case> cases = {
        {0, Key::Up, {}, 1},         {1, Key::Up, {}, 1},          {3, Key::Down, {}, 1},
        {2, Key::Up, {}, 2},         {0, Key::Down, {}, 0},        {2, Key::Down, {}, 1},
        {0, Key::Right, Key::Up, 1}, {1, Key::Left, Key::Down, 0}, {3, Key::Down, Key::Up, 1}};
    for (const Case& c : cases)
    {
        TrackEntry& t = current();
        t.blockA.bank = t.blockB.bank = static_cast<std::uint8_t>(c.from);
        t.usesEditBuffer = 1;
        ui->memory.presetModified = 0;
        if (c.held)
            jump(*c.held, c.key);
        else
            tap(c.key);
        EXPECT_EQ(t.blockB.bank, c.to) << c.from;
        EXPECT_EQ(t.blockA.bank, c.to) << c.from;
        EXPECT_EQ(ui->memory.presetModified, 1) << "also when nothing changes";
        EXPECT_EQ(t.usesEditBuffer, c.to != c.from ? 0 : 1);
    }
}

TEST_F(EditTrackScreen, TheNameAndEffectFollowTheBank)
{
    UiMemory& m = ui->memory;
    setNameChar(m.internalSounds[0], 0, 'I');
    m.internalSounds[0][203] = static_cast<std::uint8_t>((m.internalSounds[0][203] & 0xE0) | 9);
    m.factorySounds[0][203] = static_cast<std::uint8_t>((m.factorySounds[0][203] & 0xE0) | 4);
    tap(Key::Sound);
    tap(Key::Track);
    EXPECT_EQ(row(1), "IACTORY TONE 00 ");
    tap(Key::Up);
    EXPECT_EQ(row(0), "TRK1 FAC 00     ");
    EXPECT_EQ(row(1), "FACTORY TONE 00 ");
    EXPECT_EQ(m.effectType, 4);
    EXPECT_EQ(blinkingText(), "FAC");
}

TEST_F(EditTrackScreen, SoundNumberClearsTheEditBufferAndTakesTheSoundsEffect)
{
    UiMemory& m = ui->memory;
    m.internalSounds[1][203] = static_cast<std::uint8_t>((m.internalSounds[1][203] & 0xE0) | 11);
    current().usesEditBuffer = 1;
    tap(Key::Right);
    tap(Key::Up);
    EXPECT_EQ(current().blockA.number, 1);
    EXPECT_EQ(current().blockB.number, 1);
    EXPECT_EQ(current().usesEditBuffer, 0);
    EXPECT_EQ(m.effectType, 11);
    EXPECT_EQ(row(0), "TRK1 INT 01     ");
    EXPECT_EQ(row(1), vek::testrom::canonical::factorySoundName(1));
}

TEST_F(EditTrackScreen, TranspositionStepsJumpsAndRefusals)
{
    struct Case
    {
        int from;
        std::string label; // OCT or ST
        Key key;
        std::optional<Key> held;
        int to;
    };
    const std::vector<Case> cases = {
        {0, "OCT", Key::Up, {}, 12},          {48, "OCT", Key::Up, {}, 48},
        {-48, "OCT", Key::Down, {}, -48},     {59, "ST", Key::Up, {}, 59},
        {-59, "ST", Key::Down, {}, -59},      {23, "ST", Key::Up, {}, 24},
        {-1, "ST", Key::Down, {}, -2},        {5, "OCT", Key::Right, Key::Up, 53},
        {17, "OCT", Key::Up, Key::Down, 5},   {30, "ST", Key::Right, Key::Up, 35},
        {30, "ST", Key::Left, Key::Down, 24}, {-30, "ST", Key::Left, Key::Down, -35},
        {4, "ST", Key::Right, Key::Up, 11},   {4, "ST", Key::Left, Key::Down, -11},
        {59, "OCT", Key::Right, Key::Up, 59},
    };
    for (const Case& c : cases)
    {
        TrackEntry& t = current();
        t.blockA.transpose = t.blockB.transpose = static_cast<std::uint8_t>(static_cast<std::int8_t>(c.from));
        t.blockA.volume = 1; // A takes B's sound bytes with every change, refused or not
        ui->memory.presetModified = 0;
        tap(Key::Sound);
        tap(Key::Track);
        selectShown(c.label);
        if (c.held)
            jump(*c.held, c.key);
        else
            tap(c.key);
        EXPECT_EQ(static_cast<std::int8_t>(t.blockA.transpose), c.to) << c.from << " " << c.label;
        EXPECT_EQ(t.blockB.transpose, t.blockA.transpose);
        EXPECT_EQ(t.blockA.volume, t.blockB.volume);
        EXPECT_EQ(ui->memory.presetModified, 1);
    }
}

TEST_F(EditTrackScreen, TranspositionShowsOctavesAndSemitonesSigned)
{
    current().blockA.transpose = static_cast<std::uint8_t>(std::int8_t{-27});
    tap(Key::Right);
    tap(Key::Right);
    EXPECT_EQ(row(1), "OCT=-2  ST=-03  ");
}

// Values reach both blocks at the same index, in the bit position each item's display expects.
TEST_F(EditTrackScreen, ItemsWriteBothBlocks)
{
    struct Case
    {
        int group;
        std::string label;
        Key key;
        std::optional<Key> held;
        int byte;
        int value;
    };
    const std::vector<Case> cases = {
        {0, "VOL", Key::Down, {}, 3, 126},
        {0, "LO", Key::Right, Key::Up, 13, 108},
        {0, "HI", Key::Left, Key::Down, 14, 21},
        {1, "ST", Key::Up, {}, 10, 2},
        {1, "CH", Key::Up, {}, 12, 1},
        {1, "PR", Key::Up, {}, 11, 2},
        {1, "SU", Key::Down, {}, 7, 0},
        {1, "PRG", Key::Up, {}, 8, 1},
        {1, "BS", Key::Up, {}, 2, 1},
        {1, "TI", Key::Up, {}, 5, 1},
        {1, "RL", Key::Up, {}, 6, 1},
        {1, "BUS", Key::Down, {}, 9, 3},
        {1, "PAN", Key::Up, {}, 4, 0x81},
    };
    for (const Case& c : cases)
    {
        tap(Key::Sound);
        tap(Key::Track);
        group(c.group);
        selectShown(c.label);
        if (c.held)
            jump(*c.held, c.key);
        else
            tap(c.key);
        EXPECT_EQ(current().blockA[c.byte], c.value) << c.label;
        EXPECT_EQ(current().blockB[c.byte], c.value) << c.label;
    }
}

TEST_F(EditTrackScreen, ChangedValueBlinksInPlace)
{
    taps(Key::Right, 6);
    ASSERT_EQ(row(0), "VOL=127         ");
    tap(Key::Down);
    EXPECT_EQ(row(0), "VOL=126         ");
    EXPECT_EQ(blinkingText(), "126");
}

// Sound-related changes of a track that sends MIDI go out on its channel, through the caches.
TEST_F(EditTrackScreen, ChangesAreSentOnTheTracksChannel)
{
    struct Case
    {
        int group;
        std::string label;
        std::vector<Key> keys;
        Bytes midi;
    };
    const std::vector<Case> cases = {
        {0, "VOL", {Key::Down, Key::Up, Key::Up}, {0xB2, 7, 126, 7, 127}},
        {1, "PRG", {Key::Up, Key::Up, Key::Down}, {0xC2, 1, 2, 1}},
        {1, "BS", {Key::Up}, {0xB2, 0, 0, 32, 1, 0xC2, 0}},
        {1, "TI", {Key::Up, Key::Down}, {0xB2, 71, 1, 71, 0}},
        {1, "RL", {Key::Up}, {0xB2, 72, 65}},
        {1, "CH", {Key::Down}, {}},
    };
    for (const Case& c : cases)
    {
        ui = std::make_unique<Ui>(vek::testrom::uiFirmware());
        ui->memory.currentTrack = 3;
        track(3).blockA.midiStatus = track(3).blockB.midiStatus = 0;
        ui->memory.controllersEnabled() = 1;
        ui->memory.programChangeEnabled() = 1;
        tap(Key::Track);
        group(c.group);
        selectShown(c.label);
        takeMidi();
        // The set-ups sent on entering leave a running status; start the expected bytes afresh.
        systemArea(*ui).runningStatus = 0;
        for (Key k : c.keys)
            tap(k);
        EXPECT_EQ(takeMidi(), c.midi) << c.label;
    }
}

TEST_F(EditTrackScreen, NothingIsSentForInternalTracksOrWithControllersOff)
{
    taps(Key::Right, 6); // VOL
    ASSERT_EQ(current().blockA.midiStatus, 1);
    takeMidi();
    tap(Key::Down);
    EXPECT_EQ(takeMidi(), Bytes{});

    current().blockA.midiStatus = current().blockB.midiStatus = 2;
    ui->memory.controllersEnabled() = 0;
    tap(Key::Down);
    EXPECT_EQ(takeMidi(), Bytes{});
    ui->memory.controllersEnabled() = 1;
    systemArea(*ui).runningStatus = 0;
    tap(Key::Down);
    EXPECT_EQ(takeMidi(), (Bytes{0xB0, 7, 124}));
}

// The release sent as controller 72 is offset by 64; a release that would pass 127 is sent as
// 127, not as a byte that reads as a status.
TEST_F(EditTrackScreen, ReleaseControllerStaysADataByte)
{
    current().blockA.midiStatus = current().blockB.midiStatus = 0;
    current().blockB.release = 69;
    group(1);
    selectShown("RL");
    takeMidi();
    systemArea(*ui).runningStatus = 0;
    tap(Key::Up);
    EXPECT_EQ(current().blockB.release, 70);
    EXPECT_EQ(takeMidi(), (Bytes{0xB0, 72, 127}));
    tap(Key::Up);
    EXPECT_EQ(takeMidi(), Bytes{}) << "127 is cached";
}

// The channel messages of a stream with running status, each as {status, data bytes}.
std::vector<Bytes> channelMessages(const Bytes& stream)
{
    std::vector<Bytes> out;
    std::uint8_t status = 0;
    for (std::uint8_t b : stream)
    {
        if (b >= 0x80)
        {
            status = b;
            out.push_back({b});
            continue;
        }
        const std::size_t length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
        if (out.empty() || out.back().size() == length)
            out.push_back({status});
        out.back().push_back(b);
    }
    return out;
}

// What a stream sends for one track byte: {controller, value}, controller -1 for the program.
std::pair<int, int> sentFor(const Bytes& stream, int byte)
{
    for (const Bytes& m : channelMessages(stream))
    {
        if (byte == 8 && (m[0] & 0xF0) == 0xC0 && m.size() == 2)
            return {-1, m[1]};
        const bool wanted = byte == 2   ? m[1] == 32
                            : byte == 3 ? m[1] == 7
                            : byte == 5 ? m[1] == 71
                                        : m[1] == 72 || m[1] == 18;
        if (byte != 8 && (m[0] & 0xF0) == 0xB0 && m.size() == 3 && wanted)
            return {m[1], m[2]};
    }
    return {0, -1};
}

// One stored track value goes out as one MIDI value whichever composer sends it: the edit of the
// value and the track's set-up agree over every byte a stored state can hold, and a value past a
// data byte's range goes out as 127, the nearest one.
TEST_F(EditTrackScreen, TheEditAndTheSetUpSendEveryStoredValueAlike)
{
    struct Spot
    {
        const char* label;
        int stored;
        std::pair<int, int> sent;
    };
    const std::vector<Spot> spots = {
        {"PRG", 5, {-1, 5}},   {"PRG", 127, {-1, 127}},  {"PRG", 128, {-1, 127}}, {"PRG", 255, {-1, 127}},
        {"BS", 0, {32, 0}},    {"BS", 0x90, {32, 127}},  {"VOL", 126, {7, 126}},  {"VOL", 200, {7, 127}},
        {"TI", 1, {71, 1}},    {"TI", 0xFF, {71, 127}},  {"RL", 0, {72, 64}},     {"RL", 62, {72, 126}},
        {"RL", 63, {72, 127}}, {"RL", 70, {72, 127}},    {"RL", 71, {72, 127}},   {"RL", 127, {72, 127}},
        {"RL", 128, {18, 0}},  {"RL", 0xC5, {18, 0x45}}, {"RL", 255, {18, 127}},
    };
    const std::pair<const char*, int> items[] = {{"PRG", 8}, {"BS", 2}, {"VOL", 3}, {"TI", 5}, {"RL", 6}};

    ui->memory.currentTrack = 3;
    track(3).blockA.midiStatus = track(3).blockB.midiStatus = 0;
    ui->memory.controllersEnabled() = 1;
    ui->memory.programChangeEnabled() = 1;
    tap(Key::Track);
    for (const auto& [label, byte] : items)
    {
        group(byte == 3 ? 0 : 1);
        selectShown(label);
        for (int v = 0; v <= 255; ++v)
        {
            SCOPED_TRACE(std::string(label) + " " + std::to_string(v));
            // Down from the value above it reaches every value; 255 is kept by Up.
            track(3).blockA[byte] = track(3).blockB[byte] = static_cast<std::uint8_t>(v < 255 ? v + 1 : v);
            systemArea(*ui).reset();
            takeMidi();
            tap(v < 255 ? Key::Down : Key::Up);
            ASSERT_EQ(track(3).blockB[byte], v);
            const auto edited = sentFor(takeMidi(), byte);

            systemArea(*ui).reset();
            sendTrackSetup(*ui, 3);
            const auto setUp = sentFor(takeMidi(), byte);
            EXPECT_EQ(edited, setUp);
            for (const Spot& s : spots)
            {
                if (s.label == std::string(label) && s.stored == v)
                {
                    EXPECT_EQ(edited, s.sent);
                }
            }
        }
    }
}

TEST_F(EditTrackScreen, SpecialDisplays)
{
    UiMemory& m = ui->memory;
    // A track that only sends MIDI shows its channel in place of the name.
    current().blockA.midiStatus = 2;
    current().blockA.channel = 9;
    m.systemSettings[16] = 0;
    tap(Key::Sound);
    tap(Key::Track);
    EXPECT_EQ(row(1), "MIDI CH 10      ");
    m.systemSettings[16] = 1;
    tap(Key::Sound);
    tap(Key::Track);
    EXPECT_EQ(row(1), vek::testrom::canonical::factorySoundName(0));

    // Numbers 80..99 are the further sounds, shown with bank option 4.
    current().blockB.number = 85;
    tap(Key::Sound);
    tap(Key::Track);
    EXPECT_EQ(row(0), "TRK1 XTR 85     ");
    EXPECT_EQ(row(1), vek::testrom::canonical::moreFactorySoundName(5));

    // Note activity on the track shows the activity mark in the digit cell (MIDI mode 2).
    m.midiMode() = 2;
    m.noteActivity[1] = 1;
    tap(Key::Sound);
    tap(Key::Track);
    EXPECT_EQ(ui->display.text[3], '\x09');
    m.midiMode() = 1; // in this mode the activity of entry 0 counts
    tap(Key::Sound);
    tap(Key::Track);
    EXPECT_EQ(ui->display.text[3], '1');
}

TEST_F(EditTrackScreen, WriteStartsStoringWithoutTheQuestion)
{
    std::vector<bool> asks;
    ui->startSaveHook = [&](Ui&, bool ask) { asks.push_back(ask); };
    tap(Key::Write);
    EXPECT_EQ(asks, std::vector<bool>{false});
}

TEST_F(EditTrackScreen, PageGroupTitlesAndAStoredIndexBeyondTheList)
{
    press(Key::Page);
    EXPECT_EQ(row(0), "TRACK           ");
    tap(Key::Up);
    EXPECT_EQ(row(0), "MIDI            ");
    release(Key::Page);
    EXPECT_EQ(row(0), "ST=MID  CH=01  1");

    ui->memory.editSoundState[1] = 7;
    tap(Key::Sound);
    tap(Key::Track);
    EXPECT_EQ(ui->memory.editSoundState[1], 0);
    EXPECT_EQ(row(0), "TRK1 INT 00     ");
}

// Page lists the firmware may hold: none at all, or one whose every selectable entry is the second
// of a key pair. Every key still returns, and nothing is selected that does not exist.
TEST_F(EditTrackScreen, HostilePageListsStayBounded)
{
    const vek::FirmwareImage empty(0x20000, 0);
    start(empty);
    for (Key k : {Key::Right, Key::Left, Key::Up, Key::Down, Key::Track, Key::TrackUp, Key::Page})
        tap(k);
    EXPECT_EQ(ui->memory.currentTrack, 2);

    vek::testrom::FirmwareBuilder b;
    vek::testrom::UiDataWriter w(b);
    vek::testrom::ItemSpec second;
    second.location = 14;
    second.min = 21;
    second.max = 108;
    second.displayType = 6;
    w.item(0xC070B6, second, "HI");
    w.item(0xC070BE, vek::testrom::ItemSpec{}, "X"); // not of type 6
    w.page(180, {vek::testrom::UiDataWriter::itemWord(0xC070B6)});
    w.pageAsList(60, {vek::testrom::UiDataWriter::pageWord(180)});
    w.pageList(0xC07CCC, w.titleList({"ONLY"}, 4), {60});
    w.finish();
    const vek::FirmwareImage pairs = b.image();
    start(pairs);
    tap(Key::Left);
    tap(Key::Left);
    EXPECT_EQ(row(0).substr(0, 3), "HI="); // this image has no note letters
    EXPECT_EQ(blinkingText().size(), 3u);
    tap(Key::Down);
    EXPECT_EQ(current().blockA.highKey, 107);
}

// The list's count word says 65536 page groups; only the two slots before the custom-character
// records are groups, so the saved entry cursors stay small and Page cycles through two titles.
TEST_F(EditTrackScreen, AnOverlongPageListHasTwoGroups)
{
    vek::testrom::FirmwareBuilder b;
    vek::testrom::UiDataWriter w(b);
    w.item(0xC07106, vek::testrom::ItemSpec{3, 0, 127}, "VOL");
    for (int p = 180; p < 183; ++p)
        w.page(p, {vek::testrom::UiDataWriter::itemWord(0xC07106)});
    w.pageAsList(60, {vek::testrom::UiDataWriter::pageWord(180), vek::testrom::UiDataWriter::pageWord(181),
                      vek::testrom::UiDataWriter::pageWord(182)});
    const std::uint16_t titles = w.titleList({"ONE ", "TWO "}, 4);
    b.putWord(0xC07CCC, 0xFFFF, "count");
    b.putWord(0xC07CCE, titles, "titles");
    for (std::uint32_t k = 0; k < 3; ++k)
        b.putWord(0xC07CD0 + 2 * k, vek::testrom::UiDataWriter::pageWord(60), "group");
    w.finish();
    const vek::FirmwareImage image = b.image();
    start(image);
    EXPECT_EQ(ui->memory.namedSettings.at("editTrackEntries").size(), 6u);
    press(Key::Page);
    tap(Key::Up);
    EXPECT_EQ(ui->memory.editSoundState[1], 1);
    tap(Key::Up);
    EXPECT_EQ(ui->memory.editSoundState[1], 0);
    release(Key::Page);
    EXPECT_EQ(row(0), "VOL=127         ");
}

} // namespace
