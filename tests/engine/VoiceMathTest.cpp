#include <gtest/gtest.h>

#include <cmath>

#include "common/FirmwareImage.h"
#include "engine/VoiceMath.h"

using namespace vek;

namespace {

void putWordAt(FirmwareImage& image, std::uint32_t offset, std::uint16_t w)
{
    image[offset] = static_cast<std::uint8_t>(w >> 8);
    image[offset + 1] = static_cast<std::uint8_t>(w);
}

void putLongAt(FirmwareImage& image, std::uint32_t offset, std::uint32_t v)
{
    putWordAt(image, offset, static_cast<std::uint16_t>(v >> 16));
    putWordAt(image, offset + 2, static_cast<std::uint16_t>(v));
}

// A small image with the pitch table of one octave: w(k) = round(256 * 2^(k / 768)).
FirmwareImage pitchImage()
{
    FirmwareImage image(kFirmwareImageSize, 0);
    for (int k = 0; k < 768; ++k)
        putWordAt(image, kPitchTable + 2 * k, static_cast<std::uint16_t>(std::lround(256.0 * std::exp2(k / 768.0))));
    return image;
}

} // namespace

TEST(PitchToStep, OctavesDoubleTheStepAndTheRangeIsClamped)
{
    const FirmwareImage image = pitchImage();
    struct Case
    {
        std::int32_t pitch;
        std::int32_t step;
    };
    const Case cases[] = {
        {0x1800, 512},   {0x2400, 1024},  {0x0C00, 256},   {0, 128},     {-3072, 64},  {-6144, 32},
        {0x5400, 16384}, {0x5401, 16384}, {0x7FFF, 16384}, {-0x4800, 2}, {-0x7000, 2},
    };
    for (const Case c : cases)
        EXPECT_EQ(pitchToStep(image, c.pitch), c.step) << c.pitch;
    // Within an octave the step grows monotonically.
    for (std::int32_t p = 0x1800; p < 0x2400; p += 4)
        EXPECT_LE(pitchToStep(image, p), pitchToStep(image, p + 4)) << p;
}

TEST(Pitch, BendMasterTuneAndTargetArithmetic)
{
    EXPECT_EQ(bendValueFor(64), 0);
    EXPECT_EQ(bendValueFor(0), -0x4000);
    EXPECT_EQ(bendValueFor(127), 16380);
    // Bend range 2 with MSB 127: just under two semitones.
    EXPECT_EQ(combinePitch(0x3C00, 0, 0, 2, bendValueFor(127), 0), 0x3C00 + 511);
    // Master tune 127 raises by 254/256 semitone; -128 lowers by one semitone.
    EXPECT_EQ(combinePitch(0x3C00, 0, 0, 2, 0, 127), 0x3C00 + 254);
    EXPECT_EQ(combinePitch(0x3C00, 0, 0, 2, 0, -128), 0x3C00 - 256);
    // Root offset is added unscaled; a huge modulation wraps instead of overflowing.
    EXPECT_EQ(combinePitch(0x3C00, -0x2400, 0, 0, 0, 0), 0x1800);
    (void)combinePitch(0x7FFF, 0x7FFF, 0x7FFFFFFF, 24, 0x7FFF, 127);

    const BendRule r2 = bendRule(2, 3), r14 = bendRule(14, 3), r14held = bendRule(14, 1);
    EXPECT_EQ(r2.multiplier, 2);
    EXPECT_TRUE(r2.recompute);
    EXPECT_EQ(r14.multiplier, 2);
    EXPECT_FALSE(r14.recompute) << "a released voice keeps its bend with ranges 13..24";
    EXPECT_TRUE(r14held.recompute);

    struct Case
    {
        bool keyTrack;
        int key;
        int coarse;
        int fine;
        std::int16_t expect;
    };
    const Case cases[] = {
        {true, 60, 0, 0, 0x3C00},   {false, 90, 0, 0, 0x3C00},   {true, 60, 12, 0, 0x4800},
        {true, 60, -12, 3, 0x3006}, {true, 108, 127, 0, 0x7F00}, {true, 21, -128, -128, 0},
    };
    for (const Case c : cases)
        EXPECT_EQ(
            blockTargetPitch(c.keyTrack, c.key, static_cast<std::int8_t>(c.coarse), static_cast<std::int8_t>(c.fine)),
            c.expect)
            << c.key << " " << c.coarse;
}

