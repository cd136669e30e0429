#include <gtest/gtest.h>

#include <stdexcept>

#include "common/FirmwareImage.h"
#include "testrom/EngineTables.h"
#include "testrom/RomSounds.h"

using namespace vek::testrom;

TEST(RomSounds, RecordBytesInterleaveIntoTheTwoHalves)
{
    // Byte k of sound m is image byte 0x134 + 408 m + 2 k (m < 40) or 0x135 + 408 (m - 40) + 2 k,
    // that is byte 154 + 204 m + k of the even half, or of the odd half for m - 40.
    FirmwareBuilder b;
    const int sounds[] = {0, 1, 39, 40, 41, 79};
    for (int m : sounds)
    {
        SoundRecordBytes r{};
        for (int k = 0; k < 204; ++k)
            r[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(m * 7 + k);
        putRomSound(b, m, r);
    }
    const auto [even, odd] = b.splitHalves();
    for (int m : sounds)
        for (int k = 0; k < 204; ++k)
        {
            const auto& half = m < 40 ? even : odd;
            const int index = 154 + 204 * (m % 40) + k;
            ASSERT_EQ(half[static_cast<std::size_t>(index)], static_cast<std::uint8_t>(m * 7 + k))
                << "sound " << m << " byte " << k;
        }
    const auto& img = b.image();
    EXPECT_EQ(img[308], 0);                                     // sound 0 byte 0
    EXPECT_EQ(img[309], static_cast<std::uint8_t>(40 * 7));     // sound 40 byte 0
    EXPECT_EQ(img[311], static_cast<std::uint8_t>(40 * 7 + 1)); // sound 40 byte 1, two image bytes on
    EXPECT_EQ(img[0x40F2], static_cast<std::uint8_t>(39 * 7 + 203));
    EXPECT_EQ(img[0x40F3], static_cast<std::uint8_t>(79 * 7 + 203));

    struct Case
    {
        int n, k;
        std::uint32_t offset;
    };
    const Case offsets[] = {{0, 0, 0x134},   {40, 0, 0x135},  {39, 203, 0x40F2}, {79, 203, 0x40F3},
                            {80, 0, 0x40F4}, {90, 0, 0x40F5}, {99, 203, 0x50E3}};
    for (const auto& c : offsets)
        EXPECT_EQ(factorySoundOffset(c.n, c.k), c.offset) << c.n << "/" << c.k;
    EXPECT_THROW(factorySoundOffset(100, 0), std::out_of_range);
    EXPECT_THROW(putRomSound(b, 80, SoundRecordBytes{}), std::out_of_range);
    EXPECT_THROW(putRomSound(b, 0, SoundRecordBytes{}), std::logic_error); // already laid
}

TEST(RomSounds, UnityTestVoiceBytes)
{
    FirmwareBuilder b;
    addRomSounds(b);
    const auto [even, odd] = b.splitHalves();
    const auto at = [&](int k) { return even[static_cast<std::size_t>(154 + k)]; };
    // Block 0: levels 0x7F and times 0 in all three envelope groups, flags and senses 0.
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(at(10 * g + i), i < 8 && i % 2 == 0 ? 0x7F : 0) << "group " << g << " byte " << i;
    const std::pair<int, std::uint8_t> expected[] = {
        {30, 0},    {31, 0},    {32, 0},     {33, 0},   {34, 0xCF}, // filter mode 3, play mode 0, pitch source none
        {35, 0},    {36, 0xFF}, {39, 0x0F},  {40, 0},   {41, 0x7F},    {44, 0},    {47, 0xFF}, // level boost, level 127
        {48, 0x3F}, // priority 0, output bus 3, level source none
        {50, 0x0F}, {51, 0x80}, {52, 0},     {53, 0},   {54, kWaveDc}, {55, 0x0F}, {56, 0},
        {57, 0},    {58, 0},    {191, 0},    {192, 10}, // glide 0, damping 10
        {193, 0},   {202, 0},   {203, 0x20},            // block 0 only, effect type 0
    };
    for (const auto& [k, value] : expected)
        EXPECT_EQ(at(k), value) << "record byte " << k;
}

TEST(RomSounds, FixturesHaveTheirShape)
{
    const auto typeByte = [](int m) { return encodeSound(canonicalRomSound(m))[203]; };
    EXPECT_EQ(typeByte(kSoundZone), 0x00);
    EXPECT_EQ(typeByte(kSoundThreeBlocks), 0xE0);
    EXPECT_EQ(typeByte(kSoundDelays), 0xE0);
    EXPECT_EQ(typeByte(kSoundOddFirst), 0x61);
    EXPECT_EQ(typeByte(kSoundOddLast), 0x82);

    const auto delays = encodeSound(delayedBlocksSound());
    EXPECT_EQ(delays[58], 0);
    EXPECT_EQ(delays[59 + 58], 10);
    EXPECT_EQ(delays[118 + 58], 251);

    const auto three = encodeSound(threeBlockSound());
    EXPECT_EQ(three[48] & 0x30, 0x30);       // output bus 3
    EXPECT_EQ(three[59 + 48] & 0x30, 0x00);  // output bus 0
    EXPECT_EQ(three[118 + 48] & 0x30, 0x10); // output bus 1

    // The zone sound's zones cover every key once, in order, and the rest match none.
    const auto zones = encodeSound(zoneTestSound());
    int next = 0;
    for (int z = 0; z < 17; ++z)
    {
        const int lo = zones[static_cast<std::size_t>(10 * z + 5)], hi = zones[static_cast<std::size_t>(10 * z + 6)];
        if (lo > hi)
            continue;
        EXPECT_EQ(lo, next) << "zone " << z;
        next = hi + 1;
    }
    EXPECT_EQ(next, 128);
    EXPECT_EQ(zones[10 * 4 + 2], 120); // the silent zone

    // Every ROM sound has a different name.
    for (int a = 0; a < kRomSoundCount; ++a)
        for (int c = a + 1; c < kRomSoundCount; ++c)
            ASSERT_NE(encodeSoundName(canonicalRomSound(a).name), encodeSoundName(canonicalRomSound(c).name))
                << a << " " << c;
}
