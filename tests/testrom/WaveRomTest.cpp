/*
 * Compares the generated wave ROMs with hand-worked sample values, through the ROM bytes and
 * through the direct sample function. The two ROMs form one index space, with the second starting
 * at 0x80000. Other tests check that the forged bytes fall where the waveform is silent, that the
 * short variant has its reduced contents, and that the waveform helpers repeat and wrap as
 * expected.
 */
#include <gtest/gtest.h>

#include "testrom/WaveRom.h"

using namespace vek::testrom;

TEST(WaveRom, SamplesAtKnownIndices)
{
    const auto u25 = makeWaveRomU25();
    const auto u26 = makeWaveRomU26();
    ASSERT_EQ(u25.size(), 0x80000u);
    ASSERT_EQ(u26.size(), 0x80000u);
    // The wave memory's sample = the ROM byte << 8 as a signed 16-bit value.
    const auto sample = [&](std::uint32_t i) {
        const std::uint8_t b = i < 0x80000 ? u25[i] : u26[i - 0x80000];
        // For example, byte 0xC0 becomes 0xC000, which reads as -0x4000. The low byte stays zero,
        // so expected values are multiples of 0x100.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(b << 8));
    };
    struct Case
    {
        std::uint32_t index;
        std::int16_t expected;
    };
    // Most rows sit on the edges of a waveform, where an index off by one changes the value.
    // Square 64 is high for 32 samples, so 0x01420 is the first low one and 0x01440 starts the
    // next period.
    const Case cases[] = {
        {0x003FF, 0},                                                                                 // silence
        {0x00400, 0x4000},  {0x013FF, 0x4000},                                                        // DC
        {0x01400, 0x4000},  {0x0141F, 0x4000},  {0x01420, -0x4000}, {0x01440, 0x4000},                // square 64
        {0x01800, -0x8000}, {0x01880, 0},       {0x018FF, 0x7F00},                                    // ramp
        {0x01900, 0x4000},  {0x019FF, 0x4000},  {0x01A00, 0},                                         // one-shot
        {0x02000, 0},       {0x02040, 0x6000},  {0x02080, 0},       {0x020C0, -0x6000}, {0x02100, 0}, // sine
        {0x02020, 0x4400},                                                             // 0x60 sin(pi / 4) = 67.88 -> 68
        {0x03000, 0x4000},  {0x03001, 0x4000},  {0x03002, -0x4000}, {0x03004, 0x4000}, // square 4
        {0x03400, 0},       {0x80000, -0x2000}, {0x80FFF, -0x2000}, {0x81000, 0},      // second ROM DC
        {0xFFFEF, 0},       {0xFFFF0, 0x0400},  {0xFFFFF, 0x4000},                     // wrap ramp
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(sample(c.index), c.expected) << std::hex << "sample 0x" << c.index;
        // The direct function must agree with the bytes, as tests may take their expected samples
        // from it without building a ROM.
        EXPECT_EQ(canonicalWaveSample(c.index), c.expected) << std::hex << "sample 0x" << c.index;
    }
}

TEST(WaveRom, ForgedBytesLieInSilence)
{
    // Forging replaces four bytes at the same offset in each ROM; zeros there mean that no
    // waveform is damaged.
    for (std::uint32_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(canonicalWaveByte(static_cast<std::uint32_t>(kWaveForgeOffset) + k), 0);
        EXPECT_EQ(canonicalWaveByte(kSecondWaveRomBase + static_cast<std::uint32_t>(kWaveForgeOffset) + k), 0);
    }
    // The ramp's start is an index over both ROMs, so the base is subtracted to get an offset
    // within the second one.
    EXPECT_LT(kWaveForgeOffset + 4, kWrapRampSpan.begin - kSecondWaveRomBase);
}

TEST(WaveRom, ShortVariant)
{
    const auto u25 = makeShortWaveRomU25();
    ASSERT_EQ(u25.size(), 0x400u);
    for (auto b : u25)
        ASSERT_EQ(b, 0x40);
    // The second ROM is a zero-length image here, not one filled with silence.
    EXPECT_TRUE(makeShortWaveRomU26().empty());
}

TEST(WaveRom, WaveformHelpers)
{
    EXPECT_EQ(squareByte(0, 8, 1, 2), 1);
    EXPECT_EQ(squareByte(3, 8, 1, 2), 1);
    // With a period of 8 the first value covers indices 0 to 3 and the second 4 to 7; index 8
    // starts over.
    EXPECT_EQ(squareByte(4, 8, 1, 2), 2);
    EXPECT_EQ(squareByte(8, 8, 1, 2), 1);
    EXPECT_EQ(sineByte(16, 64, 100), 100);
    // Three quarters through the period is the negative peak: -100 is stored as the byte 156.
    EXPECT_EQ(sineByte(48, 64, 100), static_cast<std::uint8_t>(-100));
    // The ramp climbs from -128 to 127 as signed bytes, then wraps at index 256.
    EXPECT_EQ(rampByte(0), 0x80);
    EXPECT_EQ(rampByte(255), 0x7F);
    EXPECT_EQ(rampByte(256), 0x80);
}
