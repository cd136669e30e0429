/*
 * Drives the sound renderer one sample at a time and compares its state and output with values
 * worked out by hand. Most oscillator tests take a ready-made oscillator, change a few fields and
 * call renderOscillatorSample, which moves the oscillator on and adds its sound to eight
 * accumulator slots, a left and right pair for each of four buses. finishBusMix then turns such
 * slots into 16-bit output. The last test treats renderOscillatorSample as the reference:
 * OscillatorBank is loaded with the same oscillators, rendered alongside and stored back, so a
 * change to the arithmetic of one must be made in the other too.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/Render.h"

using namespace vek;

namespace {

// Gives an oscillator that is neither ended nor halted, with the filter nearly open and full gain
// on bus 0. Position, step, loop fields and filter stages are not set here, so a test that depends
// on them sets them itself or relies on the defaults of Oscillator.
Oscillator runningOscillator()
{
    Oscillator o;
    o.ended = 0;
    o.halted = 0;
    o.cutoffA = 4095;
    o.cutoffB = 4095;
    o.filterMode = 3;
    o.gainLeft = 255;
    o.gainRight = 255;
    o.bus = 0;
    return o;
}

} // namespace

TEST(TickSchedule, FirstSampleTicksThenThousandTicksPer29762Samples)
{
    // advanceTickSchedule carries its state from call to call in these two variables. Starting
    // both at zero makes the very first call tick.
    std::int32_t countdown = 0;
    double remainder = 0.0;
    std::vector<int> at;
    for (int n = 0; n < 297620; ++n)
        if (advanceTickSchedule(countdown, remainder))
            at.push_back(n);
    // An assertion that stops the test, because the lines below index up to at[10000]. Tick 10000
    // falls on the loop's last sample, 297619, so with tick 0 there are 10001 entries.
    ASSERT_EQ(at.size(), 10001u);
    EXPECT_EQ(at[0], 0);
    EXPECT_EQ(at[1000], 29761) << "tick 1000 comes 29761.9 samples after tick 0";
    EXPECT_EQ(at[10000], 297619);
    for (std::size_t k = 1; k < at.size(); ++k)
    {
        // The mean gap is about 29.76 samples, so whole-sample gaps have to mix 29 and 30; any
        // other value means the remainder is carried wrongly.
        const int gap = at[k] - at[k - 1];
        ASSERT_TRUE(gap == 29 || gap == 30) << "gap " << gap << " before tick " << k;
    }
}

// Position stepping and the three bound behaviours, on a silent wave.
TEST(OscillatorRender, BoundBehaviours)
{
    struct Case
    {
        const char* what;
        std::uint32_t position;
        // Positive in every row; the backward flag alone sets the direction.
        std::int32_t step;
        std::uint32_t loopStart, loopEnd;
        std::uint8_t loopOn, alternate, backward;
        std::uint32_t expectPosition;
        std::uint8_t expectBackward, expectEnded;
    };
    // The end itself is still inside: 0xE0 + 0x20 = 0x100 does not end a one-shot, while 0x110
    // does and is kept unclamped. Reflection mirrors the overshoot: 0xEA + 0x20 = 0x10A is 0xA too
    // far, giving 0xF6 and a flipped direction. A wrap moves by the loop length: 0x110 - 0xC0 =
    // 0x50 forwards, 0x30 + 0xC0 = 0xF0 backwards. In the last row 0x20000010 loses its bit 29 and
    // becomes 0x10.
    const Case cases[] = {
        {"inside, forward", 0x80, 0x20, 0x00, 0x100, 1, 0, 0, 0xA0, 0, 0},
        {"one-shot passes the end", 0xF0, 0x20, 0x00, 0x100, 0, 0, 0, 0x110, 0, 1},
        {"one-shot lands on the end", 0xE0, 0x20, 0x00, 0x100, 0, 0, 0, 0x100, 0, 0},
        {"alternate reflects at the end", 0xEA, 0x20, 0x00, 0x100, 1, 1, 0, 0xF6, 1, 0},
        {"alternate reflects at the start", 0x50, 0x20, 0x40, 0x100, 1, 1, 1, 0x50, 0, 0},
        {"forward loop wraps", 0xF0, 0x20, 0x40, 0x100, 1, 0, 0, 0x50, 0, 0},
        {"backward loop wraps", 0x50, 0x20, 0x40, 0x100, 1, 0, 1, 0xF0, 1, 0},
        {"backward one-shot passes the start", 0x50, 0x20, 0x40, 0x100, 0, 0, 1, 0x30, 1, 1},
        {"position kept to 29 bits", 0x1FFFFFF0, 0x20, 0x00, 0xFFFFFFFF, 1, 0, 0, 0x10, 0, 0},
    };
    const std::vector<std::int16_t> wave(kWaveMemorySamples, 0);
    for (const Case& c : cases)
    {
        Oscillator o = runningOscillator();
        o.position = c.position;
        o.step = c.step;
        o.loopStart = c.loopStart;
        o.loopEnd = c.loopEnd;
        o.loopOn = c.loopOn;
        o.alternate = c.alternate;
        o.backward = c.backward;
        std::int32_t acc[8] = {};
        renderOscillatorSample(o, wave.data(), wave.size(), acc);
        EXPECT_EQ(o.position, c.expectPosition) << c.what;
        EXPECT_EQ(o.backward, c.expectBackward) << c.what;
        EXPECT_EQ(o.ended, c.expectEnded) << c.what;
    }
}

TEST(OscillatorRender, EndedOscillatorIsSilentAndFrozenFromTheNextSample)
{
    std::vector<std::int16_t> wave(kWaveMemorySamples, 0x4000);
    Oscillator o = runningOscillator();
    // The stages start at the level of the wave, so the first sample is clearly audible without
    // waiting for the filter to settle.
    o.stage1 = o.stage2 = o.stage3 = o.stage4 = 0x4000;
    o.position = 0xF0;
    o.step = 0x20;
    // 0xF0 + 0x20 = 0x110 passes this end, so with no loop the first call sets ended.
    o.loopEnd = 0x100;
    std::int32_t acc[8] = {};
    renderOscillatorSample(o, wave.data(), wave.size(), acc);
    EXPECT_EQ(o.ended, 1);
    EXPECT_NE(acc[0], 0) << "the crossing sample is still heard";
    const Oscillator frozen = o;
    std::int32_t after[8] = {};
    renderOscillatorSample(o, wave.data(), wave.size(), after);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(after[i], 0);
    EXPECT_EQ(o.position, frozen.position);
    EXPECT_EQ(o.stage4, frozen.stage4);
}

TEST(OscillatorRender, InterpolatesBetweenSamplesWithAFloorShift)
{
    std::vector<std::int16_t> wave(kWaveMemorySamples, 0);
    wave[10] = 1000;
    wave[11] = 2000;
    wave[20] = -1;
    wave[0xFFFFF] = 512;
    wave[0] = 1024;
    struct Case
    {
        std::uint32_t index, frac;
        std::int32_t expect;
    };
    // Halfway from 1000 to 2000 is 1500, and 511/512 of the way is 1998.05, rounded down to 1998.
    // Halfway from -1 to 0 is -0.5, which goes down to -1. The sample after index 0xFFFFF is
    // wave[0], so the last case gives (512 + 1024) / 2 = 768.
    const Case cases[] = {{10, 0, 1000},   {10, 256, 1500}, {10, 128, 1250},
                          {10, 511, 1998}, {20, 256, -1},   {0xFFFFF, 256, 768}};
    for (const Case c : cases)
    {
        Oscillator o = runningOscillator();
        // The low 9 bits of a position are the fraction between two samples, the 20 bits above
        // them the sample index.
        o.position = (c.index << 9) | c.frac;
        // The largest 29-bit position, so the loop end does not interfere.
        o.loopEnd = 0x1FFFFFFF;
        o.cutoffA = 4096; // a coefficient of one: stage 1 takes the interpolated value as it is
        o.stage1 = 0;
        std::int32_t acc[8] = {};
        renderOscillatorSample(o, wave.data(), wave.size(), acc);
        EXPECT_EQ(o.stage1, c.expect) << c.index << "/" << c.frac;
    }
}

TEST(OscillatorRender, LowPassTruncatesTowardZeroSymmetrically)
{
    for (const std::int16_t dc : {std::int16_t{0x4000}, std::int16_t{-0x4000}})
    {
        std::vector<std::int16_t> wave(kWaveMemorySamples, dc);
        Oscillator o = runningOscillator();
        o.stage1 = o.stage2 = o.stage3 = o.stage4 = -1;
        o.stage2Previous = o.stage3Previous = -1;
        o.loopEnd = 0x1FFFFFFF;
        o.step = 0;
        std::int32_t acc[8] = {};
        for (int n = 0; n < 200; ++n)
            renderOscillatorSample(o, wave.data(), wave.size(), acc);
        // With a cutoff of 4095 a remaining difference of 1 moves a stage by 4095/4096, which
        // truncates to 0. Each of the four stages therefore stops 1 short of its input: 16384 - 4
        // = 16380. Rounding down instead would let the negative side reach -16384 and break the
        // symmetry.
        EXPECT_EQ(o.stage4, dc > 0 ? 16380 : -16380);
    }
}

TEST(OscillatorRender, HighPassModesRemoveDcAndLowPassModesKeepIt)
{
    std::vector<std::int16_t> wave(kWaveMemorySamples, 0x4000);
    struct Case
    {
        std::uint8_t mode;
        bool keepsDc;
    };
    // Modes 0 and 1 must let a constant input die away. Mode 7 stands for values above 3, which
    // behave as low-pass.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}, Case{7, true}})
    {
        Oscillator o = runningOscillator();
        o.filterMode = c.mode;
        o.cutoffB = 2048;
        o.loopEnd = 0x1FFFFFFF;
        std::int32_t acc[8] = {};
        // Long enough for the filter to settle; the limits below are loose because truncation
        // leaves small residues.
        for (int n = 0; n < 4000; ++n)
            renderOscillatorSample(o, wave.data(), wave.size(), acc);
        if (c.keepsDc)
            EXPECT_GT(o.stage4, 16000) << int(c.mode);
        else
            EXPECT_LT(std::abs(o.stage4), 100) << int(c.mode);
    }
}

TEST(OscillatorRender, GainAndBusRouting)
{
    std::vector<std::int16_t> wave(kWaveMemorySamples, 0);
    for (int bus = 0; bus < 8; ++bus)
    {
        Oscillator o = runningOscillator();
        o.bus = static_cast<std::uint8_t>(bus); // only bits 0..1 count
        // Preloaded stages and zero cutoffs keep the filter output at exactly 0x4000, so only gain
        // and routing affect the result.
        o.stage1 = o.stage2 = o.stage3 = o.stage4 = 0x4000;
        o.cutoffA = o.cutoffB = 0; // states hold
        o.gainLeft = 0x96;
        o.gainRight = 15;
        o.loopEnd = 0x1FFFFFFF;
        std::int32_t acc[8] = {};
        renderOscillatorSample(o, wave.data(), wave.size(), acc);
        for (int i = 0; i < 8; ++i)
        {
            // Gain byte 0x96 acts as a factor of 352, so the left slot gets 16384 * 352 >> 11 =
            // 2816, and gain 15 leaves the right slot at 0. Bus 5 has low bits 1 and lands in slot
            // 2.
            const int expect = (i == 2 * (bus & 3)) ? (0x4000 * 352) >> 11 : 0;
            EXPECT_EQ(acc[i], expect) << "bus " << bus << " slot " << i;
        }
    }
}

TEST(BusMix, SaturatesAndTruncatesTowardZero)
{
    // The mix is divided by 16: 600000 becomes 37500 and is clamped to 32767, while 0x7FFFF and
    // -0x80000 just fit. The values -1 and -17 tell truncation from a plain right shift, which
    // would give -1 and -2 instead of 0 and -1.
    const std::int32_t acc[8] = {600000, -600000, -1, -17, 17, 0x7FFFF, -0x80000, 0};
    std::int16_t out[8];
    finishBusMix(acc, out);
    const std::int16_t expect[8] = {32767, -32768, 0, -1, 1, 32767, -32768, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expect[i]) << i;
}

// The vectorisable batch kernel must give exactly what the reference gives, for any state.
TEST(OscillatorBank, BatchKernelIsBitIdenticalToTheReference)
{
    std::mt19937 rng(1234);
    std::vector<std::int16_t> wave(kWaveMemorySamples);
    for (auto& s : wave)
        s = static_cast<std::int16_t>(static_cast<std::int8_t>(rng()) * 256);
    // Gives 0 to n - 1; n must not be 0.
    auto u = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };

    for (int round = 0; round < 40; ++round)
    {
        // The rounds cycle through the builds of the kernel (those the processor has).
        const bool wide = round % 3 == 1 && OscillatorBank::wideKernelAvailable();
        // At most one of the two flags is set. Where the processor lacks a build, its rounds run
        // with both flags off.
        const bool sse41 = round % 3 == 2 && OscillatorBank::sse41KernelAvailable();
        Oscillator reference[kOscillatorCount];
        // Only the first active oscillators are rendered; the rest must still match after store.
        const int active = 1 + static_cast<int>(u(kOscillatorCount));
        for (int i = 0; i < kOscillatorCount; ++i)
        {
            Oscillator& o = reference[i];
            o.loopStart = u(1u << 20) << 5;
            // The loop may be empty or shorter than one step, which exercises the bound handling
            // at its extremes. The + 1 below lets the position start on the end itself and keeps
            // the argument of u above 0.
            o.loopEnd = o.loopStart + (u(1u << 14) << 5);
            o.position = o.loopStart + u(o.loopEnd - o.loopStart + 1);
            o.step = static_cast<std::int32_t>(u(0x8000));
            o.loopOn = static_cast<std::uint8_t>(u(4) != 0);
            o.alternate = static_cast<std::uint8_t>(u(2));
            o.backward = static_cast<std::uint8_t>(u(2));
            o.ended = static_cast<std::uint8_t>(u(8) == 0);
            o.halted = static_cast<std::uint8_t>(u(8) == 0);
            o.cutoffA = static_cast<std::uint16_t>(u(4096));
            o.cutoffB = static_cast<std::uint16_t>(u(4096));
            // Mostly modes 0 to 4, and in one draw of six the far out-of-range value 200.
            o.filterMode = static_cast<std::uint8_t>(u(6) == 5 ? 200 : u(5));
            o.stage1 = o.stage2 = o.stage2Previous = o.stage3 = o.stage3Previous = o.stage4 = -1;
            o.bus = static_cast<std::uint8_t>(u(256));
            o.gainLeft = static_cast<std::uint8_t>(u(256));
            o.gainRight = static_cast<std::uint8_t>(u(256));
        }
        Oscillator batch[kOscillatorCount];
        // Copied before any rendering, since the reference oscillators are advanced in place.
        std::copy(std::begin(reference), std::end(reference), std::begin(batch));

        OscillatorBank bank;
        bank.load(batch, active);
        bank.wide = wide;
        bank.sse41 = sse41;
        for (int n = 0; n < 300; ++n)
        {
            // Fresh slots for every sample, so a mismatch is reported at the first sample where
            // the two differ.
            std::int32_t accRef[8] = {}, accBatch[8] = {};
            for (int i = 0; i < active; ++i)
                renderOscillatorSample(reference[i], wave.data(), wave.size(), accRef);
            bank.renderSample(wave.data(), wave.size(), accBatch);
            for (int k = 0; k < 8; ++k)
                ASSERT_EQ(accBatch[k], accRef[k]) << "round " << round << " sample " << n << " slot " << k;
        }
        // The bank works on its own state, so the final positions, flags and filter stages have to
        // be written back before they can be compared.
        bank.store(batch);
        for (int i = 0; i < kOscillatorCount; ++i)
        {
            ASSERT_EQ(batch[i].position, reference[i].position) << i;
            ASSERT_EQ(batch[i].backward, reference[i].backward) << i;
            ASSERT_EQ(batch[i].ended, reference[i].ended) << i;
            ASSERT_EQ(batch[i].stage4, reference[i].stage4) << i;
            ASSERT_EQ(batch[i].stage3Previous, reference[i].stage3Previous) << i;
        }
    }
}
