// The store screens from the panel keys: System, the label-only "SEND SOUNDS" or "SEND PRESETS"
// item, Write, the storage and operation screens, and the bytes that go out, with the sending
// screen timed by the transfer at 31,250 baud.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PanelRig.h"
#include "SysexBytes.h"
#include "ui/PresetRecord.h"
#include "ui/StoreScreens.h"
#include "ui/Sysex.h"
#include "ui/UiState.h"

namespace vek::ui::test {
namespace {

struct StoreRig : PanelRig
{
    StoreRig()
    {
        start();
        memory().sysexEnabled() = 1;
        memory().baseChannel() = 5;
        tap(Key::System);
        step(500);
        ui->midiOut.clear();
    }

    UiMemory& memory() { return ui->memory; }

    // Into the system pages (when elsewhere), on to the store item, then Write.
    void open(bool sounds)
    {
        if (ui->currentBaseMode != kSystemMode)
        {
            tap(Key::System);
            step(500);
        }
        const std::string label = sounds ? "SEND SOUNDS     " : "SEND PRESETS    ";
        for (int i = 0; i < 30 && row(0) != label; ++i)
            tap(Key::Right);
        ASSERT_EQ(row(0), label);
        tap(Key::Write);
    }

    // Storage and operation stepped up from their first values; ends on the operation screen.
    void choose(int storage, int operation)
    {
        for (int i = 0; i < storage; ++i)
            tap(Key::Up);
        tap(Key::Write);
        for (int i = 0; i < operation; ++i)
            tap(Key::Up);
    }

    Bytes takeOut()
    {
        Bytes out = std::move(ui->midiOut);
        ui->midiOut.clear();
        return out;
    }

    bool sending() { return !ui->overlays.empty() && row(1).substr(0, 7) == "SENDING"; }

    // The blinking cells of a row as '*'.
    std::string blinking(int r)
    {
        refreshLcdView(*ui);
        std::string s;
        for (int c = 0; c < 16; ++c)
            s += ui->lcdView.blink[static_cast<std::size_t>(16 * r + c)] ? '*' : '.';
        return s;
    }

    void reply(const char* status) { midi(frame(5, 1, hex(status))); }
};

bool endsWith(const Bytes& out, const Bytes& tail)
{
    return out.size() >= tail.size() && std::equal(tail.begin(), tail.end(), out.end() - std::ptrdiff_t(tail.size()));
}

TEST(StoreScreens, TheTwoScreensShowTheirItemsWithTheValueBlinking)
{
    StoreRig r;
    r.open(true);
    ASSERT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_EQ(r.ui->currentBaseMode, kSystemMode);
    EXPECT_EQ(r.row(0), "STORAGE= CARD   ");
    EXPECT_EQ(r.blinking(0), ".........****...");
    EXPECT_EQ(r.row(1), std::string(16, ' '));
    r.tap(Key::Up);
    EXPECT_EQ(r.row(0), "STORAGE= MIDI   ");
    r.tap(Key::Write);
    EXPECT_EQ(r.row(0), std::string(16, ' '));
    EXPECT_EQ(r.row(1), "SOUNDS = SOUND  ");
    EXPECT_EQ(r.blinking(1), ".........*****..");
    EXPECT_TRUE(r.takeOut().empty()) << "nothing goes out before the second Write";

    // On a card the operation items differ for sounds and presets.
    StoreRig card;
    card.open(true);
    card.tap(Key::Write);
    EXPECT_EQ(card.row(1), "SOUNDS ONE      ");
    StoreRig presets;
    presets.open(false);
    presets.tap(Key::Write);
    EXPECT_EQ(presets.row(1), "PRESETS=ONE     ");
    presets.tap(Key::Page);
    presets.open(false);
    presets.choose(1, 0);
    EXPECT_EQ(presets.row(1), "PRESETS SINGLE  ");
}

TEST(StoreScreens, SoundsGoOutAtOnceWithASendingScreenOfTheirTransferTime)
{
    struct Case
    {
        int operation;
        int type;
        std::size_t size; // 7 + 2 x payload
        int ms;           // size x 10 bits / 31,250 baud
    };
    for (const Case c : {Case{0, 2, 415, 132}, Case{1, 3, 32647, 10447}})
    {
        SCOPED_TRACE(c.type);
        StoreRig r;
        r.open(true);
        r.choose(1, c.operation);
        r.tap(Key::Write);

        Bytes payload;
        if (c.type == 2)
            payload.assign(currentSound(*r.ui).begin(), currentSound(*r.ui).end());
        else
            for (const auto& s : r.memory().internalSounds)
                payload.insert(payload.end(), s.begin(), s.end());
        const Bytes out = r.takeOut();
        EXPECT_EQ(out.size(), c.size);
        EXPECT_EQ(out, frame(5, c.type, nibbles(payload)));

        EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode); // the last main mode
        EXPECT_TRUE(r.sending());
        EXPECT_NE(r.row(0), std::string(16, ' ')) << "written over the screen below, not cleared";
        r.step(c.ms - 1);
        EXPECT_TRUE(r.sending());
        r.step(1);
        EXPECT_TRUE(r.ui->overlays.empty());
        EXPECT_NE(r.row(1).substr(0, 7), "SENDING") << "the screen below is drawn again";
    }

