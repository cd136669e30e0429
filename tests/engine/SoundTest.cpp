/*
 * Checks how packed sound bytes turn into the fields of a decoded sound, with hand-made bytes
 * going in and single fields read back. Two tables of cases drive the decoders of one voice block
 * and one key zone a byte at a time. The other tests decode a whole record, where byte 203 decides
 * whether its start is read as three voice blocks or as key zones. They also cover decoding twice
 * into the same object and unpacking the name.
 */
#include <gtest/gtest.h>

#include <functional>

#include "EngineTestSupport.h"
#include "engine/Sound.h"

namespace vek {
namespace {

using test::SoundBytes;

// One row of the table: a block that is zero except for one byte, and the field that byte must
// produce. The lambda returns int, so signed and unsigned fields of different widths compare with
// the same expected type and a negative value keeps its sign.
struct BlockCase
{
    const char* what;
    int byte; // index inside the 59-byte block
    int value;
    std::function<int(const VoiceBlock&)> field;
    int expected;
};

// Bytes that hold several fields appear once per field with the same value, which pins down where
// each one starts and ends. For example 0xE5 is 11 10 0101 in binary and must give filterMode 3,
// playMode 2 and source 5. Signed nibbles are two's complement: the high nibble 9 of 0x9A is pan
// -7, and the low nibble C of 0x5C is keyRateScale -4.
TEST(DecodeOscillatorBlock, FieldsComeFromTheirBytesAndBits)
{
    const BlockCase cases[] = {
        {"level keeps 7 bits", 0, 0xFF, [](const VoiceBlock& b) { return b.env[0].level[0]; }, 0x7F},
        {"time whole byte", 21, 0xC8, [](const VoiceBlock& b) { return b.env[2].time[0]; }, 0xC8},
        {"release time", 27, 0x55, [](const VoiceBlock& b) { return b.env[2].time[3]; }, 0x55},
        {"0x5C envFlags", 8, 0x5C, [](const VoiceBlock& b) { return b.env[0].envFlags; }, 1},
        {"0x5C velocityCurve", 8, 0x5C, [](const VoiceBlock& b) { return b.env[0].velocityCurve; }, 1},
        {"0x5C keyRateScale", 8, 0x5C, [](const VoiceBlock& b) { return b.env[0].keyRateScale; }, -4},
        {"keyRateScale +7", 18, 0x07, [](const VoiceBlock& b) { return b.env[1].keyRateScale; }, 7},
        {"level sense", 29, 0xA3, [](const VoiceBlock& b) { return b.env[2].velocityLevelSense; }, 0xA},
        {"time sense", 29, 0xA3, [](const VoiceBlock& b) { return b.env[2].velocityTimeSense; }, 3},
        {"coarsePitch signed", 30, 0xF4, [](const VoiceBlock& b) { return b.coarsePitch; }, -12},
        {"finePitch signed", 31, 0x80, [](const VoiceBlock& b) { return b.finePitch; }, -128},
        {"in34 filterMode", 34, 0xE5, [](const VoiceBlock& b) { return b.filterMode; }, 3},
        {"in34 playMode", 34, 0xE5, [](const VoiceBlock& b) { return b.playMode; }, 2},
        {"in34 pitchModSource", 34, 0xE5, [](const VoiceBlock& b) { return b.pitchModSource; }, 5},
        {"keyTrack", 36, 0x85, [](const VoiceBlock& b) { return b.keyTrack; }, 1},
        {"filterACutoff", 36, 0x85, [](const VoiceBlock& b) { return b.filterACutoff; }, 5},
        {"in39 pan negative", 39, 0x9A, [](const VoiceBlock& b) { return b.pan; }, -7},
        {"in39 filterModSource", 39, 0x9A, [](const VoiceBlock& b) { return b.filterModSource; }, 0xA},
        {"filterBUsesSource", 41, 0xC0, [](const VoiceBlock& b) { return b.filterBUsesSource; }, 1},
        {"filterBCutoff", 41, 0xC0, [](const VoiceBlock& b) { return b.filterBCutoff; }, 0x40},
        {"filterBEnvDepth", 43, 0xFF, [](const VoiceBlock& b) { return b.filterBEnvDepth; }, -1},
        {"keyLevelDepth hard range", 44, 0x80, [](const VoiceBlock& b) { return b.keyLevelDepth; }, -128},
        {"keyLow", 45, 60, [](const VoiceBlock& b) { return b.keyLow; }, 60},
        {"keyHigh", 46, 72, [](const VoiceBlock& b) { return b.keyHigh; }, 72},
        {"levelBoost", 47, 0x85, [](const VoiceBlock& b) { return b.levelBoost; }, 1},
        {"level", 47, 0x85, [](const VoiceBlock& b) { return b.level; }, 5},
        {"in48 stealPriority", 48, 0xB7, [](const VoiceBlock& b) { return b.stealPriority; }, 2},
        {"in48 outputBus", 48, 0xB7, [](const VoiceBlock& b) { return b.outputBus; }, 3},
        {"in48 levelModSource", 48, 0xB7, [](const VoiceBlock& b) { return b.levelModSource; }, 7},
        {"randomPeriod", 50, 0xC2, [](const VoiceBlock& b) { return b.randomPeriod; }, 0xC},
        {"lfoDepthSource", 50, 0xC2, [](const VoiceBlock& b) { return b.lfoDepthSource; }, 2},
        {"lfoKeySync", 51, 0x81, [](const VoiceBlock& b) { return b.lfoKeySync; }, 1},
        {"lfoDepth", 51, 0x81, [](const VoiceBlock& b) { return b.lfoDepth; }, 1},
        {"lfoRate", 52, 0xFE, [](const VoiceBlock& b) { return b.lfoRate; }, 0xFE},
        {"lfoDelay", 53, 0x93, [](const VoiceBlock& b) { return b.lfoDelay; }, 9},
        {"lfoWave", 53, 0x93, [](const VoiceBlock& b) { return b.lfoWave; }, 3},
        {"reverseStart", 54, 0xD4, [](const VoiceBlock& b) { return b.reverseStart; }, 1},
        {"wave", 54, 0xD4, [](const VoiceBlock& b) { return b.wave; }, 0x54},
        {"velocityThreshold -8", 55, 0x8C, [](const VoiceBlock& b) { return b.velocityThreshold; }, -8},
        {"startModSource", 55, 0x8C, [](const VoiceBlock& b) { return b.startModSource; }, 0xC},
        {"startModDepth", 56, 0xF0, [](const VoiceBlock& b) { return b.startModDepth; }, -16},
        {"startOffset", 57, 0xC8, [](const VoiceBlock& b) { return b.startOffset; }, 0xC8},
        {"delay", 58, 251, [](const VoiceBlock& b) { return b.delay; }, 251},
    };
    for (const auto& c : cases)
    {
        // All other bytes stay 0 and no expected value in the table is 0, so a decoder that takes
        // a field from the wrong byte cannot pass by accident.
        std::array<std::uint8_t, kVoiceBlockBytes> in{};
        in[static_cast<std::size_t>(c.byte)] = static_cast<std::uint8_t>(c.value);
        VoiceBlock out{};
        decodeOscillatorBlock(out, in);
        EXPECT_EQ(c.field(out), c.expected) << c.what;
        // No input byte may leak into this field, so it is checked again for each row.
        EXPECT_EQ(out.unused68, 0) << c.what;
    }
}

// Byte 203 carries the voice enable flags in its top three bits and the effect type in the low
// five. 0x20 therefore means voice 0 on with effect 0, while 0x1F means no voice on with effect
// 31. With no voice enabled the same leading bytes are read as zones instead.
TEST(DecodeSound, LayoutFollowsByte203)
{
    SoundBytes s;
    s.b[203] = 0x20; // voice 0 enabled only: still all three blocks decoded
    s.block(0, 54) = 11;
    s.block(1, 54) = 22;
    s.block(2, 54) = 33;
    // The three blocks take 3 x 59 = 177 bytes and the packed name the next 14, so the single-byte
    // settings begin at 191. Byte 202 must land in extra[11], which is 202 - 191.
    s.b[191] = 7;
    s.b[192] = 9;
    s.b[202] = 0x44;
    DecodedSound d{};
    decodeSound(d, s.b);
    EXPECT_EQ(d.voiceEnabled[0], 1);
    EXPECT_EQ(d.voiceEnabled[1], 0);
    EXPECT_EQ(d.voiceEnabled[2], 0);
    EXPECT_EQ(d.voice[0].wave, 11);
    EXPECT_EQ(d.voice[1].wave, 22);
    EXPECT_EQ(d.voice[2].wave, 33);
    EXPECT_EQ(d.effectType, 0);
    EXPECT_EQ(d.glideTime(), 7);
    EXPECT_EQ(d.dampingRate(), 9);
    EXPECT_EQ(d.extra[11], 0x44);
    EXPECT_EQ(d.zone[0].sample, 0) << "zones stay zero in the voice layout";

    SoundBytes z;
    z.b[203] = 0x1F;
    // Zone 16 is the last one, so this also checks that the decoder's loop reaches the end of the
    // zone array. Zones are 10 bytes long, which puts it at bytes 160 to 169.
    z.keyZone(16, 40, 50, 0x55);
    z.b[11] = 0xE3; // zone 1 byte 1: keyTrack, releaseTime 0x63
    DecodedSound e = resetDecodedSound();
    decodeSound(e, z.b);
    EXPECT_EQ(e.effectType, 31);
    EXPECT_FALSE(e.usesVoiceBlocks());
    EXPECT_EQ(e.zone[16].lowKey, 40);
    EXPECT_EQ(e.zone[16].highKey, 50);
    EXPECT_EQ(e.zone[16].sample, 0x55);
    EXPECT_EQ(e.zone[1].keyTrack, 1);
    EXPECT_EQ(e.zone[1].releaseTime, 0x63);
    // Voice blocks are not filled from the bytes in this layout. Their four source fields must
    // read 15 rather than 0, because 0 is itself a value a source nibble can hold; the remaining
    // fields checked here are 0.
    for (const VoiceBlock& b : e.voice)
    {
        EXPECT_EQ(b.pitchModSource, 15);
        EXPECT_EQ(b.filterModSource, 15);
        EXPECT_EQ(b.levelModSource, 15);
        EXPECT_EQ(b.lfoDepthSource, 15);
        EXPECT_EQ(b.wave, 0);
        EXPECT_EQ(b.env[2].level[1], 0);
    }
}

// Both sounds are decoded into the same object, as happens when a pool slot is used again. Block 2
// and its enable flag must not survive from the first sound, or a zone sound would carry voice
// settings that its own bytes never contained.
TEST(DecodeSound, ReDecodingResetsWhatTheNewLayoutLeavesOut)
{
    SoundBytes voiceSound;
    voiceSound.enableVoices(7);
    voiceSound.block(2, 34) = 0x3C; // playMode 3, pitch source 12
    SoundBytes zoneSound;
    zoneSound.keyZone(0, 0, 127, 3);
    DecodedSound d{};
    decodeSound(d, voiceSound.b);
    EXPECT_EQ(d.voice[2].playMode, 3);
    decodeSound(d, zoneSound.b);
    EXPECT_EQ(d.voice[2].playMode, 0);
    EXPECT_EQ(d.voice[2].pitchModSource, 15);
    EXPECT_EQ(d.voiceEnabled[2], 0);
    EXPECT_EQ(d.zone[0].sample, 3);
}

// The counterpart of BlockCase for one key zone; the byte index counts from the start of the zone,
// not of the sound.
struct ZoneCase
{
    const char* what;
    int byte;
    int value;
    std::function<int(const KeyZone&)> field;
    int expected;
};

// Neighbouring nibbles can differ in sign: the low nibble C of 0x9C is finePitch 12, unsigned,
// while the low nibble 9 of 0xE9 is pan -7. Pan has a second row with 0x07 so that both signs are
// covered. The highKey of 200 shows that the byte is kept whole and is not limited to the MIDI
// range of 0 to 127.
TEST(DecodeKeyZone, FieldsComeFromTheirBytesAndBits)
{
    const ZoneCase cases[] = {
        {"noRelease", 0, 0x85, [](const KeyZone& z) { return z.noRelease; }, 1},
        {"holdTime", 0, 0x85, [](const KeyZone& z) { return z.holdTime; }, 5},
        {"releaseTime", 1, 0x86, [](const KeyZone& z) { return z.releaseTime; }, 6},
        {"keyTrack", 1, 0x86, [](const KeyZone& z) { return z.keyTrack; }, 1},
        {"reverse", 2, 0xF8, [](const KeyZone& z) { return z.reverse; }, 1},
        {"sample", 2, 0xF8, [](const KeyZone& z) { return z.sample; }, 120},
        {"coarsePitch", 3, 0xFE, [](const KeyZone& z) { return z.coarsePitch; }, -2},
        {"velocityLevelSense", 4, 0x9C, [](const KeyZone& z) { return z.velocityLevelSense; }, 9},
        {"finePitch", 4, 0x9C, [](const KeyZone& z) { return z.finePitch; }, 12},
        {"lowKey", 5, 36, [](const KeyZone& z) { return z.lowKey; }, 36},
        {"highKey", 6, 200, [](const KeyZone& z) { return z.highKey; }, 200},
        {"cutoff", 7, 0xB4, [](const KeyZone& z) { return z.cutoff; }, 0xB},
        {"cutoffVelocity", 7, 0xB4, [](const KeyZone& z) { return z.cutoffVelocity; }, 4},
        {"levelBoost", 8, 0xFF, [](const KeyZone& z) { return z.levelBoost; }, 1},
        {"level", 8, 0xFF, [](const KeyZone& z) { return z.level; }, 127},
        {"velocityCurve", 9, 0xE9, [](const KeyZone& z) { return z.velocityCurve; }, 3},
        {"outputBus", 9, 0xE9, [](const KeyZone& z) { return z.outputBus; }, 2},
        {"pan negative", 9, 0xE9, [](const KeyZone& z) { return z.pan; }, -7},
        {"pan positive", 9, 0x07, [](const KeyZone& z) { return z.pan; }, 7},
    };
    for (const auto& c : cases)
    {
        // As in the block test, the rest of the input is 0 and every expected value is not, so
        // only the byte under test can supply the result.
        std::array<std::uint8_t, kKeyZoneBytes> in{};
        in[static_cast<std::size_t>(c.byte)] = static_cast<std::uint8_t>(c.value);
        KeyZone out{};
        decodeKeyZone(out, in);
        EXPECT_EQ(c.field(out), c.expected) << c.what;
    }
}

// Characters run across byte borders. 'P' is 1010000 and 'i' is 1101001, so the first byte is the
// whole 'P' plus the top bit of 'i', 10100001 or 0xA1. The double space in the middle and the
// space at the end must both come through, so the decoder may neither trim nor collapse them.
TEST(DecodeSound, NameIsSixteenSevenBitCharactersWithSpacesKept)
{
    // "Piano 1  Bright " packed by hand: 8 characters of 7 bits per 7 bytes, most significant first.
    const std::uint8_t packed[14] = {0xA1, 0xA7, 0x0E, 0xED, 0xE8, 0x18, 0xA0,
                                     0x41, 0x0B, 0x96, 0x9C, 0xFA, 0x3A, 0x20};
    SoundBytes s;
    // The name sits at bytes 177 to 190, straight after the voice blocks, and 16 x 7 bits fill
    // these 14 bytes exactly.
    for (int i = 0; i < 14; ++i)
        s.b[static_cast<std::size_t>(177 + i)] = packed[i];
    DecodedSound d{};
    decodeSound(d, s.b);
    EXPECT_EQ(d.name.view(), std::string_view("Piano 1  Bright "));
    EXPECT_EQ(d.name.view().size(), 16u);
}

} // namespace
} // namespace vek