TEST(Gains, LevelSumPanAndGainCurve)
{
    FirmwareImage image(kFirmwareImageSize, 0);
    for (int i = 0; i < 256; ++i)
        image[kLevelTable + i] = 255;
    for (int i = 0; i < 128; ++i)
        image[kPanTable + i] = 252;

    // The unity voice: level sum 1316, y = 1016 + (252 + 1316) * 4 - 6008 = 1280: full gain.
    GainInputs unity;
    unity.level = 127;
    unity.trackVolume = 127;
    unity.keyLevel = 255;
    unity.levelBoost = 1;
    unity.volume = 127;
    unity.envelope2Value = 0x7F00u << 16;
    const GainPair g = computeGains(image, unity);
    EXPECT_EQ(g.left, 0xFFF0);
    EXPECT_EQ(g.right, 0xFFF0);

    // With every table at 0 the same voice is silent: y = 4 * pan - 2960 (the formula holds).
    FirmwareImage zeros(kFirmwareImageSize, 0);
    GainInputs quiet = unity;
    quiet.levelBoost = 0;
    EXPECT_EQ(computeGains(zeros, quiet).left, 0x0FF0);

    EXPECT_EQ(blockGainFromY(0), 0x0FF0);
    EXPECT_EQ(blockGainFromY(-5), 0x0FF0);
    EXPECT_EQ(blockGainFromY(100), 4800 + 0x0FF0);
    EXPECT_EQ(blockGainFromY(1292), 0xFFF0);
    EXPECT_EQ(zoneGainFromY(2980), 0x0FF0);
    // 48y - 7888 taken as 16 bits is 48 (y - 2980) + 0x0FF0.
    EXPECT_EQ(zoneGainFromY(3000), 48 * 20 + 0x0FF0);
    EXPECT_EQ(zoneGainFromY(4000), 48 * 1020 + 0x0FF0);
    EXPECT_EQ(zoneGainFromY(4262), 0xFFF0) << "wrapped below 0x0FF0: full gain";

    // Pan: track pan 0x80 defers to the block's pan (x16); the table index is read per side.
    FirmwareImage panRamp(kFirmwareImageSize, 0);
    for (int i = 0; i < 128; ++i)
        panRamp[kPanTable + i] = static_cast<std::uint8_t>(2 * i);
    GainInputs panned;
    panned.levelModSource = 15;
    panned.volume = 0;
    panned.envelope2Value = 0;
    struct Case
    {
        std::uint8_t trackPan;
        std::int8_t blockPan;
        int left;
        int right;
    };
    // y = (pan + 254) * 4 - 6008 with only the level-mod term 254 in the sum.
    const Case cases[] = {
        {0x80, 0, 2 * 63, 2 * 64},
        {0x80, 7, 2 * (63 - 56), 2 * (64 + 56)},
        {0x80, -8, 2 * 127, 0},
        {0x20, 3, 2 * (63 - 16), 2 * (64 + 16)},
    };
    for (const Case c : cases)
    {
        panned.trackPan = c.trackPan;
        panned.blockPan = c.blockPan;
        const GainPair p = computeGains(panRamp, panned);
        EXPECT_EQ(p.left, blockGainFromY((c.left + 254) * 4 - 6008)) << int(c.trackPan) << " " << int(c.blockPan);
        EXPECT_EQ(p.right, blockGainFromY((c.right + 254) * 4 - 6008)) << int(c.trackPan) << " " << int(c.blockPan);
    }
}

TEST(Gains, LevelModulationAndVolumeTerms)
{
    FirmwareImage image(kFirmwareImageSize, 0);
    // y depends on the sum linearly; compare sums through y = sum * 4 - 6008 (+ envelope 1016).
    GainInputs in;
    in.envelope2Value = 0x7F00u << 16; // adds 1016
    in.volume = 0;
    in.trackPan = 0; // pan index 63 / 64 read 0
    auto gainFor = [&](const GainInputs& x) { return computeGains(image, x).left; };
    auto gainOfSum = [&](int sum) { return blockGainFromY(1016 + sum * 4 - 6008); };

    in.keyLevel = 1000;
    EXPECT_EQ(gainFor(in), gainOfSum(1000 + 254));
    in.levelModSource = 12;
    in.levelModDepth = 64;
    in.levelSourceValue = 0x7F00;
    EXPECT_EQ(gainFor(in), gainOfSum(1000 + (((0x7F00 * 64) >> 15) - 64) * 2 + 254));
    in.levelSourceValue = -500; // negative sources count as 0
    EXPECT_EQ(gainFor(in), gainOfSum(1000 + (0 - 64) * 2 + 254));
    in.levelModSource = 15;
    in.volume = 1;
    EXPECT_EQ(gainFor(in), gainOfSum(1000 + 254 + 128));
    in.levelBoost = 1;
    EXPECT_EQ(gainFor(in), gainOfSum(1000 + 254 + 128 + 43));
}

