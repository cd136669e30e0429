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
    // Root offset is added unscaled; a huge modulation wraps instead of overflowing: the inner sum
    // 0x7FFFFFF + 24 x 0x7FFF = 135004135 times 1024 keeps 805280768 in 32 bits, the tune adds
    // 16646144, >> 16 gives 12541, and 0x7FFF + 0x7FFF + 12541 = 78075 is 12539 as 16 bits.
    EXPECT_EQ(combinePitch(0x3C00, -0x2400, 0, 0, 0, 0), 0x1800);
    EXPECT_EQ(combinePitch(0x7FFF, 0x7FFF, 0x7FFFFFFF, 24, 0x7FFF, 127), 12539);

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

    // With every table at 0 the same voice is silent: sum 255 + 254 + 254, y = 1016 + 4 x 763 - 6008 < 0.
    FirmwareImage zeros(kFirmwareImageSize, 0);
    GainInputs quiet = unity;
    quiet.levelBoost = 0;
    EXPECT_EQ(computeGains(zeros, quiet).left, 0x0FF0);

    EXPECT_EQ(blockGainFromY(0), 0x0FF0);
    EXPECT_EQ(blockGainFromY(-5), 0x0FF0);
    EXPECT_EQ(blockGainFromY(100), 8880); // 4800 + 0x0FF0
    EXPECT_EQ(blockGainFromY(1292), 0xFFF0);
    EXPECT_EQ(zoneGainFromY(2980), 0x0FF0);
    // 48y - 7888 taken as 16 bits: 136112 - 131072 and 184112 - 131072.
    EXPECT_EQ(zoneGainFromY(3000), 5040);
    EXPECT_EQ(zoneGainFromY(4000), 53040);
    EXPECT_EQ(zoneGainFromY(4262), 0xFFF0) << "wrapped below 0x0FF0: full gain";

    // Pan: track pan 0x80 defers to the block's pan (x16); the track's pan is a signed byte; the
    // table index is read per side. With the envelope at 0x7F00 (1016) and a sum of
    // 1000 + 254, y = 1016 + 4 (pan + 1254) - 6008 = 4 pan + 24 and the gain 192 pan + 5232.
    FirmwareImage panRamp(kFirmwareImageSize, 0);
    for (int i = 0; i < 128; ++i)
        panRamp[kPanTable + i] = static_cast<std::uint8_t>(2 * i);
    GainInputs panned;
    panned.keyLevel = 1000;
    panned.volume = 0;
    panned.envelope2Value = 0x7F00u << 16;
    struct Case
    {
        std::uint8_t trackPan;
        std::int8_t blockPan;
        std::uint16_t left;
        std::uint16_t right;
    };
    const Case cases[] = {
        {0x80, 0, 29424, 29808}, // c = 0: pan bytes 126 (index 63) and 128 (index 64)
        {0x80, 7, 7920, 51312},  // c = 112: indices 7 and 120
        {0x80, -8, 54000, 5232}, // c = -128: indices 127 and 0
        {0x20, 3, 23280, 35952}, // c = 32: indices 47 and 80
        {0xE0, 3, 35568, 23664}, // c = -32: indices 79 and 48
    };
    for (const Case c : cases)
    {
        panned.trackPan = c.trackPan;
        panned.blockPan = c.blockPan;
        const GainPair p = computeGains(panRamp, panned);
        EXPECT_EQ(p.left, c.left) << int(c.trackPan) << " " << int(c.blockPan);
        EXPECT_EQ(p.right, c.right) << int(c.trackPan) << " " << int(c.blockPan);
    }
}

