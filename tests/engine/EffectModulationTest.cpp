// The effect modulation tick: its sources, the smoothed amount, the handler dispatch and
// effect type 10's ramp, on the synthetic image's descriptors.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/SynthEngine.h"
#include "engine/VoiceManager.h"
#include "testrom/EffectTables.h"
#include "testrom/EngineTables.h"
#include "testrom/SyntheticRomSet.h"

namespace vek {
namespace {

// Holds one engine built on the canonical synthetic image. Amounts, ramps and the accumulator
// carry over from tick to tick, so a test that needs a clean start makes a new Rig.
struct Rig
{
    test::TestEngine t{testrom::canonicalFirmware().image()};
    SynthEngine& e() { return *t.engine; }
    EffectsHolder& fx() { return *t.engine->effects; }
    // Puts parameters in force at once (type 0 runs; no events wait).
    void params(EffectParams p) { changeEffect(e(), 0, p); }
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            modulationTick(e());
    }
};

// The table's 16-bit word times 256 fills bits 8..23, the form in which a pan word stands in a
// parameter block.
std::int32_t pan(int v) { return testrom::effectPanWord(v) * 256; }

// Entries 110 and 97..104 as effect type 4 computes them from a width and q.
std::vector<std::pair<int, std::int32_t>> tapCentres(std::uint32_t width, std::uint32_t q)
{
    // The sums are taken modulo 2^24 and lose their low byte through the mask 0xFFFF00. With width
    // 10 and q = 114 << 8 the base is 0x12200 + 0x7200 + 0xFED400 = 0x1006800; adding 0x1FA00
    // gives 0x1026200, so entry 101 is 0x26200.
    const std::uint32_t base = width * 7424 + q + 0xFED400;
    const std::uint32_t hi[4] = {0x1FA00, 0x28F00, 0x21800, 0x12F00};
    const std::uint32_t lo[4] = {0x10E800, 0x112400, 0x117D00, 0x11D600};
    std::vector<std::pair<int, std::int32_t>> out{{110, static_cast<std::int32_t>(q)}};
    for (int i = 0; i < 4; ++i)
    {
        out.emplace_back(101 + i, static_cast<std::int32_t>((base + hi[i]) & 0xFFFF00));
        out.emplace_back(97 + i, static_cast<std::int32_t>((base + lo[i]) & 0xFFFF00));
    }
    return out;
}

TEST(EffectModulation, SourcesAndTheSmoothedAmount)
{
    Rig r;
    EffectsHolder& fx = r.fx();
    struct Case
    {
        const char* what;
        std::int32_t start;
        std::uint8_t source; // p4 & 15
        std::uint8_t cc1;
        std::int32_t after;
    };
    // A tick moves the amount by an eighth of its distance to source x p5, in whole steps. CC1 at
    // 100 with p5 = 2 aims at 200: from 0 it gains 25, from 192 it gains 1. From -5 the distance
    // to 0 is 5, which yields a step of 0, so the amount stays.
    const Case cases[] = {
        {"no source decays by an eighth", 800, 0, 0, 700},
        {"a small negative rest never decays", -5, 0, 0, -5},
        {"CC1 x p5 (2)", 0, 1, 100, 25},
        {"CC1 approaches its target", 192, 1, 100, 193},
        {"an index above the sources reads 0", 80, 4, 100, 70},
        {"bend (64 at rest)", 0, 2, 0, 16},
    };
    for (const Case& c : cases)
    {
        r.params(EffectParams{0, 0, 0, 0, c.source, 2});
        r.e().effectCapture.cc1 = c.cc1;
        fx.modAmount = c.start;
        r.tick();
        EXPECT_EQ(fx.modAmount, c.after) << c.what;
    }
}

TEST(EffectModulation, AccumulatorClimbsWithTheTriggerAndFallsWithout)
{
    Rig r;
    EffectsHolder& fx = r.fx();
    r.params(EffectParams{0, 0, 0, 0, 3, 1}); // source 3: rise 5, fall 116
    r.e().voices->effectsFlag = 1;
    r.tick();
    EXPECT_EQ(r.e().effectCapture.trigger, 1);
    EXPECT_EQ(fx.modAccumulator, 5);
    r.tick(300);
    EXPECT_EQ(fx.modAccumulator, 1023) << "limited";
    r.e().voices->effectsFlag = 0;
    r.tick();
    EXPECT_EQ(fx.modAccumulator, 1023 - 116);
    r.tick(20);
    EXPECT_EQ(fx.modAccumulator, 0) << "limited";
}

TEST(EffectModulation, HandlersChooseTheAmountAndTheRecomputation)
{
    // modAmount 0x4000 with source 0 becomes 14336 in the tick: the amount is 112.
    struct Case
    {
        const char* what;
        std::uint8_t dest;
        std::vector<std::pair<int, std::int32_t>> want;
    };
    // The amount 112 (14336 / 128) is added to the parameter the handler serves, then limited. p8
    // = 10 gives 122 for entry 124 and 127 - 122 = 5 for 125; p9 = 20 gives 132, limited to 127;
    // p2 = 5 gives 117, limited to rate index 99. The feedback value for 10 + 112 = 122 is (122 -
    // 64) << 17 = 0x740000.
    const EffectParams base{0, 3, 5, 2, 0, 0, 0x21, 10, 10, 20};
    const Case cases[] = {
        {"A: the bus 1 pair", 0, {{124, pan(122)}, {125, pan(5)}}},
        {"B: the bus 2 pair", 1, {{122, pan(127)}, {123, pan(0)}}},
        {"H and G: tap centres", 2, tapCentres(10, 114 << 8)},
        {"E: 134", 5, {{134, 115 << 16}}},
        {"H: 141", 9, {{141, 114 << 16}}},
        {"G: the feedback value", 10, {{140, ((122 << 25) >> 8) ^ static_cast<std::int32_t>(0xFF800000u)}}},
        {"I: the rate group", 11, {{106, testrom::lfoRateWord(99)}}},
        {"no handler", 13, {}},
    };
    for (const Case& c : cases)
    {
        Rig r;
        EffectParams p = base;
        p[4] = static_cast<std::uint8_t>(c.dest << 4);
        r.params(p);
        // The snapshot is taken after the parameters are in force and before the tick, so entries
        // outside a case's list must come through unchanged.
        const EffectBlock before = r.fx().currentBlock;
        r.fx().modAmount = 0x4000;
        r.tick();
        ASSERT_EQ(r.fx().modAmount, 14336);
        EffectBlock want = before;
        for (auto [i, v] : c.want)
            want[static_cast<std::size_t>(i)] = v;
        for (int i = 0; i < kEffectBlockSize; ++i)
            EXPECT_EQ(r.fx().currentBlock[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)])
                << c.what << ", entry " << i;
        EXPECT_EQ(r.fx().unit.selected()->coef[1], fx::reg24(r.fx().currentBlock[124])) << "loaded";
    }
}

