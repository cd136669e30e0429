/*
 * Fills in sound descriptions, encodes them to 204-byte records and compares single bytes with
 * values worked out by hand. A record holds either three voice blocks of 59 bytes, starting at 0,
 * 59 and 118, or 17 key zones of 10 bytes; enabling at least one voice selects the blocks. The
 * name, glide, damping, effect parameters and type byte follow at the same places in both layouts.
 * Values too wide for their field must throw rather than spill into neighbouring bits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "testrom/SoundRecordEncoder.h"

using namespace vek::testrom;

// Expected bytes below are worked out by hand from the record layout, bit by bit.

TEST(SoundRecordEncoder, NamePacksSevenBitsPerCharacterMostSignificantFirst)
{
    struct Case
    {
        std::string name;
        std::array<std::uint8_t, 14> bytes;
    };
    // Explicit zero characters stay zero, unlike the missing characters of a short name, which are
    // filled with spaces. The bits of 'A' therefore stand out alone.
    std::string onlyA(16, '\0');
    onlyA[1] = 'A'; // the top 6 bits of 'A' land in byte 178, its top bit in bit 0 of byte 177
    std::string ends(16, '\0');
    ends[7] = 'A'; // the low 7 bits of the group's last byte
    ends[15] = 0x7F;
    const Case cases[] = {
        // "AB" + 14 spaces: 1000001 1000010 0100000 ... -> 10000011 00001001 00000010 ...
        {"AB", {0x83, 0x09, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x81, 0x02, 0x04, 0x08, 0x10, 0x20}},
        {onlyA, {0x01, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {ends, {0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0, 0, 0, 0, 0x7F}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeSoundName(c.name), c.bytes) << "name case " << &c - cases;

    // Sixteen characters of 7 bits make 112 bits, or 14 bytes, which occupy record bytes 177 to
    // 190. Bytes 176 and 191 are checked to show that the name does not reach past either end.
    SoundDescription s;
    s.name = "AB";
    const auto record = encodeSound(s);
    EXPECT_EQ(record[176], 0);
    EXPECT_EQ(record[177], 0x83);
    EXPECT_EQ(record[190], 0x20);
    EXPECT_EQ(record[191], 0);

    // The first name has 17 characters, one too many; the second has a character that needs an
    // eighth bit.
    EXPECT_THROW(encodeSoundName("SEVENTEEN CHARS!!"), std::invalid_argument);
    EXPECT_THROW(encodeSoundName(std::string(1, static_cast<char>(0x80))), std::invalid_argument);
}

TEST(SoundRecordEncoder, VoiceFieldsLandAtTheirBytesAndBits)
{
    struct Case
    {
        const char* what;
        std::function<void(SoundDescription&)> set;
        // Index into the whole record, so block 1 fields add 59 and block 2 fields add 118.
        int byte;
        std::uint8_t expected;
    };
    const Case cases[] = {
        // Envelope group 2 of block 1: in[28] = flags 01, curve 01, key rate scale -4 = 1100.
        {"env flags/curve/scale",
         [](SoundDescription& s) {
             auto& e = s.voice[1].envelope[2];
             e.envFlags = 1;
             e.velocityCurve = 1;
             e.keyRateScale = -4;
         },
         59 + 28, 0x5C},
        {"env senses",
         [](SoundDescription& s) {
             // Envelope groups are 10 bytes long with the senses in the last one, so group 1 has
             // them at 10 + 9 = 19, level sense in the high four bits.
             s.voice[0].envelope[1].velocityLevelSense = 0xA;
             s.voice[0].envelope[1].velocityTimeSense = 3;
         },
         19, 0xA3},
        {"env level 2 of group 0", [](SoundDescription& s) { s.voice[0].envelope[0].level[2] = 0x11; }, 4, 0x11},
        {"env time 3 of group 1", [](SoundDescription& s) { s.voice[0].envelope[1].time[3] = 0xF0; }, 17, 0xF0},
        // Block 2, in[39]: pan -3 (1101) over filterModSource 15.
        {"pan", [](SoundDescription& s) { s.voice[2].pan = -3; }, 118 + 39, 0xDF},
        // in[34]: filter mode 2, play mode 1, pitch source 4.
        {"in[34]",
         [](SoundDescription& s) {
             // 2 << 6 gives 0x80, 1 << 4 gives 0x10 and the source adds 4, together 0x94.
             s.voice[0].filterMode = 2;
             s.voice[0].playMode = 1;
             s.voice[0].pitchModSource = 4;
         },
         34, 0x94},
        {"fine pitch -2", [](SoundDescription& s) { s.voice[0].finePitch = -2; }, 31, 0xFE},
        // in[48]: priority 2, output bus 1, level source 5.
        {"in[48]",
         [](SoundDescription& s) {
             s.voice[1].stealPriority = 2;
             s.voice[1].outputBus = 1;
             s.voice[1].levelModSource = 5;
         },
         59 + 48, 0x95},
        {"key sync off, depth 100",
         [](SoundDescription& s) {
             // Key sync is bit 7 and is on by default, so it must be cleared for the byte to equal
             // the bare depth.
             s.voice[0].lfoKeySync = 0;
             s.voice[0].lfoDepth = 100;
         },
         51, 100},
        {"lfo delay/wave",
         [](SoundDescription& s) {
             s.voice[0].lfoDelay = 3;
             s.voice[0].lfoWave = 2;
         },
         53, 0x32},
        {"reverse start, wave 84",
         [](SoundDescription& s) {
             // The direction takes bit 7 above the 7-bit wave number: 0x80 | 0x54 = 0xD4.
             s.voice[0].reverseStart = 1;
             s.voice[0].wave = 84;
         },
         54, 0xD4},
        {"velocity threshold -8", [](SoundDescription& s) { s.voice[0].velocityThreshold = -8; }, 55, 0x8F},
        {"filter B uses source",
         [](SoundDescription& s) {
             s.voice[0].filterBUsesSource = 1;
             s.voice[0].filterBCutoff = 5;
         },
         41, 0x85},
        {"random period", [](SoundDescription& s) { s.voice[2].randomPeriod = 9; }, 118 + 50, 0x9F},
        {"delay", [](SoundDescription& s) { s.voice[2].delay = 251; }, 118 + 58, 251},
    };
    for (const auto& c : cases)
    {
        SoundDescription s;
        // One enabled voice is needed to get the voice layout; the cases on blocks 1 and 2 also
        // show that disabled blocks are encoded. Fields a case leaves alone keep their defaults,
        // such as the low 0xF in 0xDF for the pan case.
        s.voiceEnabled = {1, 0, 0};
        c.set(s);
        EXPECT_EQ(encodeSound(s)[static_cast<std::size_t>(c.byte)], c.expected) << c.what;
    }
}

TEST(SoundRecordEncoder, DefaultBlockIsTheFullLevelVoice)
{
    const auto in = encodeVoiceBlock(VoiceBlockFields{});
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < 4; ++i)
        {
            // Levels and times alternate within a group, so level i is at 2 i and time i right
            // after it.
            EXPECT_EQ(in[static_cast<std::size_t>(10 * g + 2 * i)], 0x7F);
            EXPECT_EQ(in[static_cast<std::size_t>(10 * g + 2 * i + 1)], 0);
        }
    const std::pair<int, std::uint8_t> expected[] = {
        {34, 0xCF}, {36, 0xFF}, {39, 0x0F}, {41, 0x7F}, {45, 0},    {46, 127},
        {47, 0xFF}, {48, 0x3F}, {50, 0x0F}, {51, 0x80}, {55, 0x0F}, {58, 0},
    };
    for (const auto& [byte, value] : expected)
        EXPECT_EQ(in[static_cast<std::size_t>(byte)], value) << "in[" << byte << "]";
}

TEST(SoundRecordEncoder, ZoneFieldsAndLayoutChoice)
{
    SoundDescription s; // no voice enabled: zone layout
    s.zone[0].noRelease = 1;
    s.zone[0].holdTime = 5;
    s.zone[0].keyTrack = 1;
    s.zone[0].releaseTime = 9;
    s.zone[0].reverse = 1;
    s.zone[0].sample = 3;
    s.zone[0].coarsePitch = -12;
    s.zone[0].velocityLevelSense = 2;
    s.zone[0].finePitch = 7;
    // Zone 16 is the last one and starts at byte 160, so its cutoff, level and pan bytes are 167,
    // 168 and 169.
    s.zone[16].cutoff = 0xA;
    s.zone[16].cutoffVelocity = 4;
    s.zone[16].levelBoost = 1;
    s.zone[16].level = 100;
    s.zone[16].velocityCurve = 3;
    s.zone[16].outputBus = 2;
    s.zone[16].pan = -1;
    s.voice[0].level = 0; // ignored in the zone layout
    const auto r = encodeSound(s);
    // Zone 0 keeps its default key range, low key 1 above high key 0, which holds no key. Byte 169
    // packs curve 3, bus 2 and pan -1 as 0xC0 | 0x20 | 0x0F = 0xEF. Byte 170 is the first one
    // after the zones.
    const std::pair<int, std::uint8_t> expected[] = {
        {0, 0x85},   {1, 0x89},   {2, 0x83},   {3, 0xF4}, {4, 0x27}, {5, 1},      {6, 0},
        {167, 0xA4}, {168, 0xE4}, {169, 0xEF}, {170, 0},  {176, 0},  {203, 0x00},
    };
    for (const auto& [byte, value] : expected)
        EXPECT_EQ(r[static_cast<std::size_t>(byte)], value) << "byte " << byte;
}

TEST(SoundRecordEncoder, TypeByteHoldsEffectTypeAndVoiceEnables)
{
    struct Case
    {
        std::array<std::uint8_t, 3> enabled;
        std::uint8_t type;
        std::uint8_t expected;
    };
    // The effect type fills bits 0 to 4, and voices 0, 1 and 2 add 0x20, 0x40 and 0x80. Voices 0
    // and 2 with type 5 thus give 0x20 | 0x80 | 5 = 0xA5.
    const Case cases[] = {
        {{1, 0, 0}, 0, 0x20}, {{1, 0, 1}, 5, 0xA5}, {{0, 1, 0}, 12, 0x4C}, {{0, 0, 0}, 31, 0x1F}, {{1, 1, 1}, 0, 0xE0}};
    for (const auto& c : cases)
    {
        SoundDescription s;
        s.voiceEnabled = c.enabled;
        s.effectType = c.type;
        EXPECT_EQ(encodeSound(s)[203], c.expected);
    }
    SoundDescription s;
    s.voiceEnabled = {0, 0, 1};
    s.voice[2].wave = 77;
    s.glideTime = 0x11;
    s.dampingRate = 0x22;
    for (int i = 0; i < 10; ++i)
        s.effectParams[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xB0 + i);
    const auto r = encodeSound(s);
    EXPECT_EQ(r[118 + 54], 77); // block 2 is laid although only it is enabled
    EXPECT_EQ(r[191], 0x11);
    EXPECT_EQ(r[192], 0x22);
    EXPECT_EQ(r[193], 0xB0);
    EXPECT_EQ(r[202], 0xB9);
}

TEST(SoundRecordEncoder, RefusesValuesThatDoNotFitTheirField)
{
    // Each value is just beyond its field: two bits end at 3, a signed four-bit field spans -8 to
    // 7, and effect type 32 would set the enable bit of voice 0.
    const std::function<void(SoundDescription&)> bad[] = {
        [](SoundDescription& s) { s.voice[0].filterMode = 4; },
        [](SoundDescription& s) { s.voice[0].pan = 8; },
        [](SoundDescription& s) {
            s.voice[1].envelope[0].keyRateScale = -9;
        }, // checked for enabled and disabled blocks
        [](SoundDescription& s) { s.voice[0].envelope[0].level[0] = 128; },
        [](SoundDescription& s) { s.voice[0].wave = 128; },
        [](SoundDescription& s) { s.effectType = 32; },
        [](SoundDescription& s) { s.voiceEnabled[2] = 2; },
    };
    for (const auto& set : bad)
    {
        SoundDescription s;
        s.voiceEnabled = {1, 0, 0};
        set(s);
        EXPECT_THROW(encodeSound(s), std::invalid_argument);
    }
    // The zone encoder is called directly and must apply the same signed four-bit range to pan.
    KeyZoneFields z;
    z.pan = -9;
    EXPECT_THROW(encodeKeyZone(z), std::invalid_argument);
}