    // A key ends the sending screen early and goes on to the screen below.
    StoreRig r;
    r.open(true);
    r.choose(1, 0);
    r.tap(Key::Write);
    ASSERT_TRUE(r.sending());
    r.tap(Key::Preset);
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_EQ(r.ui->currentBaseMode, kPresetMode);
}

TEST(StoreScreens, PresetsWaitBehindTheSendingScreenForThePeersReply)
{
    const Bytes announceOne = hex("F0 0F 06 00 05 00 00 06 00 00 00 00 00 00 03 00 00 00 F7");
    const Bytes announceAll = hex("F0 0F 06 00 05 00 00 07 00 00 00 00 01 00 0D 04 05 00 F7");
    struct Case
    {
        const char* what;
        int operation;
        const char* status; // nullptr: no reply
        int type;           // of the dump, 0 = none
        std::size_t size;
        int ms;
    };
    const Case cases[] = {
        {"one preset, acknowledged", 0, "00 01", 4, 439, 140}, // 7 + 2 x (48 + 168)
        {"all presets, acknowledged", 1, "00 01", 5, 35961, 11507},
        {"one preset, refused", 0, "00 00", 0, 0, 0},
        // The millisecond step that sends after the wait also ticks the new sending screen once.
        {"one preset, no reply", 0, nullptr, 4, 439, 140 - 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoreRig r;
        r.open(false);
        r.choose(1, c.operation);
        r.tap(Key::Write);
        EXPECT_TRUE(endsWith(r.takeOut(), c.operation == 0 ? announceOne : announceAll));

        // The sending screen without a time of its own swallows every key meanwhile.
        ASSERT_TRUE(r.sending());
        r.tap(Key::Page);
        r.tap(Key::Preset);
        EXPECT_TRUE(r.sending());
        EXPECT_EQ(r.ui->currentBaseMode, kSystemMode);
        r.step(999);
        EXPECT_TRUE(r.sending());
        EXPECT_TRUE(r.takeOut().empty());

        if (c.status)
            r.reply(c.status);
        else
            r.step(1);
        const Bytes dump = r.takeOut();
        EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
        if (c.type == 0)
        {
            EXPECT_TRUE(dump.empty());
            EXPECT_TRUE(r.ui->overlays.empty());
            continue;
        }
        ASSERT_EQ(dump.size(), c.size);
        EXPECT_EQ(dump[4], 5);
        EXPECT_EQ(dump[5], c.type);
        EXPECT_TRUE(r.sending());
        r.step(c.ms - 1);
        EXPECT_TRUE(r.sending());
        r.step(1);
        EXPECT_TRUE(r.ui->overlays.empty());
    }

    // After a reply has come once, the next send goes out at once, from inside the Write key.
    StoreRig r;
    r.open(false);
    r.choose(1, 0);
    r.tap(Key::Write);
    r.reply("00 01");
    r.open(false);
    r.tap(Key::Write);
    r.tap(Key::Write);
    const Bytes out = r.takeOut();
    ASSERT_GE(out.size(), 439u) << "the 439-byte dump comes last";
    EXPECT_EQ(out[out.size() - 439 + 5], 4);
    EXPECT_TRUE(endsWith(Bytes(out.begin(), out.end() - 439), announceOne));
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_TRUE(r.sending());
    EXPECT_EQ(r.ui->overlays.size(), 1u);
}

// The untimed sending screen ends with the send it waits for, also when other SysEx traffic takes
// the wait over: a damaged dump that needs the single timer, or the peer asking for a send.
TEST(StoreScreens, TheWaitingSendingScreenNeverOutlivesItsSend)
{
    StoreRig r;
    r.open(false);
    r.choose(1, 0);
    r.tap(Key::Write);
    r.takeOut();
    SoundRecord sound{};
    sound.fill(0x21);
    sound[203] = 0x41;
    r.midi(frame(5, 2, nibbles(Bytes(sound.begin(), sound.end())), false)); // no F7: shown after 1000 ms
    r.step(1000);
    EXPECT_EQ(r.takeOut().size(), 439u + 9u) << "the preset dump, then status 0 with the error screen";
    EXPECT_EQ(r.row(0).substr(0, 10), "DATA ERROR");
    r.tap(Key::Preset); // through the error and the sending screen below it
    EXPECT_EQ(r.memory().editBuffer, sound);
    EXPECT_EQ(r.ui->currentBaseMode, kEditSoundMode);
    EXPECT_FALSE(r.sending());

    StoreRig p;
    p.open(false);
    p.choose(1, 0);
    p.tap(Key::Write);
    ASSERT_TRUE(p.sending());
    p.midi(frame(5, 0, nibbles({0x03}))); // the peer asks for the preset: this send is given up
    EXPECT_TRUE(p.ui->overlays.empty());
    EXPECT_EQ(p.ui->currentBaseMode, kSelectSoundMode);
}

// A dump the peer asked for (commands 1..5) shows no sending screen for local sends until a dump
// is received; the preset send then waits on the operation screen itself.
TEST(StoreScreens, AfterThePeersRequestNoSendingScreen)
{
    StoreRig r;
    r.midi(frame(5, 0, nibbles({0x01})));
    EXPECT_EQ(r.takeOut().size(), 415u);

    r.open(true);
    r.choose(1, 0);
    r.tap(Key::Write);
    EXPECT_EQ(r.takeOut().size(), 415u);
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_TRUE(r.ui->overlays.empty());

    r.open(false);
    r.choose(1, 0);
    r.tap(Key::Write);
    r.takeOut();
    ASSERT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_EQ(r.row(1), "PRESETS SINGLE  ");
    r.reply("00 01");
    EXPECT_EQ(r.takeOut().size(), 439u);
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_TRUE(r.ui->overlays.empty());

    // A received dump ends it.
    r.midi(frame(5, 2, nibbles(Bytes(currentSound(*r.ui).begin(), currentSound(*r.ui).end()))));
    r.ui->clearOverlays();
    r.open(true);
    r.choose(1, 0);
    r.tap(Key::Write);
    EXPECT_TRUE(r.sending());
}

// With the storage not MIDI, the operation shows a message instead and sends nothing.
TEST(StoreScreens, AnotherStorageShowsItsMessage)
{
    struct Case
    {
        bool sounds;
        int operation;
        const char* message;
    };
    const Case cases[] = {{true, 0, "SEND ONE"},
                          {true, 1, "SEND ONE"},
                          {true, 2, "SEND ALL"},
                          {false, 0, "SEND ONE"},
                          {false, 1, "SEND PRESETS"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        StoreRig r;
        r.open(c.sounds);
        r.choose(0, c.operation);
        r.tap(Key::Write);
        EXPECT_EQ(r.row(0).substr(0, std::string(c.message).size()), c.message);
        EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
        EXPECT_EQ(r.ui->overlays.size(), 1u);
        EXPECT_TRUE(r.takeOut().empty());
    }
}

TEST(StoreScreens, ValueKeysStepJumpAndRepeat)
{
    StoreRig r;
    r.open(true);
    r.tap(Key::Up);
    r.tap(Key::Up);
    EXPECT_EQ(r.row(0), "STORAGE= MIDI   ") << "stays at the last option";
    r.tap(Key::Down);
    r.tap(Key::Down);
    EXPECT_EQ(r.row(0), "STORAGE= CARD   ");
    r.tap(Key::Write);
    // ONE, BANK, ALL on a card.
    auto chord = [&](Key held, Key k) {
        r.press(held);
        r.tap(k);
        r.release(held);
    };
    chord(Key::Down, Key::Up);
    EXPECT_EQ(r.row(1), "SOUNDS BANK     ") << "both value keys: the middle, 0 + (2 - 0 + 1) / 2";
    chord(Key::Up, Key::Right);
    EXPECT_EQ(r.row(1), "SOUNDS ALL      ");
    chord(Key::Down, Key::Left);
    EXPECT_EQ(r.row(1), "SOUNDS ONE      ");
    r.tap(Key::Left);
    r.tap(Key::Right);
    EXPECT_EQ(r.row(1), "SOUNDS ONE      ");
    r.press(Key::Up);
    EXPECT_EQ(r.row(1), "SOUNDS BANK     ");
    r.step(450);
    EXPECT_EQ(r.row(1), "SOUNDS ALL      ") << "held, the key repeats";
    r.release(Key::Up);
    EXPECT_EQ(namedSetting(*r.ui, "system.operation"), 2);
    EXPECT_TRUE(r.takeOut().empty());

    r.tap(Key::Page);
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
    EXPECT_TRUE(r.ui->overlays.empty());
}

TEST(StoreScreens, ModeKeysLeaveAndSystemThenWriteRunsItsShortcut)
{
    for (const auto& [key, mode] : {std::pair{Key::Track, kEditTrackMode}, std::pair{Key::Preset, kPresetMode},
                                    std::pair{Key::Edit, kEditSoundMode}, std::pair{Key::Sound, kSelectSoundMode},
                                    std::pair{Key::Effects, kEffectsMode}})
    {
        StoreRig r;
        r.open(false);
        r.tap(key);
        EXPECT_EQ(r.ui->currentBaseMode, mode);
        EXPECT_TRUE(r.ui->overlays.empty());
    }

    // System pressed once on these screens: Page no longer leaves, Write opens the analog tests.
    StoreRig r;
    r.open(false);
    r.tap(Key::System);
    r.tap(Key::Page);
    EXPECT_EQ(r.row(0), "STORAGE= CARD   ");
    r.tap(Key::Write);
    EXPECT_EQ(r.row(0).substr(0, 4), "IN1=");
    EXPECT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_TRUE(r.takeOut().empty());
}

// The two settings are bytes of the named settings: missing or empty reads as 0, a longer value is
// cut to one byte, a value outside the item's options is pulled in when drawn; both are saved.
TEST(StoreScreens, SettingsArePulledIntoTheirItemsAndSavedWithTheMemory)
{
    StoreRig r;
    r.memory().namedSettings["system.storage"] = {};
    r.memory().namedSettings["system.operation"] = {7, 9};
    r.open(true);
    EXPECT_EQ(r.row(0), "STORAGE= CARD   ");
    EXPECT_EQ(r.memory().namedSettings["system.storage"], Bytes{0});
    r.tap(Key::Up);
    r.tap(Key::Write);
    EXPECT_EQ(r.row(1), "SOUNDS = BANK   ");
    EXPECT_EQ(r.memory().namedSettings["system.operation"], Bytes{1});

    loadUiState(*r.ui, writeUiState(r.memory()));
    EXPECT_EQ(r.memory().namedSettings["system.storage"], Bytes{1});
    EXPECT_EQ(r.memory().namedSettings["system.operation"], Bytes{1});
}

} // namespace
} // namespace vek::ui::test
