#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/Render.h"

using namespace vek;

namespace {

struct Build
{
    const char* name;
    bool wide, sse41, available;
};

// The builds of the batch kernel this processor can run.
std::vector<Build> builds()
{
    std::vector<Build> all = {{"generic", false, false, true},
                              {"sse4.1", false, true, OscillatorBank::sse41KernelAvailable()},
                              {"avx2", true, false, OscillatorBank::wideKernelAvailable()}};
    std::erase_if(all, [](const Build& b) { return !b.available; });
    return all;
}

Oscillator looping(std::uint32_t position, std::int32_t step, std::uint8_t mode, std::uint8_t bus)
{
    Oscillator o;
    o.position = position;
    o.step = step;
    o.loopStart = 0;
    o.loopEnd = kPositionMask;
    o.loopOn = 1;
    o.cutoffA = 4096; // a coefficient of one: stage 1 takes the interpolated sample as it is
    o.cutoffB = 2000;
    o.filterMode = mode;
    o.bus = bus;
    o.gainLeft = 0x80;
    o.gainRight = 0x70;
    return o;
}

// Plays the first n records for `samples` samples in a bank of the given build and, on a copy,
// through the reference kernel, comparing the bus sums of every sample; stores the bank back into
// osc and returns the copy.
std::vector<Oscillator> playAgainstReference(std::vector<Oscillator>& osc, int n, const Build& build,
                                             const std::vector<std::int16_t>& wave, int samples)
{
    std::vector<Oscillator> reference = osc;
    OscillatorBank bank;
    bank.load(osc.data(), n);
    bank.wide = build.wide;
    bank.sse41 = build.sse41;
    for (int s = 0; s < samples && !::testing::Test::HasFailure(); ++s) // the first wrong sample is enough
    {
        std::int32_t accRef[8] = {}, acc[8] = {};
        for (int i = 0; i < n; ++i)
            renderOscillatorSample(reference[static_cast<std::size_t>(i)], wave.data(), wave.size(), accRef);
        bank.renderSample(wave.data(), wave.size(), acc);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(acc[k], accRef[k]) << build.name << " sample " << s << " slot " << k;
    }
    bank.store(osc.data());
    return reference;
}

} // namespace

// The batch kernel reads both samples of a pair in one go; at the last sample of wave memory the
// second one is sample 0.
TEST(OscillatorBank, LastWaveSampleInterpolatesTowardSampleZero)
{
    std::vector<std::int16_t> wave(kWaveMemorySamples, 0);
    wave[0] = 1024;
    wave[0xFFFFE] = -4000;
    wave[0xFFFFF] = 512;
    struct Case
    {
        std::uint32_t index, frac;
        std::int32_t expect;
    };
    // (a (512 - frac) + b frac) >> 9 with a, b the sample and its successor.
    const Case cases[] = {{0xFFFFF, 0, 512}, {0xFFFFF, 256, 768}, {0xFFFFF, 511, 1023}, {0xFFFFE, 256, -1744}};
    for (const Build& build : builds())
    {
        // One oscillator per case in every mode group, so that the last sample falls in every lane
        // position of a vector.
        std::vector<Oscillator> osc;
        for (int copy = 0; copy < 10; ++copy)
            for (const Case& c : cases)
                osc.push_back(looping((c.index << 9) | c.frac, 0, static_cast<std::uint8_t>(copy % 5), 0));
        osc.resize(kOscillatorCount);
        OscillatorBank bank;
        bank.load(osc.data(), 40);
        bank.wide = build.wide;
        bank.sse41 = build.sse41;
        std::int32_t acc[8] = {};
        bank.renderSample(wave.data(), wave.size(), acc);
        bank.store(osc.data());
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(osc[static_cast<std::size_t>(i)].stage1, cases[i % 4].expect)
                << build.name << " oscillator " << i;
    }
}

// An oscillator that ends is heard in its last sample, then frozen, while the others play on; the
// batch kernel takes it out of its lanes at that point.
TEST(OscillatorBank, OneShotEndsInTheMiddleOfABlockAndTheOthersPlayOn)
{
    std::vector<std::int16_t> wave(kWaveMemorySamples, 0x2000);
    for (const Build& build : builds())
    {
        std::vector<Oscillator> osc(kOscillatorCount);
        for (int i = 0; i < 12; ++i)
            osc[static_cast<std::size_t>(i)] =
                looping(0x1000u * static_cast<std::uint32_t>(i), 0x200, static_cast<std::uint8_t>(i % 5), 0);
        // Oscillator 7 (filter mode 2) plays forward without a loop from 0x100 in steps of 0x200 up
        // to 0x900: the positions after each sample are 0x300, 0x500, 0x700, 0x900, 0xB00, the last
        // beyond the end, so it ends in its fifth sample and keeps 0xB00.
        Oscillator& shot = osc[7];
        shot.position = 0x100;
        shot.loopEnd = 0x900;
        shot.loopOn = 0;
        shot.bus = 2;
        std::vector<Oscillator> reference = osc;

        OscillatorBank bank;
        bank.load(osc.data(), 12);
        bank.wide = build.wide;
        bank.sse41 = build.sse41;
        for (int n = 0; n < 8; ++n)
        {
            std::int32_t accRef[8] = {}, acc[8] = {};
            for (int i = 0; i < 12; ++i)
                renderOscillatorSample(reference[static_cast<std::size_t>(i)], wave.data(), wave.size(), accRef);
            bank.renderSample(wave.data(), wave.size(), acc);
            for (int k = 0; k < 8; ++k)
                ASSERT_EQ(acc[k], accRef[k]) << build.name << " sample " << n << " slot " << k;
            // Bus 2 carries the one-shot alone: heard through its fifth sample, silent afterwards.
            EXPECT_EQ(acc[4] != 0, n < 5) << build.name << " sample " << n;
        }
        bank.store(osc.data());
        EXPECT_EQ(osc[7].ended, 1) << build.name;
        EXPECT_EQ(osc[7].position, 0xB00u) << build.name;
        EXPECT_EQ(osc[7].stage4, reference[7].stage4) << build.name;
        for (int i = 0; i < 12; ++i)
        {
            EXPECT_EQ(osc[static_cast<std::size_t>(i)].position, reference[static_cast<std::size_t>(i)].position)
                << build.name << " oscillator " << i;
            EXPECT_EQ(osc[static_cast<std::size_t>(i)].stage4, reference[static_cast<std::size_t>(i)].stage4)
                << build.name << " oscillator " << i;
        }
    }
}

