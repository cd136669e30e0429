/*
 * Feeds SysEx messages to a running Ui and checks the replies, the model memory, the screens and
 * the timeouts against bytes written out by hand. The Sysex fixture owns a started panel: send()
 * hands it one message, and takeOut() drains the MIDI output, which otherwise piles up, so tests
 * drain it before the step they measure. Work that has to wait stays pending in the Ui or its
 * system area until a status, a key or 1000 ms of step() settles it. PresetSend adds a log of how
 * sends ended, and RemoteKeys swaps in a changed firmware and a key recorder. Loops over cases
 * share one panel and clear leftovers between cases themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PanelRig.h"
#include "SysexBytes.h"
#include "testrom/UiData.h"
#include "ui/MidiModel.h"
#include "ui/PresetRecord.h"
#include "ui/PresetSelection.h"
#include "ui/Sysex.h"
#include "ui/UiWiring.h"

using namespace vek::ui;
using vek::ui::test::PanelRig;

namespace {

using vek::ui::test::Bytes;
using vek::ui::test::frame;
using vek::ui::test::hex;
using vek::ui::test::nibbles;

// Byte i is i * 7 + seed, cut to eight bits, so a shifted or missing byte shows up in a
// comparison. With seed 5, byte 5 is 35 + 5 = 40 = 0x28, a value
// BytesAboveANibbleAreDecodedNotDropped relies on.
Bytes pattern(std::size_t n, int seed)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    return out;
}

// Keeps what a key reaches the screen with.
class KeyLog : public Mode
{
public:
    // The log is borrowed: the mode keeps a reference, so the vector must still exist whenever
    // key() is called.
    explicit KeyLog(std::vector<std::pair<Key, bool>>& log) : log_(log) {}
    void enter(Ui&) override {}
    bool key(Ui&, Key k, bool pressed) override
    {
        log_.emplace_back(k, pressed);
        return true;
    }

private:
    std::vector<std::pair<Key, bool>>& log_;
};

struct Sysex : ::testing::Test
{
    // The image parameter lets a derived fixture start the same panel on another firmware; plain
    // TEST_F cases take the default.
    explicit Sysex(const vek::FirmwareImage& image = vek::testrom::uiFirmware()) : r(image)
    {
        r.start();
        // Reception is switched on and the base channel set to 0 after start(), so the frames most
        // tests build for channel 0 are accepted.
        mem().sysexEnabled() = 1;
        mem().baseChannel() = 0;
        // Comes last, so that whatever starting the panel sent is not mistaken for a reply in the
        // first takeOut().
        r.ui->midiOut.clear();
    }

    UiMemory& mem() { return r.ui->memory; }
    Ui& ui() { return *r.ui; }
    void send(const Bytes& m) { receive(ui(), m.data(), static_cast<int>(m.size())); }
    Bytes takeOut()
    {
        // A moved-from vector has no guaranteed content, hence the explicit clear() that follows;
        // two calls in a row give the bytes once and then nothing.
        Bytes out = std::move(r.ui->midiOut);
        r.ui->midiOut.clear();
        return out;
    }
    // Looks at the top overlay alone. The empty() test has to come first, because back() on an
    // empty vector is undefined.
    bool errorScreenShown() { return !ui().overlays.empty() && dynamic_cast<ErrorScreen*>(ui().overlays.back().get()); }

    PanelRig r;
};

TEST(SysexFrame, GoldenFramesAreWrittenByNibblesOnTheMaskedChannel)
{
    struct Case
    {
        int channel;
        int type;
        Bytes payload;
        const char* expected;
    };
    // The channel is cut to its low four bits (0x13 goes out as 03) and each payload byte becomes
    // two, high nibble first (0xA5 gives 0A 05). An empty payload still gives a complete
    // seven-byte frame.
    const Case cases[] = {
        {0, 1, {0x01}, "F0 0F 06 00 00 01 00 01 F7"},
        {0x13, 0, {}, "F0 0F 06 00 03 00 F7"},
        {5, 2, {0xFF, 0xA5, 0x00}, "F0 0F 06 00 05 02 0F 0F 0A 05 00 00 F7"},
        {0, 0, {0x07, 0x00, 0x00, 0x10, 0xD4, 0x50}, "F0 0F 06 00 00 00 00 07 00 00 00 00 01 00 0D 04 05 00 F7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeSysex(c.channel, c.type, c.payload.data(), c.payload.data() + c.payload.size()), hex(c.expected))
            << c.expected;
}

TEST_F(Sysex, AcknowledgesAndAnnouncesWithTheExactFrames)
{
    struct Case
    {
        Bytes command;
        const char* reply;
    };
    // Commands 07 and 06 are acknowledged with status 1, 04 is answered with a 07 command frame,
    // and 09 stays without any reply, which the empty text stands for.
    const Case cases[] = {
        {{0x07}, "F0 0F 06 00 00 01 00 01 F7"},
        {{0x06, 0x00, 0x00, 0x00, 0x30}, "F0 0F 06 00 00 01 00 01 F7"},
        {{0x04}, "F0 0F 06 00 00 00 00 07 00 00 00 00 01 00 0D 04 05 00 F7"},
        {{0x09}, ""},
    };
    for (const auto& c : cases)
    {
        send(frame(0, 0, nibbles(c.command)));
        EXPECT_EQ(takeOut(), hex(c.reply)) << c.reply;
        // A command can leave an announced size or a waiting action behind; both are dropped so
        // that the next case starts from the same state.
        systemArea(ui()).reset();
        ui().oneShot = nullptr;
    }
}

TEST_F(Sysex, IdentityRequestIsAnsweredOnTheBaseChannelOrAllChannelsOnly)
{
    struct Case
    {
        std::uint8_t requestChannel;
        std::uint8_t enabled;
        bool pendingSend;
        bool answered;
    };
    // With base channel 3, requests to 3 and to 0x7F (all channels) are answered and one to 4 is
    // not. The reply carries the base channel 03 even when the request said 7F.
    const Case cases[] = {
        {3, 1, false, true},  {0x7F, 1, false, true}, {4, 1, false, false},
        {3, 0, false, false}, {3, 0, true, false}, // a waiting preset send lets statuses in, nothing more
    };
    for (const auto& c : cases)
    {
        mem().baseChannel() = 3;
        mem().sysexEnabled() = c.enabled;
        // An empty continuation is enough to make a reply count as awaited, the one state in which
        // SysEx is looked at while reception is off.
        if (c.pendingSend)
            systemArea(ui()).replyContinuation = [](Ui&, bool) {};
        send({0xF0, 0x7E, c.requestChannel, 0x06, 0x01, 0xF7});
        EXPECT_EQ(takeOut(), c.answered ? hex("F0 7E 03 06 02 0F 06 00 01 00 00 00 01 02 F7") : Bytes{})
            << int(c.requestChannel) << ' ' << int(c.enabled);
        // Removes the continuation, which would otherwise still be pending in a later case.
        systemArea(ui()).reset();
    }
}

TEST_F(Sysex, SoundDumpsApplyAtOnceOrAfterTheErrorScreen)
{
    Bytes sound = pattern(206, 3);
    // The received effect type must be one the firmware knows for byte 203 to arrive unchanged;
    // the test after this one shows an unknown type being rewritten.
    sound[203] = 0x45; // effect type 5
    struct Case
    {
        int nibbleCount;
        bool endF7;
        bool screenAtOnce;
        bool screenAfterWait;
        std::size_t loaded;
    };
    // A sound is 204 bytes, that is 408 nibbles. A shorter dump loads at once and leaves the rest
    // of the buffer alone, a missing F7 brings the error screen after a wait, and one byte too
    // many (410) brings it immediately. After the key, both damaged dumps load all 204 bytes.
    const Case cases[] = {
        {408, true, false, false, 204},
        {406, true, false, false, 203},
        {408, false, false, true, 204},
        {410, true, true, false, 204},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nibbleCount);
        // 0xEE marks bytes nobody has written, and 0x03 in byte 203 makes it visible that a
        // 203-byte dump stops just before it.
        mem().editBuffer.fill(0xEE);
        mem().editBuffer[203] = 0x03;
        mem().editBufferModified = 0;
        ui().enterMode(kSelectSoundMode);
        takeOut();
        Bytes n = nibbles(sound);
        // Cuts the 412 nibbles of the 206-byte pattern down to the count of the case.
        n.resize(static_cast<std::size_t>(c.nibbleCount));
        send(frame(0, 2, n, c.endF7));

        const bool waits = c.screenAtOnce || c.screenAfterWait;
        EXPECT_EQ(errorScreenShown(), c.screenAtOnce);
        if (c.screenAfterWait)
        {
            // 999 ms and then 1 ms pin the wait to exactly 1000 ms.
            r.step(999);
            EXPECT_FALSE(errorScreenShown());
            r.step(1);
            EXPECT_TRUE(errorScreenShown());
        }
        if (waits)
        {
            EXPECT_EQ(takeOut(), hex("F0 0F 06 00 00 01 00 00 F7")); // status 0 with the screen
            EXPECT_EQ(r.row(0).substr(0, 10), "DATA ERROR");
            // The old sound stays in the buffer while the screen is up; the Write key below is
            // what lets the dump in.
            EXPECT_EQ(mem().editBuffer[0], 0xEE);
            r.tap(Key::Write);
        }
        // Byte 203 has its own check below, so the range ends early: with loaded = 204 it covers
        // bytes 0 to 202.
        EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(c.loaded) - 1,
                               mem().editBuffer.begin()));
        EXPECT_EQ(mem().editBuffer[203], c.loaded == 204 ? sound[203] : 0x03);
        EXPECT_EQ(mem().editBufferModified, 1);
        // A received sound is heard as an edit: the track plays the edit buffer, the buffer counts
        // as modified, and the panel moves from SelectSound to EditSound.
        EXPECT_EQ(r.current().usesEditBuffer, 1);
        EXPECT_EQ(ui().currentBaseMode, kEditSoundMode);
        EXPECT_FALSE(errorScreenShown());
        // Takes away the message that a load leaves on the screen, so the next case starts without
        // overlays.
        ui().clearOverlays();
    }
}

TEST_F(Sysex, ReceivedSoundWithAnUnknownEffectTakesTypeZeroWithTheDefaults)
{
    Bytes sound = pattern(204, 1);
    // 0xC0 | 20 is 0xD4: type 20 in the low bits under two set upper bits. The type is replaced by
    // 0 and the upper bits survive, giving 0xC0.
    sound[203] = 0xC0 | 20;
    send(frame(0, 2, nibbles(sound)));
    EXPECT_EQ(mem().editBuffer[203], 0xC0);
    // Bytes 193 to 202 hold the ten effect parameters. They must equal the first row of the
    // firmware's table of defaults, not the received pattern.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(mem().editBuffer[193 + static_cast<std::size_t>(i)],
                  vek::byteAt(*ui().image, kEffectDefaultRows + static_cast<std::uint32_t>(i)));
    EXPECT_EQ(mem().effectType, 0);
    EXPECT_EQ(r.row(0).substr(0, 8), "RECEIVED");
}

TEST_F(Sysex, SoundBankReplacesTheInternalSoundsAndShowsSelectSound)
{
    const Bytes bank = pattern(kSoundBankSize, 9);
    // Starting in another mode makes the change to SelectSound visible.
    ui().enterMode(kPresetMode);
    send(frame(0, 3, nibbles(bank)));
    // The bank is the 80 records end to end, so record s starts at s * kSoundRecordSize.
    for (std::size_t s = 0; s < 80; ++s)
        ASSERT_TRUE(std::equal(mem().internalSounds[s].begin(), mem().internalSounds[s].end(),
                               bank.begin() + static_cast<std::ptrdiff_t>(s * kSoundRecordSize)));
    EXPECT_EQ(ui().currentBaseMode, kSelectSoundMode);
    EXPECT_EQ(r.current().blockB.bank, 0);
}

TEST_F(Sysex, AnnouncedPresetDumpReplacesThePlayingTracksAndAnUnannouncedOneRepeatsIt)
{
    Preset p;
    p.name = "RECEIVED PRESET!";
    for (int t = 0; t < 8; ++t)
    {
        p.tracks[static_cast<std::size_t>(t)] =
            defaultTrackBlock(static_cast<std::uint8_t>(10 + t), static_cast<std::uint8_t>(t));
        // Track 3 (t = 2) is the one that differs in its MIDI status: check() expects it not to
        // play internally while track 4 does.
        p.tracks[static_cast<std::size_t>(t)].midiStatus = t == 2 ? 2 : 0;
    }
    p.selectedTracks = {9, 3, 5}; // 9 is no track
    const EffectSetting effect{4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    const Bytes record = encodePreset(12, p.name, p.tracks, {}, p.selectedTracks, effect, true);

    // Command 06 announces the size of the header before the record: 00 00 00 30 is 48 bytes, so
    // the dump is expected to be 48 + 168 = 216 bytes long.
    send(frame(0, 0, nibbles({0x06, 0x00, 0x00, 0x00, 0x30})));
    ASSERT_EQ(expectedDumpSize(ui(), 4), 216u);
    Bytes payload(0x30, 0x00);
    payload.insert(payload.end(), record.begin(), record.end());
    // Drops the acknowledgement of the announcement.
    takeOut();
    send(frame(0, 4, nibbles(payload)));

    // Used after both dumps. Track number 9 has been filtered out of the selection, and the first
    // one left, 3, has become the current track.
    auto check = [&] {
        EXPECT_EQ(mem().editPreset.selectedTracks, (Bytes{3, 5}));
        EXPECT_EQ(mem().selectedTracks, (Bytes{3, 5}));
        EXPECT_EQ(mem().currentTrack, 3);
        EXPECT_EQ(mem().effectType, 4);
        EXPECT_EQ(mem().editPreset.effectParams, effect.params);
        EXPECT_EQ(mem().presetModified, 1);
        EXPECT_EQ(r.track(3).blockA.number, 12);
        EXPECT_EQ(r.track(3).blockB, r.track(3).blockA);
        EXPECT_EQ(r.track(3).playsInternally, 0);
        EXPECT_EQ(r.track(4).playsInternally, 1);
        EXPECT_EQ(ui().currentBaseMode, kPresetMode);
    };
    check();
    // The dump uses up its announcement, so no size is expected for a following one.
    EXPECT_FALSE(expectedDumpSize(ui(), 4).has_value());

    // Both values are disturbed first; without that, the second check() would pass even if the
    // repeated dump did nothing.
    r.track(3).blockA.number = 77;
    mem().selectedTracks = {1};
    send(frame(0, 4, nibbles(payload))); // nothing announced: the kept record again
    check();
}

// A received preset sends the set-ups of tracks 8 down to 1, then those of the selected tracks in
// ascending order (by then the receiver has every controller, so only the programs go again).
TEST_F(Sysex, ReceivedPresetSendsTheSetupsDownwardsThenTheSelectedOnes)
{
    mem().controllersEnabled() = 1;
    mem().programChangeEnabled() = 1;
    mem().systemSettings[2] = 0; // the set-up's extra controller is controller 0, already sent
    Preset p;
    for (std::size_t i = 0; i < 8; ++i)
    {
        p.tracks[i] = defaultTrackBlock(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i));
        p.tracks[i].midiStatus = 1; // plays internally: sends nothing
    }
    // Takes the track number from 1 to 8. MIDI status 0 makes the track send, and the three values
    // passed in are the ones to look for in the output.
    auto sending = [&](int t, std::uint8_t bankSelect, std::uint8_t program, std::uint8_t volume) {
        TrackBlock& b = p.tracks[static_cast<std::size_t>(t - 1)];
        b.midiStatus = 0;
        b.bankSelect = bankSelect;
        b.program = program;
        b.volume = volume;
    };
    sending(2, 3, 0x11, 0x50); // channel 1
    sending(6, 4, 0x22, 0x60); // channel 5
    // Stored with 6 first: the programs at the end still go out in ascending order, 2 then 6,
    // while the current track becomes 6, the first in the list.
    p.selectedTracks = {6, 2};
    const Bytes record = encodePreset(20, "ORDER", p.tracks, {}, p.selectedTracks, {}, true);

    systemArea(ui()).reset(); // a receiver that has nothing yet
    send(frame(0, 0, nibbles({0x06, 0x00, 0x00, 0x00, 0x30})));
    Bytes payload(0x30, 0x00);
    payload.insert(payload.end(), record.begin(), record.end());
    takeOut();
    send(frame(0, 4, nibbles(payload)));
    // Track 6 uses channel nibble 5: bank select 4 gives 20 04, program 0x22 gives C5 22 and
    // volume 0x60 gives 07 60. The controllers after the first share one B5 by running status,
    // which has to be written again after the program change.
    EXPECT_EQ(takeOut(), hex("B5 00 00 20 04 C5 22 B5 48 40 47 00 42 00 40 00 07 60 04 00 01 00 " // track 6
                             "B1 00 00 20 03 C1 11 B1 48 40 47 00 42 00 40 00 07 50 04 00 01 00 " // track 2
                             "C1 11 C5 22")); // the selected tracks 2 and 6 again
    EXPECT_EQ(mem().currentTrack, 6);
}

TEST_F(Sysex, AllDataImageReplacesEveryPresetWhoseRecordIsInside)
{
    std::array<Preset, 80> presets{};
    for (std::size_t j = 0; j < 80; ++j)
    {
        // Pads with sixteen spaces and then cuts at 16, so short and long numbers both give a name
        // of exactly 16 characters.
        presets[j].name = "PRESET " + std::to_string(j) + std::string(16, ' ');
        presets[j].name.resize(16);
        presets[j].selectedTracks = {static_cast<std::uint8_t>(1 + j % 8)};
        for (auto& t : presets[j].tracks)
            t = defaultTrackBlock(static_cast<std::uint8_t>(j), 0);
    }
    const Bytes image = makeAllDataImage(presets);
    // An all-data image needs no announcement: its expected size is known beforehand.
    ASSERT_EQ(expectedDumpSize(ui(), 5), image.size());
    // Fills the compare copy with recognisable values, so the checks below can tell which fields
    // are cleared and that the name is not.
    mem().comparePreset.name = "COMPARED        ";
    mem().comparePreset.selectedTracks = {2, 3};
    mem().comparePreset.effectType = 7;
    mem().comparePreset.effectParams.fill(0x44);
    send(frame(0, 5, nibbles(image)));
    for (std::size_t j = 0; j < 80; ++j)
        EXPECT_EQ(mem().presets[j].name, presets[j].name) << j;
    EXPECT_EQ(mem().presetModified, 0);
    EXPECT_EQ(ui().currentBaseMode, kPresetMode);
    // The compare copy belonged to the old presets: no tracks, effect type 0 without parameters.
    EXPECT_TRUE(mem().comparePreset.selectedTracks.empty());
    EXPECT_EQ(mem().comparePreset.effectType, 0);
    EXPECT_EQ(mem().comparePreset.effectParams, (std::array<std::uint8_t, 10>{}));
    EXPECT_EQ(mem().comparePreset.name, "COMPARED        ");

    // A short image: the records past its end keep what they had.
    mem().presets[0].name = "KEPT";
    // The image ends 200 bytes into its record block, which is too early to contain the record of
    // preset 0.
    const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kAllDataRecordBlock + 200));
    send(frame(0, 5, nibbles(cut)));
    EXPECT_EQ(mem().presets[0].name, "KEPT");
}

TEST_F(Sysex, OversizeAllDataKeepsThePresetsUntilTheUserConfirms)
{
    std::array<Preset, 80> presets{};
    presets[5].name = "FROM THE PEER   ";
    Bytes image = makeAllDataImage(presets);
    // One byte more than the expected size is enough to put the image behind the error screen.
    image.push_back(0x00);
    mem().presets[5].name = "MINE            ";
    mem().presets[6].name = "ALSO MINE       ";
    send(frame(0, 5, nibbles(image)));
    // Nothing is copied yet: the waiting image must not touch any preset before a key confirms it.
    ASSERT_TRUE(errorScreenShown());
    EXPECT_EQ(mem().presets[5].name, "MINE            ");
    ui().enterMode(kSelectSoundMode); // dismissed without a key: nothing is lost
    EXPECT_EQ(mem().presets[6].name, "ALSO MINE       ");

    // The same image again, confirmed this time. Preset 5 then takes the received name, which
    // shows that the extra byte does not spoil the load.
    send(frame(0, 5, nibbles(image)));
    r.tap(Key::Write);
    EXPECT_EQ(mem().presets[5].name, "FROM THE PEER   ");
}

TEST_F(Sysex, MalformedAndForeignFramesChangeNothing)
{
    const Bytes sound = nibbles(pattern(204, 5));
    Bytes badHeader = frame(0, 2, sound);
    // Each of these three frames has one wrong byte in the header and is otherwise a valid sound
    // dump, so a changed edit buffer would prove that this byte goes unchecked.
    badHeader[2] = 0x07;
    Bytes foreign = frame(0, 2, sound);
    foreign[1] = 0x41;
    Bytes badFlag = frame(0, 2, sound);
    badFlag[3] = 0x02;
    const Bytes cases[] = {
        badHeader,
        foreign,
        badFlag,
        frame(1, 2, sound),             // another channel
        frame(0, 6, sound),             // no such type
        {0xF0},                         // too short
        {0xF0, 0x0F, 0x06, 0x00, 0x00}, // no type
        frame(0, 0, {}),                // a command frame without a command
        frame(0, 0, {0x00, 0x00}),      // remote key without its code
    };
    const SoundRecord before = mem().editBuffer;
    for (const auto& m : cases)
    {
        send(m);
        EXPECT_EQ(mem().editBuffer, before);
        EXPECT_TRUE(ui().overlays.empty());
        // No one-shot may be left either: a rejected frame must not come back as an error screen
        // after 1000 ms.
        EXPECT_FALSE(ui().oneShot);
        EXPECT_TRUE(takeOut().empty());
    }

    // An odd count or a missing F7 still carries a dump, but only after the error screen and a key.
    const Bytes damaged[] = {frame(0, 2, Bytes(sound.begin(), sound.end() - 1)), frame(0, 2, sound, false)};
    // These differ from the frames above in that they are kept: the first has 407 nibbles, the
    // second all 408 but no end byte.
    for (const auto& m : damaged)
    {
        send(m);
        // Long enough for the screen of the dump without F7, which appears only after the wait.
        r.step(1000);
        EXPECT_EQ(mem().editBuffer, before);
        EXPECT_TRUE(errorScreenShown());
        // Removing the screen without a key gives the dump up, so the buffer still equals before
        // in the next round.
        ui().clearOverlays();
        takeOut();
    }
}

// A byte that is no nibble is decoded as it stands (each pair gives one byte, cut to eight bits):
// a dump is never dropped unseen. A real-time byte caught inside (a file, a peer's own stream)
// makes the count odd, so the dump waits behind the error screen and the peer gets status 0.
TEST_F(Sysex, BytesAboveANibbleAreDecodedNotDropped)
{
    const Bytes sound = pattern(204, 5); // byte 5 = 0x28, byte 6 = 0x2F
    struct Case
    {
        const char* what;
        // Two nibbles make one byte, so index 10 is the high and 11 the low nibble of byte 5.
        std::size_t at; // nibble index
        bool insert;    // inserted before it, else replacing it
        std::uint8_t value;
        bool screen;
        std::uint8_t byte5;
        bool restAligned;
    };
    // Replacing a nibble keeps the count at 408, so the dump loads at once. Inserting one makes it
    // 409, and every pair after it is shifted, which is why the rest is not compared in that case.
    const Case cases[] = {
        {"a clock byte inside", 10, true, 0xF8, true, 0x82, false},    // (F8 << 4 | 2) & FF
        {"0x1F as a high nibble", 10, false, 0x1F, false, 0xF8, true}, // (1F << 4 | 8) & FF
        {"0x7E as a low nibble", 11, false, 0x7E, false, 0x7E, true},  // 2 << 4 | 7E
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem().editBuffer.fill(0xEE);
        ui().enterMode(kSelectSoundMode);
        takeOut();
        Bytes n = nibbles(sound);
        if (c.insert)
            n.insert(n.begin() + static_cast<std::ptrdiff_t>(c.at), c.value);
        else
            n[c.at] = c.value;
        send(frame(0, 2, n));
        EXPECT_EQ(errorScreenShown(), c.screen);
        // A dump that loads at once gets no status reply; the one held back is answered with
        // status 0 together with its screen.
        EXPECT_EQ(takeOut(), c.screen ? hex("F0 0F 06 00 00 01 00 00 F7") : Bytes{});
        if (c.screen)
        {
            EXPECT_EQ(mem().editBuffer[0], 0xEE);
            r.tap(Key::Write);
        }
        EXPECT_EQ(ui().currentBaseMode, kEditSoundMode);
        // The first five bytes lie before the changed nibble and must be right in all three cases.
        EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + 5, mem().editBuffer.begin()));
        EXPECT_EQ(mem().editBuffer[5], c.byte5);
        if (c.restAligned)
        {
            // Stops before byte 193, because the effect parameters from there on can be replaced
            // by defaults when the received type is unknown.
            EXPECT_TRUE(std::equal(sound.begin() + 6, sound.begin() + 193, mem().editBuffer.begin() + 6));
        }
        ui().clearOverlays();
    }
}

TEST_F(Sysex, NothingButStatusRepliesIsTakenWhileReceptionIsOff)
{
    mem().sysexEnabled() = 0;
    int replies = 0;
    // A good status adds 1 and a refusal 100, so a total of 1 means exactly one call, with a good
    // status.
    systemArea(ui()).replyContinuation = [&replies](Ui&, bool ok) { replies += ok ? 1 : 100; };
    send(frame(0, 2, nibbles(pattern(204, 2))));
    // Command 07 would be acknowledged if reception were on; here the output has to stay empty.
    send(frame(0, 0, nibbles({0x07})));
    EXPECT_EQ(mem().editBufferModified, 0);
    EXPECT_TRUE(takeOut().empty());
    send(frame(0, 1, nibbles({0x01})));
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(takeOut().empty());
}

TEST_F(Sysex, SoundCommandsSendTheCurrentSoundAndTheBank)
{
    mem().editBuffer = {};
    mem().editBuffer[0] = 0x5A;
    // While the edit buffer is modified, command 01 sends the buffer; further down, with the flag
    // cleared, the sound is found through the bank and number of block B.
    mem().editBufferModified = 1;
    send(frame(0, 0, nibbles({0x01})));
    Bytes out = takeOut();
    EXPECT_EQ(out, makeSysex(0, 2, mem().editBuffer.data(), mem().editBuffer.data() + 204));
    EXPECT_TRUE(systemArea(ui()).peerRequestedDump);

    mem().editBufferModified = 0;
    r.current().blockB.bank = 1;
    r.current().blockB.number = 7;
    std::string name;
    EXPECT_EQ(makeSoundDump(ui(), name),
              makeSysex(0, 2, mem().factorySounds[7].data(), mem().factorySounds[7].data() + 204));
    EXPECT_EQ(name, soundName(mem().factorySounds[7]));
    // In bank 1 the numbers from 100 on lead to the further factory sounds: 103 is entry 3 there.
    r.current().blockB.number = 103;
    EXPECT_EQ(&currentSound(ui()), &mem().moreFactorySounds[3]);

    send(frame(0, 0, nibbles({0x02})));
    out = takeOut();
    // A frame adds seven bytes to the nibbles: six in front (F0, the three header bytes, channel,
    // type) and F7 at the end. Index 5 is therefore the type.
    ASSERT_EQ(out.size(), 7 + 2 * kSoundBankSize);
    EXPECT_EQ(out[5], 3);
}

struct PresetSend : Sysex
{
    std::vector<const char*> log;
    Bytes sent;
    void sendOne()
    {
        // Sends the current preset; true in place of false asks for the all-data image. The
        // callback gets the finished message, or null when the send was refused or given up, and
        // copies it so that a test can examine it later.
        sendPresets(ui(), false, [this](Ui&, const Bytes* m) {
            log.push_back(m ? "sent" : "refused");
            if (m)
                sent = *m;
        });
    }
};

TEST_F(PresetSend, OnePresetWaitsForTheStatusThenSendsHeaderAndRecord)
{
    struct Case
    {
        int preset;
        const char* reply; // status payload nibbles, or nullptr: nobody answers
        const char* outcome;
    };
    // A good status and silence both end in the dump being sent; only an answer of status 0 stops
    // it. Presets 3 and 72 stand for the two header sizes.
    const Case cases[] = {{3, "00 01", "sent"}, {72, "00 01", "sent"}, {3, "00 00", "refused"}, {3, nullptr, "sent"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.preset);
        // An earlier acknowledgement would let the send go out without waiting, so each case
        // begins with a cleared system area.
        systemArea(ui()).reset();
        log.clear();
        sent.clear();
        mem().currentPreset = c.preset;
        sendOne();
        const Bytes out = takeOut();
        // The announced header size is 0x30 = 48 below preset 70 and 0x36 = 54 from there on,
        // followed by a last byte of 00 or FF.
        const Bytes announce = c.preset < 70 ? hex("F0 0F 06 00 00 00 00 06 00 00 00 00 00 00 03 00 00 00 F7")
                                             : hex("F0 0F 06 00 00 00 00 06 00 00 00 00 00 00 03 06 0F 0F F7");
        ASSERT_GE(out.size(), announce.size());
        // Compared with the end of the output, since other messages may come before the
        // announcement.
        EXPECT_TRUE(
            std::equal(announce.begin(), announce.end(), out.end() - static_cast<std::ptrdiff_t>(announce.size())));
        // Nothing may be reported yet: the outcome depends on the reply or on the 1000 ms below.
        EXPECT_TRUE(log.empty());
        if (c.reply)
            send(frame(0, 1, hex(c.reply)));
        else
            r.step(1000);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_STREQ(log[0], c.outcome);
        if (std::string(c.outcome) == "sent")
        {
            const std::size_t h = c.preset < 70 ? 48 : 54;
            // With a record of 168 bytes, preset 3 gives 7 + 2 * (48 + 168) = 439 bytes and preset
            // 72 gives 451.
            EXPECT_EQ(sent.size(), 7 + 2 * (h + kPresetRecordSize));
            EXPECT_EQ(takeOut(), sent);
            // Six frame bytes and two nibbles for each header byte come before the record. For
            // preset 72 = 0x48 the two nibbles found here are 4 and 8.
            EXPECT_EQ(sent[6 + 2 * h], c.preset >> 4); // the record starts with the preset number
            EXPECT_EQ(sent[7 + 2 * h], c.preset & 15);
        }
        else
        {
            EXPECT_TRUE(takeOut().empty());
        }
    }
}

TEST_F(PresetSend, AfterOneAcknowledgeTheNextSendRunsAtOnce)
{
    sendOne();
    send(frame(0, 1, hex("00 01")));
    sendOne();
    // The second entry appears without another status or any time passing, and no continuation is
    // left waiting for a reply.
    EXPECT_EQ(log, (std::vector<const char*>{"sent", "sent"}));
    EXPECT_FALSE(systemArea(ui()).replyContinuation);
}

// One preset dump byte for byte, from an edited preset 72: the playing tracks go to the compare
// copy first, each track record takes block A with bank, number and bank select from block B and
// B's sustain and program as its extra byte; afterwards the stored preset plays with the edited
// effect and counts as unedited.
TEST_F(PresetSend, AnEditedPresetGoesOutAsItPlaysWithTheGoldenRecord)
{
    mem().baseChannel() = 2;
    mem().currentPreset = 72;
    mem().presetModified = 1;
    mem().editPreset.name = "SEND ME";
    mem().editPreset.selectedTracks = {2, 5, 7};
    mem().editPreset.effectType = 9;
    mem().editPreset.effectParams = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The live selection {2, 5} and live effect 3 differ from the edited preset's {2, 5, 7} and
    // effect 9, so each expectation below shows its source: the record takes all of these from the
    // edited preset, the compare copy only the effect.
    mem().selectedTracks = {2, 5};
    mem().effectType = 3;
    mem().effectParams.fill(0x33);
    Preset& stored = mem().presets[72];
    stored.name = "STORED 72       ";
    stored.selectedTracks = {4};
    stored.effectType = 5;
    stored.effectParams.fill(0x55);
    for (std::size_t i = 0; i < 8; ++i)
        stored.tracks[i] = defaultTrackBlock(static_cast<std::uint8_t>(40 + i), 0);

    // Blocks by their sixteen bytes: bank, number, bank select, volume, pan, timbre, release,
    // sustain, program, bus, MIDI status, pressure, channel, lowest key, highest key, transpose.
    auto block = [](std::initializer_list<int> bytes) {
        // Expects no more than sixteen values; a longer list would be written past the end of the
        // array.
        std::array<std::uint8_t, 16> a{};
        std::transform(bytes.begin(), bytes.end(), a.begin(), [](int v) { return static_cast<std::uint8_t>(v); });
        return TrackBlock::fromBytes(a);
    };
    std::array<TrackEntry, 8> playing{};
    for (int i = 0; i < 8; ++i)
    {
        // Blocks A and B differ in every byte, so each byte of the record can be traced to one of
        // them. The bank alternates between 1 and 0 from track to track.
        const TrackBlock b =
            block({i % 2 == 0 ? 1 : 0, 0x14 + i, 0x05, 0x64, 0x40, 0x11, 0x22, 1, 0x30 + i, 2, 1, 1, i, 21, 108, 0xFE});
        const TrackBlock a = block({2, 0x5A, 0x3F, 0x70, 0x41, 0x12, 0x23, 0, 0x10 + i, 3, 2, 0, 15 - i, 30, 100, 3});
        TrackEntry& e = r.track(1 + i);
        e.blockA = a;
        e.blockB = b;
        e.usesEditBuffer = i == 3 ? 1 : 0;
        playing[static_cast<std::size_t>(i)] = e;
        // Tracks 9 to 16 are the compare copy. Old contents are put there to prove that the send
        // overwrites the blocks and the edit flag but leaves programBank alone.
        TrackEntry& old = r.track(9 + i);
        old.blockA = old.blockB = defaultTrackBlock(99, 9);
        old.usesEditBuffer = 1;
        old.programBank = 2;
    }

    sendOne();
    const Bytes announced = takeOut();
    const Bytes command = hex("F0 0F 06 00 02 00 00 06 00 00 00 00 00 00 03 06 0F 0F F7"); // 54, FF
    ASSERT_GE(announced.size(), command.size());
    EXPECT_TRUE(
        std::equal(command.begin(), command.end(), announced.end() - static_cast<std::ptrdiff_t>(command.size())));
    send(frame(2, 1, hex("00 01")));

    // The 54-byte header of presets 70..79: its size in byte 3, the fixed tail in bytes 44..53.
    const Bytes header = hex("00 00 00 36 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                             "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                             "00 00 00 30 00 00 00 06 80 E9");
    ASSERT_EQ(header.size(), 54u);
    // The first byte, 48, is preset 72. In the first track row, 45 is B's bank 1 as 0x40 plus bank
    // select 05, 14 is B's number, 2F is A's MIDI status 2 over channel 15, and B0 is B's sustain
    // as 0x80 plus program 0x30. The second track has bank 0 and so starts with 05. The last two
    // rows are the selected tracks filled up with zeros, then the ten effect parameters and type
    // 9.
    const Bytes record = hex("48 0B D3 C5 CE C4 A0 CD C5 A0 20 20 20 20 20 20 20 20 "
                             "00 00 04 02 00 00 00 00 00 00 00 00 78 00 "
                             "45 14 70 41 12 23 10 03 2F B0 1E 03 64 00 "
                             "05 15 70 41 12 23 11 03 2E B1 1E 03 64 00 "
                             "45 16 70 41 12 23 12 03 2D B2 1E 03 64 00 "
                             "05 17 70 41 12 23 13 03 2C B3 1E 03 64 00 "
                             "45 18 70 41 12 23 14 03 2B B4 1E 03 64 00 "
                             "05 19 70 41 12 23 15 03 2A B5 1E 03 64 00 "
                             "45 1A 70 41 12 23 16 03 29 B6 1E 03 64 00 "
                             "05 1B 70 41 12 23 17 03 28 B7 1E 03 64 00 "
                             "02 05 07 00 00 00 00 00 "
                             "01 02 03 04 05 06 07 08 09 0A 09 00 00 00 00 00");
    ASSERT_EQ(record.size(), kPresetRecordSize);
    Bytes payload = header;
    payload.insert(payload.end(), record.begin(), record.end());
    EXPECT_EQ(takeOut(), frame(2, 4, nibbles(payload)));
    EXPECT_EQ(log, (std::vector<const char*>{"sent"}));

    // The compare copy holds what played.
    EXPECT_EQ(mem().comparePreset.name, "SEND ME");
    EXPECT_EQ(mem().comparePreset.selectedTracks, (Bytes{2, 5}));
    EXPECT_EQ(mem().comparePreset.effectType, 9);
    EXPECT_EQ(mem().comparePreset.effectParams, mem().editPreset.effectParams);
    // Four things are told apart for each track: the two blocks and the edit flag as they played,
    // the untouched programBank, and the stored block now back on the playing track.
    for (std::size_t i = 0; i < 8; ++i)
    {
        const TrackEntry& copy = r.track(static_cast<int>(9 + i));
        EXPECT_EQ(copy.blockA, playing[i].blockA) << i;
        EXPECT_EQ(copy.blockB, playing[i].blockB) << i;
        EXPECT_EQ(copy.usesEditBuffer, playing[i].usesEditBuffer) << i;
        EXPECT_EQ(copy.programBank, 2) << i; // bytes past 32 are not copied
        // The stored version plays now.
        EXPECT_EQ(r.track(static_cast<int>(1 + i)).blockA, stored.tracks[i]) << i;
    }
    // ... with the effect that was sent, and it counts as unedited.
    EXPECT_EQ(mem().editPreset.name, stored.name);
    EXPECT_EQ(mem().editPreset.selectedTracks, (Bytes{4}));
    EXPECT_EQ(mem().editPreset.effectType, 9);
    EXPECT_EQ(mem().editPreset.effectParams, (std::array<std::uint8_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(mem().effectType, 9);
    EXPECT_EQ(mem().effectParams, mem().editPreset.effectParams);
    EXPECT_EQ(mem().presetModified, 0);
}

// An unedited preset goes out as it is stored, whatever the compare copy still holds from another
// preset's edits.
TEST_F(PresetSend, AnUneditedPresetCarriesItsOwnTracksNotAnOldCompareCopy)
{
    Preset& p = mem().presets[4];
    for (std::size_t i = 0; i < 8; ++i)
    {
        p.tracks[i] = defaultTrackBlock(static_cast<std::uint8_t>(60 + i), static_cast<std::uint8_t>(i));
        p.tracks[i].midiStatus = 0;
    }
    // Preset 3 edited, then Up to preset 4: the edits of preset 3 wait in the compare copy.
    mem().currentPreset = 3;
    // Track 1 gets number 11, which lies outside the 60 to 67 stored in preset 4, so a record
    // built from the wrong tracks cannot match.
    mem().presetModified = 1;
    r.track(1).blockA.number = 11;
    r.track(1).blockB.number = 11;
    changePreset(ui(), 4);
    // Both are preconditions: preset 4 must count as unedited while the edit of preset 3 still
    // sits in compare track 9.
    ASSERT_EQ(mem().presetModified, 0);
    ASSERT_EQ(r.track(9).blockB.number, 11);

    sendOne();
    send(frame(0, 1, hex("00 01")));
    ASSERT_EQ(sent.size(), 7 + 2 * (48 + kPresetRecordSize));
    Bytes record;
    // Joins the nibbles back into bytes: byte k of the record is the pair at 6 + 2 * (48 + k),
    // after the six frame bytes and the 48-byte header.
    for (std::size_t k = 0; k < kPresetRecordSize; ++k)
        record.push_back(static_cast<std::uint8_t>(sent[6 + 2 * (48 + k)] << 4 | sent[7 + 2 * (48 + k)]));
    for (std::size_t i = 0; i < 8; ++i)
    {
        // Track records begin at byte 32 and are 14 bytes long, with the number in byte 1 and the
        // channel in the low half of byte 8. For track 3 (i = 2) these are bytes 61 and 68,
        // holding 62 and 2.
        EXPECT_EQ(record[32 + 14 * i + 1], 60 + i) << "sound number of track " << i + 1;
        EXPECT_EQ(record[32 + 14 * i + 8] & 15, i) << "channel of track " << i + 1;
    }
}

TEST_F(PresetSend, ASecondSendGivesUpTheOneStillWaiting)
{
    sendOne();
    // Passes no callback, which the send has to accept. The first send is told at once that it is
    // refused, so its caller is not left waiting.
    sendPresets(ui(), true, {}); // a peer's request meanwhile
    EXPECT_EQ(log, (std::vector<const char*>{"refused"}));
    takeOut();
    r.step(1000);
    const Bytes out = takeOut();
    // Only the second request survives the timeout: the output is one complete type 5 frame and no
    // preset dump.
    ASSERT_EQ(out.size(), 7 + 2 * kAllDataImageSize);
    EXPECT_EQ(out[5], 5);
}

TEST_F(PresetSend, AnIncompleteDumpMeanwhileDoesNotLeaveTheSendWaiting)
{
    sendOne();
    takeOut();
    send(frame(0, 2, nibbles(pattern(204, 4)), false)); // takes the one-shot
    // After the 1000 ms both must be settled: the preset has gone out and the incomplete dump has
    // its error screen.
    r.step(1000);
    EXPECT_EQ(log, (std::vector<const char*>{"sent"}));
    EXPECT_TRUE(errorScreenShown());
}

TEST_F(Sysex, HugeAnnouncedHeaderNeitherWrapsNorReadsOutside)
{
    send(frame(0, 0, nibbles({0x06, 0xFF, 0xFF, 0xFF, 0xF0})));
    // The sum is 0x100000098 and needs 64 bits; cut to 32 it would be 152, and the 300-byte
    // payload below would look long enough.
    EXPECT_EQ(expectedDumpSize(ui(), 4), std::uint64_t{0xFFFFFFF0u} + 168u);
    const auto before = systemArea(ui()).presetBuffer;
    send(frame(0, 4, nibbles(pattern(300, 1))));
    EXPECT_EQ(systemArea(ui()).presetBuffer, before); // nothing past the header to copy
    // Even a dump with nothing to copy uses up the announcement.
    EXPECT_EQ(systemArea(ui()).announcedHeaderSize, 0u);
}

// A firmware whose remote table gives Up the code 5 and Down and Page both 7.
const vek::FirmwareImage& remoteKeyFirmware()
{
    // Built on the first call and kept for the whole run, so the reference handed out stays valid
    // for each fixture.
    static const vek::FirmwareImage image = [] {
        vek::FirmwareImage img = vek::testrom::uiFirmware();
        // 0xFF takes the codes away from all keys first, so that no key outside the three set
        // below can match a code under test.
        for (std::uint32_t k = 0; k < kRemoteKeyCount; ++k)
            img[kRemoteKeyCodes + k] = 0xFF;
        img[kRemoteKeyCodes + 3] = 5;
        img[kRemoteKeyCodes + 0] = 7;
        img[kRemoteKeyCodes + 2] = 7;
        return img;
    }();
    return image;
}

struct RemoteKeys : Sysex
{
    RemoteKeys() : Sysex(remoteKeyFirmware())
    {
        // Replaces the base mode that start() left active, so keys arriving by SysEx are recorded
        // here and not acted on. The vector is already constructed when this body runs.
        ui().baseModes[static_cast<std::size_t>(ui().currentBaseMode)] = std::make_unique<KeyLog>(keys);
    }
    std::vector<std::pair<Key, bool>> keys;
};

TEST_F(RemoteKeys, CodesMapToTheFirstKeyWithThatCode)
{
    struct Case
    {
        std::uint8_t code;
        std::vector<std::pair<Key, bool>> keys;
        const char* out;
    };
    // A release is the code plus 96: 101 is 5 released and 114 is 18 released. Code 7 belongs to
    // two keys and reaches Down, the lower table index. 18 and 19 send the real-time byte FC when
    // pressed, 16 is ignored silently, and a code without a key is answered with status 2.
    const Case cases[] = {
        {5, {{Key::Up, true}}, ""},
        {101, {{Key::Up, false}}, ""},
        {7, {{Key::Down, true}}, ""},
        {18, {}, "FC"},
        {19, {}, "FC"},
        {114, {}, ""}, // 18 released
        {16, {}, ""},
        {110, {}, "F0 0F 06 00 00 01 00 02 F7"}, // k = 14
        {9, {}, "F0 0F 06 00 00 01 00 02 F7"},   // no key has it
        {250, {}, "F0 0F 06 00 00 01 00 02 F7"},
    };
    for (const auto& c : cases)
    {
        keys.clear();
        send(frame(0, 0, nibbles({0x00, c.code})));
        EXPECT_EQ(keys, c.keys) << int(c.code);
        EXPECT_EQ(takeOut(), hex(c.out)) << int(c.code);
    }
}

TEST_F(RemoteKeys, TheRealTimeByteLeavesTheRunningStatus)
{
    sendMessage(ui(), 0x90, 60, 100);
    send(frame(0, 0, nibbles({0x00, 18})));
    sendMessage(ui(), 0x90, 61, 100);
    // The second note goes out as 3D 64 without its 90: a real-time byte does not cancel running
    // status, so FC in between must not make the sender repeat it.
    EXPECT_EQ(takeOut(), hex("90 3C 64 FC 3D 64"));
}

} // namespace

namespace {

// What the editor saves as a bank file, fed back message by message.
TEST_F(Sysex, BankFileRestoresTheSoundsAndEveryPreset)
{
    // Each sound is filled with its own number, so a record restored to the wrong place is
    // noticed.
    for (std::size_t s = 0; s < 80; ++s)
        mem().internalSounds[s].fill(static_cast<std::uint8_t>(s));
    for (std::size_t j = 0; j < 80; ++j)
    {
        mem().presets[j].name = "SAVED " + std::to_string(j) + std::string(16, ' ');
        mem().presets[j].name.resize(16);
    }
    const auto savedSounds = mem().internalSounds;
    const auto savedPresets = mem().presets;
    Bytes bank;
    for (const auto& s : savedSounds)
        bank.insert(bank.end(), s.begin(), s.end());
    const Bytes cmd{0x07, 0x00, 0x00, 0x10, 0xD4, 0x50};
    // Has to be made before the model is wiped below, since it is built from the presets as they
    // are now.
    const Bytes image = makeAllDataImage(ui());
    const std::vector<Bytes> file{makeSysex(0, 3, bank.data(), bank.data() + bank.size()),
                                  makeSysex(0, 0, cmd.data(), cmd.data() + cmd.size()),
                                  makeSysex(0, 5, image.data(), image.data() + image.size())};

    // Without wiping, the comparisons at the end would pass even if none of the three messages
    // were accepted.
    for (auto& s : mem().internalSounds)
        s.fill(0);
    initPresets(mem());
    for (const auto& m : file)
        send(m);
    EXPECT_EQ(mem().internalSounds, savedSounds);
    for (std::size_t j = 0; j < 80; ++j)
        EXPECT_EQ(mem().presets[j].name, savedPresets[j].name) << j;
    EXPECT_TRUE(ui().overlays.empty());
}

// Random frames on the base channel, remote keys included, must leave the model in range.
TEST_F(Sysex, RandomFramesKeepTheModelInRange)
{
    // A fixed seed makes each run the same, so a failing round can be repeated. The low bits of
    // such a generator repeat quickly, hence the shift by 8; the unsigned overflow wraps by
    // definition.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round)
    {
        // Types 0 to 6, where 6 is one the receiver does not know.
        const int type = static_cast<int>(next() % 7);
        Bytes n(next() % 64);
        // About one byte in eight may be as large as 0x7F, so values that are no nibbles are
        // covered as well.
        for (auto& b : n)
            b = static_cast<std::uint8_t>(next() % 8 == 0 ? next() & 0x7F : next() & 0x0F);
        if (type == 0 && n.size() >= 2)
            n[0] = n[1] = 0; // mostly commands, many of them remote keys
        // Roughly a quarter of the frames lack F7, and steps of up to 1199 ms below sometimes run
        // past the 1000 ms wait and sometimes cut in before it.
        send(frame(0, type, n, next() % 4 != 0));
        if (next() % 16 == 0)
            r.tap(static_cast<Key>(next() % 20));
        r.step(static_cast<int>(next() % 1200));
        // Checked in each round, so a failure points to the frame, key or timeout that caused it.
        // These values are used to pick tracks and presets, which makes the limits matter.
        ASSERT_GE(mem().currentTrack, 1);
        ASSERT_LE(mem().currentTrack, 8);
        ASSERT_GE(mem().currentPreset, 0);
        ASSERT_LT(mem().currentPreset, 80);
        for (std::uint8_t t : mem().selectedTracks)
            ASSERT_TRUE(t >= 1 && t <= 8);
        // Keeps the output from growing over the 3000 rounds.
        takeOut();
    }
}

} // namespace