TEST(Gains, LevelModulationAndVolumeTerms)
{
    // All tables 0, the envelope at 0x7F00 (1016), key level 1150: y = 1016 + 4 x sum - 6008 with
    // sum = 1150 + term (+ 43 boost) (+ volume + 127 unless volume is 0); gain = 48 y + 0x0FF0.
    FirmwareImage image(kFirmwareImageSize, 0);
    struct Case
    {
        const char* what;
        std::uint8_t source;
        std::int8_t depth;
        std::int32_t value;
        std::uint8_t volume;
        std::uint8_t boost;
        std::uint16_t gain;
    };
    const Case cases[] = {
        {"no source: term 254", 15, 64, 0x7F00, 0, 0, 34032},                 // sum 1404, y 624
        {"source 0x7F00 at depth 64", 12, 64, 0x7F00, 0, 0, 33648},           // (63 - 64) x 2 + 254 = 252
        {"negative source counts as 0", 12, 64, -500, 0, 0, 9456},            // (0 - 64) x 2 + 254 = 126
        {"negative depth subtracts no offset", 12, -64, 0x4000, 0, 0, 21744}, // (-32 - 0) x 2 + 254 = 190
        {"volume 1 adds 128", 15, 0, 0, 1, 0, 58608},                         // sum 1532, y 1136
        {"boost adds 43", 15, 0, 0, 0, 1, 42288},                             // sum 1447, y 796
    };
    for (const Case& c : cases)
    {
        GainInputs in;
        in.envelope2Value = 0x7F00u << 16;
        in.trackPan = 0; // pan indices 63 and 64 read 0
        in.keyLevel = 1150;
        in.levelModSource = c.source;
        in.levelModDepth = c.depth;
        in.levelSourceValue = c.value;
        in.volume = c.volume;
        in.levelBoost = c.boost;
        const GainPair g = computeGains(image, in);
        EXPECT_EQ(g.left, c.gain) << c.what;
        EXPECT_EQ(g.right, c.gain) << c.what;
    }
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

TEST(ScanningLoop, TableChoiceAndLoopStart)
{
    // e = (u x the start's upper word) >> 17 chooses the factor c: below 0x600 the pitch table's
    // word at 0x98CE + (e & ~1); from 0x600 on twice the word at 0x92CE + (e & ~1); for negative e
    // half the word at 0x9ECE + (e & ~1). Marked words: X at pitch-table byte 0x5FE, Y at its
    // byte 0 (= 0x92CE + 0x600 = 0x9ECE - 0x600), Z at 0x9ECE (what byte 0x600 of the pitch table
    // would be). The loop span (end - loopStart) >> 4 = 64, so the loop start moves to
    // (end - c) & 0x1FFFFFE0; the pitch gains t >> 16.
    constexpr std::uint16_t X = 0x1240, Y = 0x0340, Z = 0x0500;
    FirmwareImage image(kFirmwareImageSize, 0);
    putWordAt(image, kPitchTable + 0x5FE, X);
    putWordAt(image, kPitchTable, Y);
    putWordAt(image, kModDepthTable, Z);
    struct Case
    {
        std::int32_t u;
        std::uint32_t start; // upper word 0x4000 or -0x4000
        std::uint32_t loopStart;
        std::int32_t pitchAdd;
        std::uint32_t c; // for the reader
    };
    const Case cases[] = {
        {0, 0x40000000u, 0x123100, 0, Y},               // e = 0
        {0x2FF0, 0x40000000u, 0x122200, 0xBFC, X},      // e = 0x5FE
        {0x2FF8, 0x40000000u, 0x122200, 0xBFE, X},      // e = 0x5FF reads the same word
        {0x3000, 0x40000000u, 0x122DC0, 0xC00, 2 * Y},  // e = 0x600: the high table, doubled
        {0x3008, 0x40000000u, 0x122DC0, 0xC02, 2 * Y},  // e = 0x601
        {0x9000, 0x40000000u, 0x123440, 0x1FFF, 0},     // u limited to 0x7FFF: e = 0xFFF, a 0 word
        {-5, 0x40000000u, 0x123100, 0, Y},              // u limited to 0
        {0x3000, 0xC0000000u, 0x1232A0, -0xC00, Y / 2}, // e = -0x600
        {8, 0xC0000000u, 0x122B20, -2, X / 2},          // e = -1 reads byte -2: X, halved
    };
    for (const Case c : cases)
    {
        WaveDescriptor d;
        d.start = c.start;
        d.end = 0x12345F;
        d.loopStart = d.end - 0x400;
        const ScanLoop s = scanningLoop(image, d, c.u);
        EXPECT_EQ(s.loopStart, c.loopStart) << c.u << " c " << c.c;
        EXPECT_EQ(s.pitchAdd, c.pitchAdd) << c.u;
        // The span is taken as 16 bits: 0x100400 >> 4 = 0x10040 counts as 64 as well.
        d.loopStart = d.end - 0x100400;
        EXPECT_EQ(scanningLoop(image, d, c.u).loopStart, c.loopStart) << c.u;
    }
}