// The builds without a 32-bit vector multiply form the products from 16-bit halves; the extremes
// of the filter states, cutoffs and gains (wrapping products, all 16 bits of a cutoff) must come
// out as the reference's.
TEST(OscillatorBank, ExtremeStatesAndCoefficientsMatchTheReference)
{
    std::vector<std::int16_t> wave(kWaveMemorySamples);
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<std::int16_t>(i % 3 == 0 ? 32767 : (i % 3 == 1 ? -32768 : 12345));
    const std::int32_t states[] = {INT32_MAX, INT32_MIN, -1, 0x7FF, -0x800, 0x12345678};
    const std::uint16_t cutoffs[] = {0xFFFF, 0x8000, 4095, 1, 0};
    const std::uint8_t gains[] = {255, 0x96, 16, 0};
    for (const Build& build : builds())
    {
        std::vector<Oscillator> osc(kOscillatorCount);
        int n = 0;
        for (const std::int32_t state : states)
            for (const std::uint16_t cutoff : cutoffs)
            {
                Oscillator& o = osc[static_cast<std::size_t>(n)];
                o = looping(static_cast<std::uint32_t>(n) * 0x3579u, 0x1FF + n, static_cast<std::uint8_t>(n % 5),
                            static_cast<std::uint8_t>(n));
                o.stage1 = o.stage2 = o.stage3 = o.stage4 = state;
                o.stage2Previous = o.stage3Previous = ~state;
                o.cutoffA = cutoff;
                o.cutoffB = static_cast<std::uint16_t>(0xFFFF - cutoff);
                o.gainLeft = gains[n % 4];
                o.gainRight = gains[(n + 1) % 4];
                ++n;
            }
        const std::vector<Oscillator> reference = playAgainstReference(osc, n, build, wave, 50);
        for (int i = 0; i < n; ++i)
        {
            const Oscillator& a = osc[static_cast<std::size_t>(i)];
            const Oscillator& b = reference[static_cast<std::size_t>(i)];
            EXPECT_EQ(a.stage1, b.stage1) << build.name << " oscillator " << i;
            EXPECT_EQ(a.stage3, b.stage3) << build.name << " oscillator " << i;
            EXPECT_EQ(a.stage4, b.stage4) << build.name << " oscillator " << i;
        }
    }
}

// Loop bounds anywhere in 32 bits against positions, which stay below 2^29: bounds at or above 2^31
// are never crossed forward and always crossed backward, as in the reference.
TEST(OscillatorBank, LoopBoundsOfAnySizeCompareAsTheReference)
{
    std::vector<std::int16_t> wave(kWaveMemorySamples, 0x1000);
    const std::uint32_t bounds[] = {0,           0x200,      kPositionMask - 0x400, kPositionMask, 0x7FFFFFFF,
                                    0x80000000u, 0xFFFFFFFFu};
    for (const Build& build : builds())
    {
        std::vector<Oscillator> osc(kOscillatorCount);
        int n = 0;
        for (const std::uint32_t start : bounds)
            for (const std::uint32_t end : bounds)
            {
                Oscillator& o = osc[static_cast<std::size_t>(n)];
                // Forward and backward, looping, alternating or one-shot, near either end of the
                // position range.
                o = looping(n % 2 == 0 ? 0x100u : kPositionMask - 0x100u, 0x180, static_cast<std::uint8_t>(n % 5), 0);
                o.loopStart = start;
                o.loopEnd = end;
                o.backward = static_cast<std::uint8_t>(n / 2 % 2);
                o.loopOn = static_cast<std::uint8_t>(n % 3 != 0);
                o.alternate = static_cast<std::uint8_t>(n % 3 == 2);
                ++n;
            }
        const std::vector<Oscillator> reference = playAgainstReference(osc, n, build, wave, 6);
        int ended = 0;
        for (int i = 0; i < n; ++i)
        {
            const Oscillator& a = osc[static_cast<std::size_t>(i)];
            const Oscillator& b = reference[static_cast<std::size_t>(i)];
            EXPECT_EQ(a.position, b.position) << build.name << " oscillator " << i;
            EXPECT_EQ(a.backward, b.backward) << build.name << " oscillator " << i;
            EXPECT_EQ(a.ended, b.ended) << build.name << " oscillator " << i;
            ended += b.ended;
        }
        EXPECT_GT(ended, 0) << "some pass their bound";
        EXPECT_LT(ended, n) << "some play on";
    }
}