TEST(Accumulators, StepsUseTheFullSixteenBitDistance)
{
    // A fast attack from silence to full gain: the step must move up, not wrap down.
    const std::uint16_t step = accumulatorStep(0xFFF0, 0x0FF0, 4);
    EXPECT_EQ(step, 0x0F00);
    std::uint16_t acc = 0x0FF0;
    std::uint16_t last = acc;
    for (int i = 0; i < 16; ++i)
    {
        acc = static_cast<std::uint16_t>(acc + step);
        EXPECT_GT(acc, last) << "monotonic rise, no click";
        last = acc;
    }
    EXPECT_EQ(acc, 0xFFF0);
    // Falling distances give negative steps as 16-bit values.
    EXPECT_EQ(accumulatorStep(0x0FF0, 0xFFF0, 4), 0xF100);
    EXPECT_EQ(accumulatorStep(0x1000, 0xF000, 2), static_cast<std::uint16_t>(-(0xE000 >> 2)));
}

TEST(FilterCutoff, ModulationIsClampedBeforeTheOffset)
{
    FirmwareImage image(kFirmwareImageSize, 0);
    for (int x = 0; x < 2048; ++x)
        putWordAt(image, kCutoffTable + 2 * x, static_cast<std::uint16_t>(x * 2));
    struct Case
    {
        std::int16_t keyTerm;
        std::uint8_t base;
        std::int32_t source;
        std::int8_t depth;
        std::int32_t env;
        std::int8_t envDepth;
        std::int16_t offset;
        int x;
    };
    const Case cases[] = {
        {0, 127, 0, 0, 0, 0, 0, 1016},         {0, 127, 0, 0, 0, 0, 0x400, 1016 + 0x400},
        {100, 127, 0, 0, 0, 0, 0, 1023},       // clamped high
        {-2000, 10, 0, 0, 0, 0, 0x400, 0x400}, // clamped low, then offset
        {0, 0, 0x4000, 64, 0, 0, 0, 256},      // (0x4000 * 64) >> 12
        {0, 0, 0, 0, 0x7F00, 16, 0, 127},      // envelope 1 level * depth >> 12
    };
    for (const Case c : cases)
        EXPECT_EQ(filterCutoff(image, c.keyTerm, c.base, c.source, c.depth, c.env, c.envDepth, c.offset),
                  static_cast<std::uint16_t>((2 * c.x) << 4))
            << c.x;
}

TEST(Lfo, FadesInAdvancesThePhaseAndScalesTheWave)
{
    FirmwareImage image(kFirmwareImageSize, 0);
    for (int n = 0; n < 100; ++n)
        putWordAt(image, kLfoRateTable + 2 * n, static_cast<std::uint16_t>(256 * (n + 1)));
    for (int ph = 0; ph < 256; ++ph)
        image[kLfoWaves + 256 + ph] = ph < 128 ? 0x7F : 0x80; // wave 1: square

    LfoState lfo;
    lfo.depthTarget = 0x7F00;
    lfo.fadeStep = 0x3000;
    stepLfo(lfo, image, 0, 1, 0);
    EXPECT_EQ(lfo.depthNow, 0x3000);
    EXPECT_EQ(lfo.phase, 256);
    EXPECT_EQ(lfo.output, static_cast<std::int16_t>((0x7F00 * 0x3000) >> 15));
    stepLfo(lfo, image, 0, 1, 0);
    stepLfo(lfo, image, 0, 1, 0);
    EXPECT_EQ(lfo.depthNow, 0x7F00) << "clamped at the target";
    EXPECT_EQ(lfo.fadeStep, 0);
    // The lower half of the square is negative (the wave value is signed).
    for (int i = 0; i < 125; ++i)
        stepLfo(lfo, image, 0, 1, 0);
    EXPECT_EQ(lfo.phase, 128 * 256);
    EXPECT_LT(lfo.output, 0);
    // The depth source adds to the depth, limited to 0..0x7FFF.
    stepLfo(lfo, image, 0, 1, -0x10000);
    EXPECT_EQ(lfo.output, 0);
}

TEST(RandomSource, ReloadFromThePeriod)
{
    EXPECT_EQ(randomReload(15), 1);
    EXPECT_EQ(randomReload(0), 0);
    EXPECT_EQ(randomReload(1), (-(0 | 8)) & 0x7F);
}

