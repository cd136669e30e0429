#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

#include "common/FirmwareImage.h"
#include "testrom/EngineTables.h"
#include "testrom/WaveRom.h"

using namespace vek::testrom;
using vek::byteAtOffset;
using vek::longAtOffset;
using vek::wordAtOffset;

namespace {
vek::FirmwareImage tables(TableVariant variant = TableVariant::exact)
{
    FirmwareBuilder b;
    addEngineTables(b, variant);
    return b.image();
}
} // namespace

TEST(EngineTables, TableValuesAtTheirOffsets)
{
    const auto img = tables();
    struct Word
    {
        std::uint32_t offset;
        std::uint16_t expected;
    };
    const Word words[] = {
        {0x843E, 0x8000},         // R(0) = 32768
        {0x8440, 0x4000},         // R(1)
        {0x8442, 10923},          // R(2) = ceil(32768 / 3)
        {0x843E + 2 * 10, 2979},  // R(10) = ceil(32768 / 11)
        {0x843E + 2 * 99, 328},   // R(99) = ceil(327.68)
        {0x8506, 256},            // R'(0)
        {0x8506 + 2 * 99, 25600}, // R'(99)
        {0x88CE, 0x0FFF},         // cutoff, first and last
        {0x88CE + 2 * 2047, 0x0FFF},
        {0x98CE, 256},              // pitch table: 256 * 2^(k / 768)
        {0x98CE + 2 * 384, 362},    // half an octave: 256 * sqrt 2 = 362.04
        {0x9ECE + 2 * 99, 6336},    // pitch-mod curve 64 d
        {0x9ECE + 2 * 100, 0},      // |d| = 100 reads effect level 0
        {0x9F96 + 2 * 127, 0x7FFF}, // effect level 127 (0xC0A094)
        {0xA096, 0},                // effect pan: 0 ..
        {0xA096 + 2 * 127, 0x7FFF}, // .. to full
    };
    for (const auto& w : words)
        EXPECT_EQ(wordAtOffset(img, w.offset), w.expected) << std::hex << "offset 0x" << w.offset;

    struct Byte
    {
        std::uint32_t offset;
        std::uint8_t expected;
    };
    const Byte bytes[] = {
        {0x85CE, 252},
        {0x85CE + 127, 252}, // pan
        {0x864E, 255},
        {0x864E + 127, 255}, // level
        {0x864E + 128, 1},   // level index 128 reads velocity curve 0, v = 0
        {0x86CE + 127, 0x80},
        {0x86CE + 5, 6},       // curve 0: min(0x80, v + 1)
        {0x86CE + 128 + 5, 5}, // curve 1: v
        {0x86CE + 256 + 5, 0x80},
        {0x86CE + 384 + 127, 0}, // curves 2 and 3
        {0xA196, 0x00},
        {0xA197, 0x08},
        {0xA198, 0x18},
        {0xA199, 0x40},
        {0xA19A, 0x48}, // sample flags
        {0xA19E + 63, 126},
        {0xA19E + 191, 0x80},
        {0xA19E + 255, 0xFE}, // triangle
        {0xA19E + 256, 127},
        {0xA19E + 256 + 128, 0x81}, // square +-127
        {0xA19E + 512 + 17, 0x40},  // constant
        {0x1D8E1, 0},               // program byte of type 0
    };
    for (const auto& b : bytes)
        EXPECT_EQ(byteAtOffset(img, b.offset), b.expected) << std::hex << "offset 0x" << b.offset;

    // The tick-phase tables keep the interpolation within 16 calls per voice update.
    std::uint32_t updates = 0, interpolations = 0;
    for (std::uint32_t p = 0; p < 12; ++p)
    {
        updates += byteAtOffset(img, 0x1BBE2 + p);
        interpolations += byteAtOffset(img, 0x1BBEE + p);
    }
    EXPECT_EQ(updates, 21u);
    EXPECT_EQ(interpolations, 16u);
}

TEST(EngineTables, RateTableRampsLastIndexPlusOneUpdates)
{
    // A segment of height h (16-bit levels) runs at R(i) * h * 2 per update toward h << 16, so it
    // ends after ceil(2^15 / R(i)) updates; the table makes that i + 1 for every index.
    const auto img = tables();
    for (int i = 0; i < 100; ++i)
    {
        const std::uint32_t r = wordAtOffset(img, 0x843E + 2u * static_cast<std::uint32_t>(i));
        ASSERT_GT(r, 0u);
        ASSERT_LE(r, 0x8000u);
        EXPECT_EQ((32768u + r - 1) / r, static_cast<std::uint32_t>(i + 1)) << "index " << i;
    }
}

