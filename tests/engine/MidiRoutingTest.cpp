/*
 * Checks the path from a raw MIDI message to the track it plays, and the decoding of the settings
 * that path relies on. Message bytes are first validated and masked, then routed by mode, base
 * channel, bank and the track channel table. RPN controllers are tested as a sequence, because the
 * selected parameter and the fine tune bit carry over between calls. The settings tests feed
 * out-of-range bytes to the decoders and expect values that are usable as indices or flags.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/MidiRouting.h"

using namespace vek;

TEST(ChannelMessageReading, MasksDataBytesAndRefusesShortOrForeignMessages)
{
    // The count, not the array, says how many bytes arrived, so in short rows the remaining array
    // bytes are padding. The status decides how many are needed: three for 0x90 and 0xE0, two for
    // 0xC3 and 0xD0.
    struct Case
    {
        std::uint8_t bytes[3];
        int count;
        bool ok;
        std::uint8_t d1, d2;
    };
    const Case cases[] = {
        {{0x90, 60, 100}, 3, true, 60, 100}, {{0x90, 0xBC, 0xE4}, 3, true, 0x3C, 0x64}, // data bytes kept to 7 bits
        {{0x90, 60, 0}, 2, false, 0, 0},                                                // short note-on
        {{0xC3, 0x85, 0}, 2, true, 5, 0}, // program change has one data byte
        {{0xD0, 0x40, 0}, 1, false, 0, 0},   {{0xE0, 0, 127}, 3, true, 0, 127},
        {{0xF0, 1, 2}, 3, false, 0, 0}, // not a channel message
        {{0x40, 1, 2}, 3, false, 0, 0}, // running-status data
        {{0xB0, 7, 100}, 0, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        ChannelMessage m;
        EXPECT_EQ(readChannelMessage(c.bytes, c.count, m), c.ok) << std::hex << int(c.bytes[0]) << " " << c.count;
        if (c.ok)
        {
            EXPECT_EQ(m.data1, c.d1);
            EXPECT_EQ(m.data2, c.d2);
        }
    }
    // Three bytes would be enough for a channel message, so only the null pointer can cause this
    // refusal.
    ChannelMessage unused;
    EXPECT_FALSE(readChannelMessage(nullptr, 3, unused));
}

TEST(MidiRoute, ModeTable)
{
    // Indexed by track number, with tracks 1 to 16 in use; entry 0 stays zero because target 0 is
    // not looked up by channel here.
    std::uint8_t channels[17] = {};
    channels[1] = 2;
    channels[5] = 2; // tracks 1 and 5 on channel 2: the first wins
    channels[3] = 7;
    channels[9] = 7; // bank 1's first track on channel 7
    struct Case
    {
        const char* what;
        std::uint8_t mode, base, bank, status;
        bool accepted;
        int target;
        bool layered, global;
    };
    // In mode 2 the global channel is the one below the base, wrapping round: base 0 gives 15 and
    // base 3 gives 2. Mode 3 counts from the base, so base 10 with status 0x9B gives 11 - 10 =
    // track 1. The bank 1 row must pass over track 3, which is also on channel 7, and reach track
    // 9.
    const Case cases[] = {
        {"mode 0 takes every channel", 0, 3, 0, 0x9B, true, 0, true, false},
        {"mode 1 base channel", 1, 3, 0, 0x93, true, 0, true, false},
        {"mode 1 other channel ignored", 1, 3, 0, 0x94, false, 0, true, false},
        {"mode 2 first track on the channel", 2, 0, 0, 0x92, true, 1, false, false},
        {"mode 4 like mode 2", 4, 0, 0, 0x92, true, 1, false, false},
        {"mode 2 bank 1", 2, 0, 1, 0x97, true, 9, false, false},
        {"mode 2 no track", 2, 0, 0, 0x94, false, 0, false, false},
        {"mode 2 program change on the base channel", 2, 4, 0, 0xC4, true, 0, false, false},
        {"mode 2 global channel", 2, 0, 0, 0xBF, true, 0, false, true},
        {"mode 2 global channel wins over a track", 2, 3, 0, 0x92, true, 0, false, true},
        {"mode 3 channel 0 plays track 0", 3, 0, 0, 0x90, true, 0, true, false},
        {"mode 3 channel 7 plays track 7", 3, 0, 0, 0x97, true, 7, true, false},
        {"mode 3 channel 8 ignored", 3, 0, 0, 0x98, false, 0, true, false},
        {"mode 3 channel 15 global", 3, 0, 0, 0x9F, true, 0, false, true},
        {"mode 3 relative to the base", 3, 10, 0, 0x9B, true, 1, true, false},
    };
    for (const Case& c : cases)
    {
        ChannelMessage m;
        m.status = c.status;
        const MidiRoute r = routeMessage(c.mode, c.base, c.bank, channels, m);
        EXPECT_EQ(r.accepted, c.accepted) << c.what;
        // A rejected message has no meaningful destination, so the target and flags in those rows
        // are not compared.
        if (!r.accepted || !c.accepted)
            continue;
        EXPECT_EQ(r.global, c.global) << c.what;
        // Global messages are checked only for the flag; their target and layered columns have no
        // effect.
        if (!c.global)
        {
            EXPECT_EQ(r.target, c.target) << c.what;
            EXPECT_EQ(r.layered, c.layered) << c.what;
        }
    }
}

TEST(Rpn, BendRangeAndMasterTune)
{
    // One state runs through the whole test, so the order of the calls matters.
    RpnState rpn;
    std::uint8_t bendRange = 2;
    std::int16_t tune = 0;
    // Data entry before any RPN is selected changes nothing.
    applyRpnController(rpn, bendRange, tune, 6, 12);
    EXPECT_EQ(bendRange, 2);
    applyRpnController(rpn, bendRange, tune, 101, 0);
    applyRpnController(rpn, bendRange, tune, 100, 0);
    applyRpnController(rpn, bendRange, tune, 6, 30);
    EXPECT_EQ(bendRange, 24) << "limited to 24";
    applyRpnController(rpn, bendRange, tune, 6, 7);
    EXPECT_EQ(bendRange, 7);
    // Only controller 100 is sent; the 0 sent earlier on controller 101 still holds and completes
    // the selection.
    applyRpnController(rpn, bendRange, tune, 100, 1);
    // Tune is (MSB - 64) * 2 plus bit 6 of the LSB, so 64 is the centre and gives 0.
    applyRpnController(rpn, bendRange, tune, 6, 64);
    EXPECT_EQ(tune, 0);
    applyRpnController(rpn, bendRange, tune, 38, 64);
    EXPECT_EQ(tune, 1) << "fine bit from bit 6 of the LSB";
    // The coarse value changes but the fine bit set before is kept: (0 - 64) * 2 + 1 = -127.
    applyRpnController(rpn, bendRange, tune, 6, 0);
    EXPECT_EQ(tune, 1 - 128);
    applyRpnController(rpn, bendRange, tune, 38, 0);
    EXPECT_EQ(tune, -128);
    // With the fine bit now clear, the top coarse value gives (127 - 64) * 2 = 126.
    applyRpnController(rpn, bendRange, tune, 6, 127);
    EXPECT_EQ(tune, 126);
    // Other RPNs are ignored.
    applyRpnController(rpn, bendRange, tune, 100, 2);
    applyRpnController(rpn, bendRange, tune, 6, 3);
    EXPECT_EQ(tune, 126);
    EXPECT_EQ(bendRange, 7);
    // Controller 7 has no part in RPN handling, and the false return tells the caller so.
    EXPECT_FALSE(applyRpnController(rpn, bendRange, tune, 7, 3));
}

TEST(SettingsRecord, DecodingClampsEveryIndex)
{
    GlobalsUpdate r;
    std::memset(&r, 0, sizeof r);
    r.midiMode = 7;
    r.baseChannel = 4;
    r.controllersEnabled = 9;
    r.programChangeEnabled = 0;
    r.layerFilter = 2;
    // Read as a signed byte: 0x81 is 129 - 256 = -127.
    r.masterTune = 0x81;
    r.bendRange = 40;
    // One past the last track; it falls back to track 1 instead of being clamped to 16, unlike
    // layerBase below.
    r.firstSelectedTrack = 17;
    r.currentTrack = 200;
    r.layerBase = 99;
    r.trackBank = 5;
    r.layerCount = 250;
    // Even positions hold valid tracks 0 to 14 and odd ones hold 30, so the survivors must be
    // packed together in order as 0, 2, 4 up to 14.
    for (int i = 0; i < 16; ++i)
        r.layerTracks[i] = static_cast<std::uint8_t>(i % 2 ? 30 : i);
    MidiGlobals g;
    decodeGlobals(r, g);
    EXPECT_EQ(g.midiMode, 0);
    EXPECT_EQ(g.baseChannel, 4);
    EXPECT_EQ(g.controllersEnabled, 1);
    EXPECT_EQ(g.programChangeEnabled, 0);
    EXPECT_EQ(g.layerFilter, 1);
    EXPECT_EQ(g.masterTune, -127);
    EXPECT_EQ(g.bendRange, 24);
    EXPECT_EQ(g.firstSelectedTrack, 1);
    EXPECT_EQ(g.currentTrack, 1);
    EXPECT_EQ(g.layerBase, 16);
    EXPECT_EQ(g.trackBank, 1);
    ASSERT_EQ(g.layerCount, 8) << "at most 16 read, entries past 16 dropped";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g.layerTracks[i], 2 * i);

    // Upper edge of the valid ranges: mode 3 and track 16 are kept, while 17 is dropped from the
    // layer. Reusing g also shows that the earlier count of 8 is replaced.
    r.midiMode = 3;
    r.layerCount = 2;
    r.layerTracks[0] = 16;
    r.layerTracks[1] = 17;
    r.firstSelectedTrack = 16;
    decodeGlobals(r, g);
    EXPECT_EQ(g.midiMode, 3);
    EXPECT_EQ(g.firstSelectedTrack, 16);
    ASSERT_EQ(g.layerCount, 1);
    EXPECT_EQ(g.layerTracks[0], 16);

    struct Case
    {
        std::uint8_t statusAndMode;
        int status;
        int pressure;
    };
    // Status sits in bits 4 and 5 and pressure mode in bits 6 and 7, so 0x30 is status 3 and 0x80
    // is pressure mode 2.
    for (const Case c : {Case{0x00, 0, 0}, Case{0x10, 1, 0}, Case{0x30, 3, 0}, Case{0x40, 0, 1}, Case{0x80, 0, 2},
                         Case{0xF0, 3, 0} /* pressure mode 3 reads as 0 */})
    {
        TrackSettings t{};
        t.statusAndMode = c.statusAndMode;
        const DecodedTrackSettings d = decodeTrackSettings(t);
        EXPECT_EQ(d.midiStatus, c.status) << int(c.statusAndMode);
        EXPECT_EQ(d.pressureMode, c.pressure) << int(c.statusAndMode);
    }
    // The values are positional and follow the field order of TrackSettings. Transpose is signed,
    // so 0xF4 gives 244 - 256 = -12, and the two enable flags come out as exactly 1.
    TrackSettings t{2, 0, 5, 30, 90, 0xF4, 100, 0x20, 1, 7};
    const DecodedTrackSettings d = decodeTrackSettings(t);
    EXPECT_EQ(d.channel, 2);
    EXPECT_EQ(d.sustainEnabled, 1);
    EXPECT_EQ(d.lowKey, 30);
    EXPECT_EQ(d.highKey, 90);
    EXPECT_EQ(d.transpose, -12);
    EXPECT_EQ(d.trackVolume, 100);
    EXPECT_EQ(d.trackPan, 0x20);
    EXPECT_EQ(d.busSetting, 1);
    EXPECT_EQ(d.playsInternally, 1);
}