TEST(WaveDescriptor, ScanFindsTheFirstDescriptorCoveringTheKey)
{
    FirmwareImage image(kFirmwareImageSize, 0);
    const std::uint32_t listOffset = 0x200; // list 5 at 0xC1C480 + 0x200
    putWordAt(image, kMultisampleIndex + 2 * 5, listOffset);
    const std::uint32_t base = 0x1C480 + listOffset;
    const std::uint8_t tops[] = {40, 60, 0x7F};
    for (int j = 0; j < 3; ++j)
    {
        putWordAt(image, base + 14 * j, static_cast<std::uint16_t>(-0x100 * j));
        putLongAt(image, base + 14 * j + 2, (0x400u << 9) | tops[j]);
        putLongAt(image, base + 14 * j + 6, (0x400u << 9) | 1);
        putLongAt(image, base + 14 * j + 10, 0x13FFu << 9);
    }
    image[kSampleFlags + 1] = 0x08;
    struct Case
    {
        std::int32_t pitch;
        int index;
    };
    for (const Case c : {Case{0, 0}, Case{40 * 256 + 255, 0}, Case{41 * 256, 1}, Case{0x3C00, 1}, Case{0x7F00, 2},
                         Case{33006, 2} /* zone pitch past 0x7FFF */})
    {
        const DescriptorScan s = findWaveDescriptor(image, 5, c.pitch);
        EXPECT_TRUE(s.found) << c.pitch;
        EXPECT_EQ(s.address, kMultisampleBase + listOffset + 14u * c.index) << c.pitch;
    }
    const WaveDescriptor d = readWaveDescriptor(image, kMultisampleBase + listOffset + 14);
    EXPECT_EQ(d.rootOffset, -0x100);
    EXPECT_EQ(d.start, (0x400u << 9) | 60);
    EXPECT_EQ(d.flagIndex, 1);
    EXPECT_EQ(d.flags, 0x08);
    EXPECT_EQ(d.end, 0x13FFu << 9);
}

TEST(WaveDescriptor, ScanWithoutAMatchingDescriptorStops)
{
    // Every top key is 0 (an empty or foreign image): the scan stops after a bounded number of
    // descriptors, or at the end of the image, and reports nothing.
    const FirmwareImage zeros(kFirmwareImageSize, 0);
    EXPECT_FALSE(findWaveDescriptor(zeros, 3, 0x3C00).found);
    FirmwareImage nearEnd(kFirmwareImageSize, 0);
    putWordAt(nearEnd, kMultisampleIndex + 2 * 7, 0x3B70); // list runs off the image after one entry
    EXPECT_FALSE(findWaveDescriptor(nearEnd, 7, 0x3C00).found);
    const FirmwareImage shortImage(16, 0);
    EXPECT_FALSE(findWaveDescriptor(shortImage, 0, 0).found);
}

TEST(TickCounts, VoiceUpdatesPerPhase)
{
    FirmwareImage image(kFirmwareImageSize, 0);
    const std::uint8_t table21[12] = {1, 2, 2, 2, 1, 2, 2, 2, 1, 2, 2, 2};
    for (int p = 0; p < 12; ++p)
        image[kUpdateCounts21 + p] = table21[p];
    const int expect32[12] = {2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3};
    int sum32 = 0, sum21 = 0, sum128 = 0;
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_EQ(voiceUpdatesForPhase(image, 32, p), expect32[p]) << p;
        EXPECT_EQ(voiceUpdatesForPhase(image, 21, p), table21[p]) << p;
        EXPECT_LE(voiceUpdatesForPhase(image, 12, p), 1);
        sum32 += voiceUpdatesForPhase(image, 32, p);
        sum21 += voiceUpdatesForPhase(image, 21, p);
        sum128 += voiceUpdatesForPhase(image, 128, p);
    }
    EXPECT_EQ(sum32, 32);
    EXPECT_EQ(sum21, 21);
    EXPECT_EQ(sum128, 128);
}

TEST(ScanningLoop, LoopStartFollowsTheStartValue)
{
    FirmwareImage image = pitchImage();
    WaveDescriptor d;
    d.start = 0x00010000u; // upper word 1
    d.loopStart = 0x1000u << 9;
    d.end = 0x2000u << 9;
    // u = 0: e = 0, c = w(0) = 256: loopStart = end - ((256 * span) >> 6) = end - 4 * span.
    const ScanLoop s0 = scanningLoop(image, d, 0);
    const std::uint32_t span = ((d.end - d.loopStart) >> 4) & 0xFFFF;
    EXPECT_EQ(s0.loopStart, (d.end - ((256u * span) >> 6)) & 0x1FFFFFE0u);
    EXPECT_EQ(s0.pitchAdd, 0);
    const ScanLoop s1 = scanningLoop(image, d, 0x7FFF);
    EXPECT_EQ(s1.pitchAdd, 0x7FFF >> 16);
    d.start = 0x7FFF0000u;
    EXPECT_EQ(scanningLoop(image, d, 0x7FFF).pitchAdd, (0x7FFF * 0x7FFF) >> 16);
    d.start = 0x80000000u; // the upper word is signed: negative e reads below the depth table
    EXPECT_LT(scanningLoop(image, d, 0x7FFF).pitchAdd, 0);
}