TEST(EngineTables, UnityDescriptorPlaysKey60AtOneSamplePerSample)
{
    // The engine's step for pitch p >= 0: q = p / 3072, w = word at 0x98CE + (((p - 3072 q) >> 1) & ~1),
    // step = ((w << q) >> 1) & 0x7FFF. Key 60 is 0x3C00; the descriptor adds its root offset.
    const auto img = tables();
    const auto stepFor = [&](int p) {
        const int q = p / 3072;
        const std::uint32_t w = wordAtOffset(img, 0x98CE + (static_cast<std::uint32_t>((p - 3072 * q) >> 1) & ~1u));
        return ((w << q) >> 1) & 0x7FFF;
    };
    const auto root = static_cast<std::int16_t>(wordAtOffset(img, descriptorOffset(kWaveDc)));
    EXPECT_EQ(stepFor(0x3C00 + root), 512u);
    EXPECT_EQ(stepFor(0x3C00 + 12 * 256 + root), 1024u); // an octave up
    EXPECT_EQ(stepFor(0x5400), 16384u);                  // the highest pitch stays below 0x7FFF
}

TEST(EngineTables, DescriptorBytesAreBigEndianWithTopKeyAndFlagInTheLowBytes)
{
    const auto img = tables();
    // DC: root -0x2400; start (0x400 << 9) | 0x7F; loop start (0x400 << 9) | flag 1; end 0x1300 << 9.
    const std::uint8_t dc[14] = {0xDC, 0x00, 0x00, 0x08, 0x00, 0x7F, 0x00, 0x08, 0x00, 0x01, 0x00, 0x26, 0x00, 0x00};
    const std::uint32_t at = descriptorOffset(kWaveDc);
    for (std::uint32_t i = 0; i < 14; ++i)
        EXPECT_EQ(byteAtOffset(img, at + i), dc[i]) << "descriptor byte " << i;
    // The list word of wave 1 points at that descriptor.
    EXPECT_EQ(0x1C480u + wordAtOffset(img, 0x1D7EA + 2 * kWaveDc), at);
}

TEST(EngineTables, EveryWaveListEndsWithTopKey127)
{
    // The engine scans a list until a descriptor's top key (byte 5) reaches the note's key; with
    // top key 0x7F as the last entry, every key 0..127 finds one within the list.
    for (const auto variant : {TableVariant::exact, TableVariant::ramp})
    {
        const auto img = tables(variant);
        for (std::uint32_t w = 0; w < 128; ++w)
        {
            std::uint32_t d = 0x1C480u + wordAtOffset(img, 0x1D7EA + 2 * w);
            int steps = 0;
            while (byteAtOffset(img, d + 5) < 0x7F && steps < descriptorCount())
            {
                d += 14;
                ++steps;
            }
            EXPECT_EQ(byteAtOffset(img, d + 5), 0x7F) << "wave " << w;
            EXPECT_LT(d + 14, 0x1D7EAu) << "wave " << w; // inside the descriptor array
        }
    }
}

TEST(EngineTables, ListsChooseTheirSamples)
{
    const auto img = tables();
    const auto startSampleOf = [&](std::uint32_t wave, int key) {
        std::uint32_t d = 0x1C480u + wordAtOffset(img, 0x1D7EA + 2 * wave);
        while (byteAtOffset(img, d + 5) < key)
            d += 14;
        return longAtOffset(img, d + 2) >> 9;
    };
    struct Case
    {
        int wave;
        int key;
        std::uint32_t sample;
    };
    const Case cases[] = {
        {kWaveSilence, 60, kSilenceSpan.begin},
        {kWaveDc, 60, kDcSpan.begin},
        {kWaveSquare64, 60, kSquare64Span.begin},
        {kWaveSine, 127, kSineSpan.begin},
        {kWaveU26Dc, 0, kU26DcSpan.begin},
        {kWaveWrapRamp, 60, kWrapRampSpan.begin},
        {kWaveRampBackward, 60, kRampSpan.end - 1},
        {kWaveSplit, kSplitTopKey, kSquare64Span.begin},
        {kWaveSplit, kSplitTopKey + 1, kDcSpan.begin},
        {kWaveDcAligned, 60, kDcSpan.begin},
        {kWaveNoSample, 60, kSilenceSpan.begin},
        {kWaveScan, 60, kSilenceSpan.begin},
        {127, 60, kSilenceSpan.begin},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startSampleOf(static_cast<std::uint32_t>(c.wave), c.key), c.sample)
            << "wave " << c.wave << " key " << c.key;

    // Flag bytes through descriptor byte 9; the scanning loop's comes from the LFO wave area.
    const auto flagOf = [&](int wave) {
        return byteAtOffset(img, 0xA196 + byteAtOffset(img, descriptorOffset(wave) + 9));
    };
    EXPECT_EQ(flagOf(kWaveDc), 0x08);
    EXPECT_EQ(flagOf(kWaveOneShot), 0x00);
    EXPECT_EQ(flagOf(kWaveRampAlternate), 0x18);
    EXPECT_EQ(flagOf(kWaveRampBackward), 0x40);
    EXPECT_EQ(flagOf(kWaveRampBackwardLoop), 0x48);
    EXPECT_EQ(byteAtOffset(img, descriptorOffset(kWaveScanLoop) + 9), 0x80);
    EXPECT_EQ(flagOf(kWaveScanLoop) & 0x18, 0x08);
}

