// Effect algorithm 10: gate, drive and waveshaper. Structural checks (delays implied by the tap
// positions, the gate's hysteresis, the drive's limits, the mono tank, stability) and a few
// samples worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/EffectAlgorithms.h"
#include "engine/GateDriveShaper.h"
#include "testrom/EffectTables.h"

namespace vek {
namespace {

using namespace gds;

struct Rig
{
    std::unique_ptr<EffectsUnit> unit = std::make_unique<EffectsUnit>();
    EffectBlock block{};

    // Selected, with the synthetic firmware's tables copied in as installing the program does.
    Rig()
    {
        setEffectAlgorithm(*unit, 10);
        tables([](int k) { return testrom::waveTableBWord(k); }, [](int k) { return testrom::waveTableAWord(k); });
    }
    EffectAlgorithmState& st() { return *unit->selected(); }
    std::int32_t& reg(int r) { return st().reg[static_cast<std::size_t>(r)]; }

    void tables(const std::function<std::int16_t(int)>& gain, const std::function<std::int16_t(int)>& shaper)
    {
        for (int k = 0; k < kTableWords; ++k)
        {
            st().memory[kGainTable + static_cast<std::size_t>(k)] = gain(k);
            st().memory[kShaperTable + static_cast<std::size_t>(k)] = shaper(k);
        }
    }
    void set(std::initializer_list<std::pair<int, std::int32_t>> entries)
    {
        for (const auto& e : entries)
            block[static_cast<std::size_t>(e.first)] = e.second;
        loadEffectParameters(*unit, block);
    }
    // The values the synthetic firmware's definition gives every entry the algorithm loads.
    void synthetic()
    {
        for (std::uint8_t e : testrom::effectDefinitionEntries(10))
            block[e] = testrom::effectDefinitionValue(10, e);
        loadEffectParameters(*unit, block);
    }
    std::pair<int, int> run(std::initializer_list<std::int16_t> buses = {})
    {
        std::int16_t in[8] = {};
        std::copy(buses.begin(), buses.end(), in);
        std::int16_t out[2];
        runEffect(*unit, in, out);
        return {out[0], out[1]};
    }
    std::pair<int, int> run(const std::int16_t in[8])
    {
        std::int16_t out[2];
        runEffect(*unit, in, out);
        return {out[0], out[1]};
    }
};

constexpr std::int32_t kOne = 0x7FFFFF;

TEST(Algorithm10, SelectionResetsItsRegisters)
{
    Rig rig;
    rig.set({{110, 0x200000}, {133, 0x10000}, {41, 0x4000}});
    for (int n = 0; n < 500; ++n)
        rig.run({0, 0, 3000, -2000, 1000, 0});
    setEffectAlgorithm(*rig.unit, 10);
    struct Case
    {
        int reg;
        std::int32_t want;
    };
    const Case nonZero[] = {{rTarget, 0xFFFF}, {rThr, 0x800},   {rS, 0x7FFFFE},
                            {rK1, 0x7EB851},   {rK2, -0x147AF}, {rK3, 0x199998}};
    for (int r = 0; r < kRegCount; ++r)
    {
        std::int32_t want = 0;
        for (const Case& c : nonZero)
            if (c.reg == r)
                want = c.want;
        EXPECT_EQ(rig.reg(r), want) << "register " << r;
    }
    EXPECT_EQ(rig.st().wetL, 0);
    EXPECT_EQ(rig.st().wetR, 0);
    EXPECT_EQ(rig.st().base, kDelayExtentAlgorithm10);
}

TEST(Algorithm10, TheCircleNeverTouchesTheTables)
{
    Rig rig;
    rig.synthetic();
    rig.set({{127, kOne}, {125, kOne}, {133, 0x20000}});
    const std::vector<std::int16_t> tables(rig.st().memory.begin() + kGainTable,
                                           rig.st().memory.begin() + kShaperTable + kTableWords);
    std::uint32_t seed = 1;
    for (int n = 0; n < 9000; ++n) // more than once round the 8062-word circle
    {
        seed = seed * 1664525u + 1013904223u;
        const auto a = static_cast<std::int16_t>(seed >> 16);
        rig.run({0, 0, a, static_cast<std::int16_t>(-a), static_cast<std::int16_t>(a / 2), 0});
    }
    EXPECT_TRUE(std::equal(tables.begin(), tables.end(), rig.st().memory.begin() + kGainTable));
    EXPECT_TRUE(std::all_of(rig.st().memory.begin() + kShaperTable + kTableWords, rig.st().memory.end(),
                            [](std::int16_t w) { return w == 0; }));
}

// Silent input from selection with a shaper table whose centre is not zero: the shaper output
// reaches the dry path through the filters. Worked by hand: the first sample interpolates H[31]
// with itself (the step word at 355 is not written yet) under the reset filter coefficients; the
// second between H[31] and H[32] with the coefficients derived from P145 and P146.
TEST(Algorithm10, SilentStartWorkedByHand)
{
    Rig rig;
    rig.tables([](int) { return std::int16_t{0}; }, [](int k) { return static_cast<std::int16_t>((k - 32) * 256); });
    rig.set({{125, kOne}, {127, kOne}, {153, kOne}, {146, 0x400000}, {145, 0x200000}});
    struct Sample
    {
        int out;
        std::int32_t shaped;
        std::int32_t f1;
    };
    const Sample want[] = {{0, -8030, -64881}, {-32, -10821, -8356}, {-43, 0, 0}};
    for (int n = 0; n < 3; ++n)
    {
        const auto [l, r] = rig.run();
        EXPECT_EQ(l, want[n].out) << n;
        EXPECT_EQ(r, want[n].out) << n;
        if (n < 2)
        {
            EXPECT_EQ(rig.reg(rShaped), want[n].shaped) << n;
            EXPECT_EQ(rig.reg(rF1), want[n].f1) << n;
        }
    }
    EXPECT_EQ(rig.reg(rK1), 0x5FFFFF);
    EXPECT_EQ(rig.reg(rK2), -0x200000);
    EXPECT_EQ(rig.reg(rK3), 0x3FFFFF);
}

// The first sample reads G[0] for both words (mask 0, step word 0); the second interpolates the
// entries the peak points at. Worked by hand: peak 0x3FFE5C decays to p = 0x3FFCB8, i = 0x1F7E,
// so G[31] and G[32] (0x3E0000, 0x400000 x 256) at fraction 0x7E give 0x3EFBFF, times P137.
TEST(Algorithm10, GainTableFirstSampleAndInterpolation)
{
    Rig rig;
    rig.tables([](int k) { return static_cast<std::int16_t>(k * 512); }, [](int) { return std::int16_t{0}; });
    rig.set({{137, kOne}});
    rig.reg(rPeak) = 0x400000;
    rig.reg(rEnv) = 0x400000;
    rig.run();
    EXPECT_EQ(rig.reg(rPeak), 0x3FFE5C);
    EXPECT_EQ(rig.reg(rEnv), 0x3DD980); // the load takes the peak step's low bits
    EXPECT_EQ(rig.reg(rThr), 0x800);    // open
    EXPECT_EQ(rig.reg(rTarget), 0);
    rig.run();
    EXPECT_EQ(rig.reg(rTarget), 0x3EFBFE);
}

// The envelope falls to the small residue the input high-pass's rounding leaves, the peak decays
// from above it, the gate closes once below 0x800 and the gain glides down toward 0x28F.
TEST(Algorithm10, SilenceClosesTheGateAndTheGainGlidesDown)
{
    Rig rig;
    rig.synthetic();
    for (int n = 0; n < 3000; ++n)
        rig.run({0, 0, static_cast<std::int16_t>(n % 2 ? 8000 : -8000), 0});
    ASSERT_EQ(rig.reg(rThr), 0x800);
    ASSERT_GT(rig.reg(rGain), 0x28F);
    std::int32_t gain = rig.reg(rGain);
    std::int32_t env = rig.reg(rEnv);
    std::int32_t peak = rig.reg(rPeak);
    const std::int32_t loudPeak = peak;
    bool closed = false;
    for (int n = 0; n < 20000; ++n)
    {
        rig.run();
        EXPECT_LE(rig.reg(rPeak), peak) << n;
        peak = rig.reg(rPeak);
        if (!closed)
        {
            EXPECT_LE(rig.reg(rEnv), env) << n;
            env = rig.reg(rEnv);
        }
        if (!closed && rig.reg(rThr) == 0x4000)
        {
            closed = true;
            EXPECT_LT(env, 0x800) << n;
            gain = rig.reg(rGain);
        }
        if (closed)
        {
            EXPECT_LT(rig.reg(rEnv), 0x800) << n;
            EXPECT_EQ(rig.reg(rTarget), 0x28F);
            EXPECT_LE(rig.reg(rGain), gain) << n;
            gain = rig.reg(rGain);
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(rig.reg(rEnv), 0x400);
    EXPECT_LT(peak, loudPeak / 4);  // about 0.99992 per sample
    EXPECT_NEAR(gain, 0x28F, 0xC0); // the glide's floor rounding settles a little below its target
}

// A level between the thresholds keeps the gate in the state it is in.
TEST(Algorithm10, GateHysteresis)
{
    struct Case
    {
        const char* what;
        int before; // alternating amplitude on bus 1 left first (0: none)
        std::int32_t thr;
    };
    const Case cases[] = {
        {"a middle level does not open a closed gate", 0, 0x4000},
        {"a middle level keeps an opened gate open", 400, 0x800},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.synthetic();
        for (int n = 0; n < 1000 && c.before != 0; ++n)
            rig.run({0, 0, static_cast<std::int16_t>(n % 2 ? c.before : -c.before), 0});
        for (int n = 0; n < 3000; ++n)
        {
            rig.run({0, 0, static_cast<std::int16_t>(n % 2 ? 40 : -40), 0});
            if (n > 500)
            {
                ASSERT_GT(rig.reg(rEnv), 0x800) << c.what;
                ASSERT_LT(rig.reg(rEnv), 0x4000) << c.what;
                ASSERT_EQ(rig.reg(rThr), c.thr) << c.what << " " << n;
            }
        }
    }
}

// A full-scale input drives the three limiting stages to both 24-bit limits, and the shaper index
// then reaches the ends of the table (here a table that is 0 except its first and last entries).
TEST(Algorithm10, FullScaleDriveSaturates)
{
    Rig rig;
    rig.synthetic();
    rig.tables([](int k) { return testrom::waveTableBWord(k); },
               [](int k) {
                   return static_cast<std::int16_t>(k == 63 ? 0x4000 : k == 0 ? -0x4000 : 0);
               });
    rig.set({{153, kOne}, {146, kOne}, {145, 0}});
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t shapedTop = 0;
    std::int32_t shapedBottom = 0;
    for (int n = 0; n < 4000; ++n)
    {
        const auto v = static_cast<std::int16_t>((n / 300) % 2 ? 32767 : -32768);
        rig.run({0, 0, v, v, 0, 0});
        top = std::max(top, rig.reg(rDrive));
        bottom = std::min(bottom, rig.reg(rDrive));
        shapedTop = std::max(shapedTop, rig.reg(rShaped));
        shapedBottom = std::min(shapedBottom, rig.reg(rShaped));
    }
    EXPECT_EQ(top, 0x7FFFFF);
    EXPECT_EQ(bottom, -0x800000);
    // Only H[63] and H[0] are non-zero: reaching them means j ran to 63 and to 0.
    EXPECT_GT(shapedTop, 0x300000);
    EXPECT_LT(shapedBottom, -0x300000);
}

// The first non-zero value of each path after an impulse, from the tap positions: the tank's
// entry 805 is read at 1154 (wetL) and, through 1208, at 1658 (wetR), each a sample later at the
// output; the mono input written at 1 reaches the loop, is written at 358 and drives from 804;
// the frozen modulated tap sits at positions 352/353.
TEST(Algorithm10, ImpulseDelaysFollowTheTaps)
{
    constexpr int kAt = 20;
    struct Case
    {
        const char* what;
        int bus;
        std::function<std::int32_t(Rig&, std::pair<int, int>)> seen;
        int first; // samples after the impulse
    };
    const Case cases[] = {
        {"left output from the tank", 4, [](Rig&, std::pair<int, int> o) { return o.first; }, 350},
        {"right output from the tank", 4, [](Rig&, std::pair<int, int> o) { return o.second; }, 451},
        {"drive from the loop", 2, [](Rig& r, std::pair<int, int>) { return r.reg(rDrive); }, 447},
        {"modulated tap", 2, [](Rig& r, std::pair<int, int>) { return r.reg(rMod); }, 351},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        // Tank entry only (no feedback), frozen oscillator, no dry bus 2 and no shaped signal out.
        rig.set({{127, kOne}, {122, kOne}, {2, kOne}, {3, 0x400000}, {143, kOne}});
        int first = -1;
        for (int n = 0; n < kAt + 1000 && first < 0; ++n)
        {
            std::int16_t in[8] = {};
            if (n == kAt)
                in[c.bus] = 0x4000;
            const auto out = rig.run(in);
            if (n >= kAt && c.seen(rig, out) != 0)
                first = n - kAt;
            if (n < kAt)
            {
                ASSERT_EQ(c.seen(rig, out), 0) << c.what;
            }
        }
        EXPECT_EQ(first, c.first) << c.what;
    }
}

// The tank is mono: bus 2 left and right enter it alike, and its two wet taps are different.
TEST(Algorithm10, TheTankIsMono)
{
    std::vector<std::pair<int, int>> runs[2];
    for (int side = 0; side < 2; ++side)
    {
        Rig rig;
        rig.synthetic();
        rig.set({{127, kOne}, {122, 0x400000}, {123, 0}, {125, 0}});
        for (int n = 0; n < 3000; ++n)
        {
            std::int16_t in[8] = {};
            if (n == 5)
                in[4 + side] = 0x3000;
            runs[side].push_back(rig.run(in));
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
    bool differ = false;
    for (const auto& o : runs[0])
        differ = differ || o.first != o.second;
    EXPECT_TRUE(differ);
}

TEST(Algorithm10, NoWetSignalWithoutSends)
{
    Rig rig;
    rig.synthetic();
    rig.set({{122, 0}, {124, 0}, {127, kOne}});
    std::uint32_t seed = 7;
    for (int n = 0; n < 10000; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const auto a = static_cast<std::int16_t>(seed >> 16);
        rig.run({0, 0, a, a, a, static_cast<std::int16_t>(-a)});
        ASSERT_EQ(rig.st().wetL, 0) << n;
        ASSERT_EQ(rig.st().wetR, 0) << n;
    }
}

// With the synthetic coefficients, and with the tank fed back strongly, a loud burst dies away:
// the output settles and the unit's silence hold engages.
TEST(Algorithm10, TheTailDiesAndTheUnitHolds)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, std::int32_t>> entries;
    };
    const Case cases[] = {
        {"synthetic coefficients", {{127, kOne}, {122, 0x400000}, {124, 0x400000}}},
        {"strong tank feedback", {{127, kOne}, {122, 0x400000}, {124, 0x400000}, {110, kOne}, {1, 0x600000}}},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.synthetic();
        for (const auto& e : c.entries)
            rig.block[static_cast<std::size_t>(e.first)] = e.second;
        loadEffectParameters(*rig.unit, rig.block);
        rig.set({{127, kOne}});
        std::uint32_t seed = 3;
        for (int n = 0; n < 3000; ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            const auto a = static_cast<std::int16_t>(seed >> 16);
            rig.run({a, static_cast<std::int16_t>(-a), a, a, a, static_cast<std::int16_t>(-a)});
        }
        bool held = false;
        for (int n = 0; n < 400000 && !held; ++n)
        {
            rig.run();
            held = rig.unit->idleCount >= rig.unit->idleThreshold;
        }
        EXPECT_TRUE(held) << c.what;
        const auto base = rig.st().base;
        const auto out = rig.run();
        EXPECT_EQ(rig.st().base, base); // held: nothing runs
        EXPECT_LE(std::abs(out.first), 64) << c.what;
        EXPECT_LE(std::abs(out.second), 64) << c.what;
    }
}

// Coefficients at either 24-bit limit with full-scale noise: every register stays a 24-bit value
// and the tables stay as they were (their indices are bounded whatever the state).
TEST(Algorithm10, ExtremeCoefficientsStayInRange)
{
    for (std::int32_t value : {kOne, fx::kMin24})
    {
        Rig rig;
        const CoefficientList l = coefficientList(10);
        for (int i = 0; i < l.count; ++i)
            rig.block[l.entries[i]] = value;
        loadEffectParameters(*rig.unit, rig.block);
        const std::vector<std::int16_t> tables(rig.st().memory.begin() + kGainTable,
                                               rig.st().memory.begin() + kShaperTable + kTableWords);
        std::uint32_t seed = 11;
        for (int n = 0; n < 20000; ++n)
        {
            std::int16_t in[8];
            for (auto& b : in)
            {
                seed = seed * 1664525u + 1013904223u;
                b = (seed >> 31) != 0 ? std::int16_t{32767} : std::int16_t{-32768};
            }
            rig.run(in);
            for (int r = 0; r < kRegCount; ++r)
                ASSERT_EQ(fx::reg24(rig.reg(r)), rig.reg(r)) << value << " register " << r << " sample " << n;
        }
        EXPECT_TRUE(std::equal(tables.begin(), tables.end(), rig.st().memory.begin() + kGainTable)) << value;
    }
}

} // namespace
} // namespace vek
