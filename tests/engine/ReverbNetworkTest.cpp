// The reverb network and the algorithms built on it (1, 5, 6, 8, 9): where an impulse first
// comes out, what stays silent, the distortion's limits, the chorus taps and the phaser's
// feedback through memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/EffectAlgorithms.h"
#include "engine/ReverbNetwork.h"

namespace vek {
namespace {

using namespace fx;

constexpr int kNetworkAlgorithms[] = {1, 5, 6, 8, 9};

struct Rig
{
    std::unique_ptr<EffectsUnit> unit = std::make_unique<EffectsUnit>();
    EffectBlock block{};

    Rig(int algorithm, std::int32_t fill)
    {
        block.fill(fill);
        setEffectAlgorithm(*unit, algorithm);
        unit->idleThreshold = 0; // tails are measured through silence
        loadEffectParameters(*unit, block);
    }
    void set(int entry, std::int32_t v)
    {
        block[static_cast<std::size_t>(entry)] = v;
        loadEffectParameters(*unit, block);
    }
    EffectAlgorithmState& st() { return *unit->selected(); }
    std::array<std::int16_t, 2> run(const std::int16_t in[8])
    {
        std::array<std::int16_t, 2> out{};
        runEffect(*unit, in, out.data());
        return out;
    }
    std::array<std::int16_t, 2> runSilent()
    {
        const std::int16_t in[8] = {};
        return run(in);
    }
};

// Network coefficients of algorithms 1 and 8 in block order: C0..C14.
constexpr int kNetworkEntries[15] = {110, 5, 6, 7, 108, 1, 2, 3, 4, 8, 11, 14, 106, 109, 41};

// Algorithm 1 with only the input gain C8 and the tank gains C10, C11 set (all 0.5). An impulse
// on bus 1 gives in' = 0x20000 in its sample, written at 988 and, times C10, at 1157; both come
// back to write(1434) with a further C10 or C11 (168 and 276 samples later, and 444 through
// both), each time as 0x8000. Write(1434) reaches the left wet through t(1438) 4 samples later
// and the right through t(1676) 242 samples later, both weighted with w0 = 0.625: the output
// level just below 1 then gives 79, one sample after the wet register is set.
TEST(ReverbNetwork, ImpulseComesOutAtTheTankTapsOnBothSides)
{
    for (int busSide : {2, 3})
    {
        Rig rig(1, 0);
        rig.set(124, 0x400000); // bus-1 send 0.5: x = 0x40000 for an input of 0x1000
        rig.set(127, 0x7FFFFF); // output level
        for (int c : {8, 10, 11})
            rig.set(kNetworkEntries[c], 0x400000);
        std::vector<std::array<std::int16_t, 2>> out;
        std::int16_t in[8] = {};
        in[busSide] = 0x1000;
        out.push_back(rig.run(in));
        for (int n = 1; n < 800; ++n)
            out.push_back(rig.runSilent());

        struct Peak
        {
            int sample, side;
            std::int16_t value;
        };
        const Peak peaks[] = {{5, 0, 79},   {173, 0, 79}, {281, 0, 79}, {449, 0, 79},
                              {243, 1, 79}, {411, 1, 79}, {519, 1, 79}, {687, 1, 79}};
        for (int n = 0; n < 800; ++n)
            for (int side = 0; side < 2; ++side)
            {
                std::int16_t want = 0;
                for (const Peak& p : peaks)
                    if (p.sample == n && p.side == side)
                        want = p.value;
                ASSERT_EQ(out[static_cast<std::size_t>(n)][static_cast<std::size_t>(side)], want)
                    << "sample " << n << " side " << side << " input on bus value " << busSide;
            }
    }
}

// With both effect sends and bus 1's dry level at 0 no signal enters the network, whatever
// its coefficients: the output is exactly the dry path of bus 0 and bus 2.
TEST(ReverbNetwork, WetPathIsOffWithoutSends)
{
    for (int alg : kNetworkAlgorithms)
    {
        Rig rig(alg, 0x200000);
        rig.set(124, 0);
        rig.set(122, 0);
        rig.set(125, 0);
        rig.set(127, 0x7FFFFF);
        if (alg == 8)
        {
            // The phaser writes its output at 7169, beyond the network's fixed taps: tap g and
            // the swept tap would read it back into the wet signal.
            rig.set(41, 0);
            rig.set(109, 0);
        }
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> v(-0x8000, 0x7FFF);
        for (int n = 0; n < 3000; ++n)
        {
            std::int16_t in[8];
            for (auto& x : in)
                x = static_cast<std::int16_t>(v(rng));
            const auto out = rig.run(in);
            for (int side = 0; side < 2; ++side)
            {
                const std::int32_t bus2 = S(mac(0, 0x200000, fromWord(in[4 + side])));
                const std::int32_t sum = L(std::int64_t{bus2} + L(fromWord(in[side])));
                ASSERT_EQ(out[static_cast<std::size_t>(side)], static_cast<std::int16_t>(S(mac(0, 0x7FFFFF, sum)) >> 8))
                    << "algorithm " << alg << " sample " << n << " side " << side;
            }
        }
    }
}

bool registersIn24Bits(const EffectAlgorithmState& st)
{
    const auto ok = [](std::int32_t v) { return v >= kMin24 && v <= kMax24; };
    return ok(st.wetL) && ok(st.wetR) && std::all_of(st.reg.begin(), st.reg.end(), ok);
}

// Silence from cleared memory stays exact silence; a burst with the synthetic coefficients
// (0.25 everywhere) decays to the rounding's small limit cycle within a few seconds, across the
// wrap of the 64 K-word pointer, and every register stays a 24-bit value on the way. The chorus
// centres, depth and the network's modulation depth get musical values: at 0.25 the taps sweep
// thousands of words, into the chorus's constant words and, below position 0, into the
// memory's oldest content.
TEST(ReverbNetwork, SilenceStaysSilentAndBurstsDecay)
{
    for (int alg : kNetworkAlgorithms)
    {
        Rig rig(alg, 0x200000);
        rig.set(127, 0x7FFFFF);
        for (int centre : {104, 103, 100, 99})
            rig.set(centre, 0x8000); // 128 words
        rig.set(141, 0x4000);        // +-64 words
        rig.set(109, 0x10000);       // the network tap of 1 and 8: +-256 words
        for (int n = 0; n < 2000; ++n)
            ASSERT_EQ(rig.runSilent(), (std::array<std::int16_t, 2>{0, 0})) << "algorithm " << alg << " sample " << n;

        std::mt19937 rng(3);
        std::uniform_int_distribution<int> v(-0x8000, 0x7FFF);
        int peak = 0;
        for (int n = 0; n < 4000; ++n)
        {
            std::int16_t in[8];
            for (auto& x : in)
                x = static_cast<std::int16_t>(v(rng));
            in[0] = in[1] = 0; // the dry bus would hide the wet signal
            const auto out = rig.run(in);
            peak = std::max({peak, std::abs(int{out[0]}), std::abs(int{out[1]})});
        }
        int tail = 0;
        for (int n = 0; n < 70000; ++n)
        {
            const auto out = rig.runSilent();
            if (n >= 66000)
                tail = std::max({tail, std::abs(int{out[0]}), std::abs(int{out[1]})});
            ASSERT_TRUE(registersIn24Bits(rig.st())) << "algorithm " << alg << " sample " << n;
        }
        EXPECT_GT(peak, 100) << "algorithm " << alg;
        EXPECT_LE(tail, 8) << "algorithm " << alg;
    }
}

// Full-scale square waves on every bus with every coefficient at full scale (the feedback paths
// then grow until they saturate): no value leaves the 24-bit range.
TEST(ReverbNetwork, FullScaleDriveSaturatesWithinTwentyFourBits)
{
    for (int alg : kNetworkAlgorithms)
        for (std::int32_t fill : {0x7FFFFF, -0x800000})
        {
            Rig rig(alg, fill);
            for (int n = 0; n < 20000; ++n)
            {
                const std::int16_t v = (n / 37) % 2 ? std::int16_t{0x7FFF} : std::int16_t{-0x8000};
                const std::int16_t in[8] = {v, v, v, v, v, v, v, v};
                rig.run(in);
                ASSERT_TRUE(registersIn24Bits(rig.st())) << "algorithm " << alg << " fill " << fill << " sample " << n;
            }
        }
}

// Algorithms 5, 6 and 9 run the network 1024 words up: every delay keeps its length, so an
// impulse on the chorus's dry line reaches the left wet through the tank 4 samples later and the
// right 242 samples later, as in algorithm 1, and nothing comes out before.
TEST(ReverbNetwork, OffsetNetworkKeepsItsDelays)
{
    struct Case
    {
        int alg, dryEntry, bus;
    };
    const Case cases[] = {{5, 119, 2}, {6, 136, 2}, {9, 119, 3}};
    for (const Case& c : cases)
    {
        Rig rig(c.alg, 0);
        rig.set(c.dryEntry, 0x7FFFFF);
        rig.set(124, 0x7FFFFF);
        rig.set(127, 0x7FFFFF);
        rig.set(110, 0x200000); // C0..C3 and C5, C6 at 0.25, as the synthetic data sets them
        for (int e : {5, 6, 7, 1, 2})
            rig.set(e, 0x200000);
        for (int centre : {104, 103, 100, 99})
            rig.set(centre, 0x1000);
        rig.runSilent(); // sets the chorus's mask and step words
        std::int16_t in[8] = {};
        in[c.bus] = 0x4000;
        int firstLeft = -1, firstRight = -1;
        for (int n = 0; n < 400; ++n)
        {
            const auto out = rig.run(n == 0 ? in : std::array<std::int16_t, 8>{}.data());
            if (firstLeft < 0 && out[0] != 0)
                firstLeft = n;
            if (firstRight < 0 && out[1] != 0)
                firstRight = n;
        }
        EXPECT_EQ(firstLeft, 5) << "algorithm " << c.alg;
        EXPECT_EQ(firstRight, 243) << "algorithm " << c.alg;
    }
}

// Algorithm 9's distortion 2r - r^3/2 of r = 16 x in2 (limited): full scale from in2 = 0x2000.
TEST(ReverbNetwork, DistortionCurveAndItsLimits)
{
    struct Case
    {
        std::int16_t bus;
        std::int32_t dist;
    };
    const Case cases[] = {
        {0, 0},
        {0x100, 0x1FE000}, // r = 0x100000, r^3 = 0x4000
        {-0x100, -0x1FE000},
        {0x2000, 0x7FFFFF},
        {0x7FFF, 0x7FFFFF},
        {-0x8000, -0x800000},
    };
    for (const Case& c : cases)
    {
        Rig rig(9, 0);
        std::int16_t in[8] = {};
        in[2] = c.bus;
        rig.run(in);
        EXPECT_EQ(rig.st().reg[net::kDist], c.dist) << "bus value " << c.bus;
    }
}

// The chorus of algorithms 5, 6 and 9 with no depth sits at its centre: P104 = 0x1000 is 16
// words (just under: 0x7FFFFF x P104 = 0xFFF, fraction 0xFF), so an impulse written at
// position 1 comes out of tap 0 mostly 16 samples later. In the first sample after selection
// the mask and step words are still 0 and both words come from position 1.
TEST(ReverbNetwork, ChorusTapSitsAtItsCentreWithoutDepth)
{
    for (int alg : {5, 6, 9})
    {
        Rig rig(alg, 0);
        rig.set(104, 0x1000);
        std::int16_t in[8] = {};
        const int lineBus = alg == 9 ? 3 : 2; // algorithm 9's chorus line is d = in3 + tone
        in[lineBus] = 0x1000;
        rig.run(in); // first sample: the tap reads this sample's word at position 1
        EXPECT_EQ(rig.st().reg[net::kTap0], S(mac(0, 0x7FFFFF, 0xFFF00))) << "algorithm " << alg;
        std::vector<std::int32_t> tap;
        for (int n = 1; n < 40; ++n)
        {
            rig.run(n == 1 ? in : std::array<std::int16_t, 8>{}.data());
            tap.push_back(rig.st().reg[net::kTap0]);
        }
        // Written at samples 0 and 1 (word 0xFFF each): w1 (weight 0x7FFF) reads it 15 samples
        // later, w2 (weight 0x7F8000) 16 samples later.
        for (int n = 1; n < 40; ++n)
        {
            const std::int32_t want = n == 15 ? 0xFFE : n == 16 ? S(mac(0, 0x7FFFFF, 0xFFF00)) : n == 17 ? 0xFEF01 : 0;
            EXPECT_EQ(tap[static_cast<std::size_t>(n - 1)], want) << "algorithm " << alg << " sample " << n;
        }
    }
}

// Algorithm 8 with k1 = k2 = 0 (P140 = P141 = 0): each allpass section passes its previous
// input, so the chain delays cx = (in2 + in3) << 7 by twelve samples. ph is half the previous
// y12 plus P136 x (in2 + in3) << 6, and the output stage plays ph one sample later on both
// sides: an impulse of 0x100 on both bus-1 sides comes out directly at sample 1 and through
// the chain at sample 14.
TEST(ReverbNetwork, PhaserSignalPathDelaysThroughTheChain)
{
    Rig rig(8, 0);
    rig.set(125, 0x7FFFFF);
    rig.set(127, 0x7FFFFF);
    rig.set(136, 0x400000);
    std::int16_t in[8] = {};
    in[2] = in[3] = 0x100;
    for (int n = 0; n < 60; ++n)
    {
        const auto out = rig.run(n == 0 ? in : std::array<std::int16_t, 8>{}.data());
        // ph = 0x4000 (P136 x 0x8000), then 0x8000 (half of y12 = 0x10000); through two levels
        // just below 1: 0x3FFE >> 8 and 0x7FFE >> 8.
        const std::int16_t want = n == 1 ? 63 : n == 14 ? 127 : 0;
        EXPECT_EQ(out[0], want) << "sample " << n;
        EXPECT_EQ(out[1], want) << "sample " << n;
    }
}

// The chorus mix's dry line: algorithm 5 takes bus 1 at P119, algorithm 6 at half P136, and
// algorithm 9 takes d = in3 + tone at P119; the output stage plays it one sample later. The
// taps sit 16 words back and the first sample (both tap words at position 1) is passed in
// silence, so no tap adds to the impulse's own sample.
TEST(ReverbNetwork, ChorusMixPassesTheDryLine)
{
    struct Case
    {
        int alg, entry, bus;
        std::int32_t u2;
    };
    const Case cases[] = {
        {5, 119, 2, 0xFFFFF}, // S{0x7FFFFF x 0x100000}
        {6, 136, 2, 0x7FFFF}, // S{0x3FFFFF x 0x100000}
        {9, 119, 3, 0xFFFFF},
    };
    for (const Case& c : cases)
    {
        Rig rig(c.alg, 0);
        rig.set(c.entry, 0x7FFFFF);
        rig.set(125, 0x7FFFFF);
        rig.set(127, 0x7FFFFF);
        for (int centre : {104, 103, 100, 99})
            rig.set(centre, 0x1000);
        rig.runSilent();
        std::int16_t in[8] = {};
        in[c.bus] = 0x1000;
        EXPECT_EQ(rig.run(in)[0], 0) << "algorithm " << c.alg;
        EXPECT_EQ(rig.st().reg[net::kU2], c.u2) << "algorithm " << c.alg;
        EXPECT_EQ(rig.st().reg[net::kU3], c.alg == 9 ? c.u2 : 0) << "algorithm " << c.alg;
        const auto out = rig.runSilent();
        EXPECT_EQ(out[0], static_cast<std::int16_t>(S(mac(0, 0x7FFFFF, S(mac(0, 0x7FFFFF, c.u2)))) >> 8))
            << "algorithm " << c.alg;
    }
}

// Algorithm 8's phaser feedback: the word read at 7192 is the chain output written at 7169
// twenty-three samples earlier.
TEST(ReverbNetwork, PhaserFeedbackReadsTheChainOutputTwentyThreeSamplesLater)
{
    Rig rig(8, 0x200000);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> v(-0x8000, 0x7FFF);
    std::vector<std::int16_t> written;
    int nonZero = 0;
    for (int n = 0; n < 400; ++n)
    {
        if (n >= 23)
        {
            const std::int16_t e = rig.st().memory[rig.st().wordIndex(7192)];
            ASSERT_EQ(e, written[static_cast<std::size_t>(n - 23)]) << "sample " << n;
            nonZero += e != 0;
        }
        std::int16_t in[8] = {};
        in[2] = static_cast<std::int16_t>(v(rng));
        in[3] = static_cast<std::int16_t>(v(rng));
        rig.run(in);
        written.push_back(toWord(rig.st().reg[net::kChain + 12]));
    }
    EXPECT_GT(nonZero, 300);
}

// Selecting an algorithm resets its oscillators to their starting points (the rest to 0),
// after any amount of running.
TEST(ReverbNetwork, SelectionResetsTheOscillators)
{
    struct Case
    {
        int alg, reg;
        std::int32_t value;
    };
    const Case cases[] = {
        {1, net::kS, 0x7FFFFD},    {5, net::kS, 0x7FFFFD},  {5, net::kS1, 0x7FFFFD}, {5, net::kS2, 0x7FFFFD},
        {6, net::kS2, 0x7FFFFD},   {9, net::kS1, 0x7FFFFD}, {9, net::kS2, 0},        {8, net::kS, -0x800000},
        {8, net::kPhS, -0x800000}, {8, net::kPhC, 0},       {1, net::kC, 0},
    };
    for (const Case& c : cases)
    {
        Rig rig(c.alg, 0x200000);
        const std::int16_t in[8] = {100, 200, 300, 400, 500, 600, 0, 0};
        for (int n = 0; n < 100; ++n)
            rig.run(in);
        setEffectAlgorithm(*rig.unit, c.alg);
        EXPECT_EQ(rig.st().reg[static_cast<std::size_t>(c.reg)], c.value)
            << "algorithm " << c.alg << " register " << c.reg;
        EXPECT_EQ(rig.st().wetL, 0);
    }
}

} // namespace
} // namespace vek