TEST(EngineTables, WaveScanRecordsFollowTheDescriptorStarts)
{
    const auto img = tables();
    // Record r's first long is descriptor r + 1's start.
    const auto record = [&](int r) { return longAtOffset(img, 0x1C490 + 14u * static_cast<std::uint32_t>(r)); };
    EXPECT_EQ(record(descriptorIndex(kWaveDc) - 1) >> 9, kDcSpan.begin);
    EXPECT_EQ(record(descriptorIndex(kWaveSine) - 1) >> 9, kSineSpan.begin);
    EXPECT_EQ(record(gapDescriptorIndex() - 1), kGapMarker);
}

TEST(EngineTables, EffectBootstrapEndsTheDefinitionAtOnce)
{
    const auto img = tables();
    const std::uint32_t programByte = byteAtOffset(img, 0x1D8E1);
    const std::uint32_t definition = longAtOffset(img, 0x1D9AC + 4 * programByte);
    ASSERT_GE(definition, vek::kFirmwareBase);
    ASSERT_LT(definition + 8, vek::kFirmwareBase + vek::kFirmwareImageSize);
    EXPECT_EQ(vek::byteAt(img, definition + 8), 0xFF);
}

TEST(EngineTables, RampVariantChangesOnlyPanLevelAndCutoff)
{
    const auto exact = tables(TableVariant::exact);
    const auto ramp = tables(TableVariant::ramp);
    struct Case
    {
        std::uint32_t offset;
        int width;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0x85CE, 1, 0}, {0x85CE + 10, 1, 20},         {0x85CE + 127, 1, 254},       // pan 2 i
        {0x864E, 1, 1}, {0x864E + 100, 1, 201},       {0x864E + 127, 1, 255},       // level min(255, 2 i + 1)
        {0x88CE, 2, 0}, {0x88CE + 2 * 1023, 2, 2046}, {0x88CE + 2 * 2047, 2, 4094}, // cutoff 2 x
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.width == 1 ? byteAtOffset(ramp, c.offset) : wordAtOffset(ramp, c.offset), c.expected)
            << std::hex << "offset 0x" << c.offset;
    const auto inside = [](std::uint32_t o) { return (o >= 0x85CE && o < 0x86CE) || (o >= 0x88CE && o < 0x98CE); };
    for (std::uint32_t o = 0; o < exact.size(); ++o)
        if (!inside(o))
        {
            ASSERT_EQ(exact[o], ramp[o]) << std::hex << "offset 0x" << o;
        }
}

TEST(EngineTables, DeclaredOverlapsAreTheOnlyOnes)
{
    FirmwareBuilder b;
    addEngineTables(b);
    // The first effect row may share the wave-list words of waves 123..127; other bytes may not
    // be written twice.
    const std::uint8_t row[12] = {};
    EXPECT_NO_THROW(b.putBytes(0xC1D8E0, row, "effect row of type 0"));
    const std::uint8_t wider[13] = {};
    EXPECT_THROW(b.putBytes(0xC1D8DF, wider, "from the list word of wave 122"), std::logic_error);
    EXPECT_THROW(b.putByte(0xC1D7EA, 0, "over the list word of wave 0"), std::logic_error);
    EXPECT_THROW(b.putByte(0xC0A19E + 5, 0, "over an LFO wave"), std::logic_error);
    EXPECT_THROW(addEffectBootstrap(b), std::logic_error);
    // Each half is usable alone.
    FirmwareBuilder voiceOnly, effectOnly;
    EXPECT_NO_THROW(addVoiceTables(voiceOnly, TableVariant::exact));
    EXPECT_NO_THROW(addEffectBootstrap(effectOnly));
    EXPECT_FALSE(voiceOnly.isWritten(0xC1D9AC, 4));
}