TEST(EffectModulation, NothingButTheTriggerWhileEventsWait)
{
    Rig r;
    // Going from type 0 to type 5 queues the events of a fade. While they wait, the amount must
    // stay at 800 instead of falling to 700.
    changeEffect(r.e(), 5, EffectParams{});
    r.fx().modAmount = 800;
    r.e().voices->effectsFlag = 1;
    const EffectBlock before = r.fx().currentBlock;
    r.tick();
    EXPECT_EQ(r.e().effectCapture.trigger, 1);
    EXPECT_EQ(r.fx().modAmount, 800);
    EXPECT_EQ(r.fx().currentBlock, before);
}

TEST(EffectModulation, TypeTenRamp)
{
    struct Case
    {
        const char* what;
        std::uint8_t p2, p4, p5, cc1;
        int ticks;
        std::int32_t value, step, block142;
    };
    // Going up, the value gains 140 a tick and the step 29. With p2 = 1 the limit is 256: 0, 140,
    // 280, then no more, while the step still reaches 3 * 29 = 87. Entry 142 fits 128 + value *
    // 127 / 256, so 140 gives 197. With m = 0 the ramp stays at 0, and 5335 is 128 + 41 * 127,
    // where 41 = 16 + (48 - 16) * 100 / 128. A block142 of -1 skips that check.
    const Case cases[] = {
        {"m = 0x10 up", 0x10, 0x11, 0, 100, 1, 140, 29, 197},
        {"m = 0x10 up stops above p2 << 8", 0x01, 0x11, 0, 100, 3, 280, 87, -1},
        {"m = 0x10 down", 0x10, 0x11, 0, 10, 1, 0, 0, 128},
        {"m = 0: the formula", 0x30, 0x01, 0x10, 100, 1, 0, 0, 5335},
    };
    for (const Case& c : cases)
    {
        Rig r;
        EffectsHolder& fx = r.fx();
        // Type and parameters are written straight into the holder, so no fade starts and the ramp
        // begins at 0.
        fx.currentType = 10;
        fx.currentParams = EffectParams{0, 0, c.p2, 0, c.p4, c.p5};
        fx.rampValue = fx.rampStep = 0;
        r.e().effectCapture.cc1 = c.cc1;
        r.tick(c.ticks);
        EXPECT_EQ(fx.rampValue, c.value) << c.what;
        EXPECT_EQ(fx.rampStep, c.step) << c.what;
        if (c.block142 >= 0)
        {
            EXPECT_EQ(fx.currentBlock[142], c.block142) << c.what;
        }
    }

    // Toggle mode: the direction turns when the source crosses 32 upward.
    Rig r;
    EffectsHolder& fx = r.fx();
    fx.currentType = 10;
    fx.currentParams = EffectParams{0, 0, 0x40, 0, 0x21, 0};
    fx.rampValue = fx.rampStep = 0x100;
    r.e().effectCapture.cc1 = 40;
    r.tick();
    EXPECT_EQ(fx.rampDirection, -1);
    EXPECT_EQ(fx.rampValue, 0x100 - 130);
    r.tick();
    EXPECT_EQ(fx.rampDirection, -1) << "no new crossing";
    // Falling back below 32 turns nothing by itself, but it lets the next rise to 40 count as a
    // new crossing.
    r.e().effectCapture.cc1 = 10;
    r.tick();
    r.e().effectCapture.cc1 = 40;
    r.tick();
    EXPECT_EQ(fx.rampDirection, 1);
}

} // namespace
} // namespace vek
