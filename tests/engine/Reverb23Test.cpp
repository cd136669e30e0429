// Reverb algorithms 2 and 3: impulse timing through their delay lines, the left/right
// structure, the chorus and register taps, stability and the 24-bit limits, decay into the
// silence hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

#include "engine/EffectsUnit.h"
#include "testrom/EffectTables.h"

namespace vek {
namespace {

struct Rig
{
    std::unique_ptr<EffectsUnit> unit = std::make_unique<EffectsUnit>();
    EffectBlock block{};
    int algorithm;

    explicit Rig(int n) : algorithm(n)
    {
        setEffectAlgorithm(*unit, n);
        block[127] = 0x7FFFFF; // full output level, every other entry 0 until set
        load();
    }
    void load() { loadEffectParameters(*unit, block); }
    EffectAlgorithmState& st() { return *unit->selected(); }
    std::array<std::int16_t, 2> run(std::int16_t in0 = 0, std::int16_t in1 = 0, std::int16_t in2 = 0,
                                    std::int16_t in3 = 0, std::int16_t in4 = 0, std::int16_t in5 = 0)
    {
        const std::int16_t in[8] = {in0, in1, in2, in3, in4, in5, 0, 0};
        std::int16_t out[2] = {};
        runEffect(*unit, in, out);
        return {out[0], out[1]};
    }
};

// The sample and value of every non-zero output within a window, per channel.
using Response = std::map<int, int>;

struct Impulse
{
    int bus; // 2..5 (in2..in5)
    std::int16_t value;
};

std::array<Response, 2> impulseResponse(Rig& rig, Impulse imp, int samples)
{
    std::array<Response, 2> r;
    for (int n = 0; n < samples; ++n)
    {
        std::int16_t in[6] = {};
        if (n == 0)
            in[imp.bus] = imp.value;
        const auto out = rig.run(in[0], in[1], in[2], in[3], in[4], in[5]);
        for (int ch = 0; ch < 2; ++ch)
            if (out[static_cast<std::size_t>(ch)] != 0)
                r[static_cast<std::size_t>(ch)][n] = out[static_cast<std::size_t>(ch)];
    }
    return r;
}

// Algorithm 3 with only the input filter, the tank entry and its first wet taps open: a send of
// 0.5 on bus 1 and bus 2, P4 = 0.5, P11 = 0.5. An impulse of 0x4000 makes the mono send 0x100000
// and the filter value 0x80000; h = 0x580000 x 0x80000 = 0x58000 reaches write(549) halved
// (word 0x2C0), read by t(550) one sample later (left, 0x440000) and t(555) six samples later
// (right). write(207) stores the filter value (word 0x800); t(405) meets it 198 samples on:
// h = 0x438000 x 0x80000 = 0x43800, written as word 0x21C; and write(207) then stores
// -0x580000 x 0x80000 (word -0x580), the next echo another 198 samples on.
TEST(Reverb3, ImpulseEchoesAtTheTankTapsFromAnyMonoInput)
{
    const std::map<int, int> left = {{2, 373}, {200, 286}, {398, -198}};
    const std::map<int, int> right = {{7, 373}, {205, 286}, {403, -198}};
    for (const Impulse imp : {Impulse{2, 0x4000}, Impulse{3, 0x4000}, Impulse{4, 0x4000}, Impulse{5, 0x4000}})
    {
        Rig rig(3);
        rig.block[124] = rig.block[122] = 0x400000;
        rig.block[4] = 0x400000;
        rig.block[11] = 0x400000;
        rig.load();
        const auto r = impulseResponse(rig, imp, 410);
        EXPECT_EQ(r[0], left) << "bus input " << imp.bus;
        EXPECT_EQ(r[1], right) << "bus input " << imp.bus;
    }
}

// Algorithm 2 keeps two lines and crosses them: the left send reaches the right output first
// (the left delay stage's write(7638), read by wetR's t(7639)), the right send the left output
// (write(2463), read by wetL's t(2564) 101 samples on). Send 0.5, P4 = 0.5, P11 = 0.5 and
// P24 = 0.5: the stage stores a/8 of its input a = 0x100000.
TEST(Reverb2, EachSendReachesTheOppositeOutputFirst)
{
    struct Case
    {
        Impulse imp;
        Response left, right;
    };
    const Case cases[] = {
        {{2, 0x4000}, {}, {{3, 255}}},
        {{4, 0x4000}, {}, {{3, 255}}},
        {{3, 0x4000}, {{103, 479}}, {}},
        {{5, 0x4000}, {{103, 479}}, {}},
    };
    for (const Case& c : cases)
    {
        Rig rig(2);
        rig.block[124] = rig.block[122] = 0x400000;
        rig.block[4] = 0x400000;
        rig.block[11] = 0x400000;
        rig.block[24] = 0x400000;
        rig.load();
        const auto r = impulseResponse(rig, c.imp, 400);
        EXPECT_EQ(r[0], c.left) << "bus input " << c.imp.bus;
        EXPECT_EQ(r[1], c.right) << "bus input " << c.imp.bus;
    }
}

// With both sends at 0 nothing reaches the network: the output is the output stage's dry path
// (buses 0..2 at their levels), the wet pair stays 0 and the memory stays clear.
TEST(Reverb23, SendsOffLeaveOnlyTheDryPath)
{
    for (int n : {2, 3})
    {
        Rig rig(n);
        rig.block[125] = rig.block[123] = 0x400000;
        for (int e : {110, 5, 6, 7, 108, 1, 2, 3, 4, 8, 11, 16, 17, 24, 27, 106, 109})
            rig.block[static_cast<std::size_t>(e)] = 0x300000;
        rig.load();
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> d(-32768, 32767);
        for (int i = 0; i < 3000; ++i)
        {
            const auto w = [&] { return static_cast<std::int16_t>(d(rng)); };
            const std::int16_t in[6] = {w(), w(), w(), w(), w(), w()};
            const auto out = rig.run(in[0], in[1], in[2], in[3], in[4], in[5]);
            const std::int16_t all[8] = {in[0], in[1], in[2], in[3], in[4], in[5], 0, 0};
            std::int16_t want[2];
            outputStage(rig.st(), all, fx::fromWord(in[2]), fx::fromWord(in[3]), want);
            ASSERT_EQ(out[0], want[0]) << "algorithm " << n << " sample " << i;
            ASSERT_EQ(out[1], want[1]) << "algorithm " << n << " sample " << i;
            ASSERT_EQ(rig.st().wetL, 0);
            ASSERT_EQ(rig.st().wetR, 0);
        }
        for (std::int16_t w : rig.st().memory)
            ASSERT_EQ(w, 0) << "algorithm " << n;
    }
}

// The coefficients the synthetic program bytes give (program byte 1 runs algorithm 2, 3 runs
// algorithm 3): a loud noise burst stays bounded, every register stays a 24-bit value, and once
// the buses fall silent the tail dies and the silence hold engages.
TEST(Reverb23, SyntheticCoefficientsAreStableAndDecayIntoTheHold)
{
    for (const auto& [n, programByte] : {std::pair{2, 1}, std::pair{3, 3}})
    {
        Rig rig(n);
        for (int e : testrom::effectDefinitionEntries(programByte))
            rig.block[static_cast<std::size_t>(e)] = testrom::effectDefinitionValue(programByte, e);
        rig.block[124] = rig.block[122] = 0x7FFFFF;
        rig.block[125] = rig.block[123] = 0x400000;
        rig.load();
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> d(-32768, 32767);
        const auto in24 = [](std::int32_t v) { return v >= -0x800000 && v <= 0x7FFFFF; };
        for (int i = 0; i < 20000; ++i)
        {
            const auto w = [&] { return static_cast<std::int16_t>(d(rng)); };
            rig.run(0, 0, w(), w(), w(), w());
            ASSERT_TRUE(in24(rig.st().wetL) && in24(rig.st().wetR));
            for (std::int32_t r : rig.st().reg)
                ASSERT_TRUE(in24(r)) << "algorithm " << n << " sample " << i;
        }
        int silent = 0;
        for (; silent < 400000 && rig.unit->idleCount < rig.unit->idleThreshold; ++silent)
            rig.run();
        EXPECT_GE(rig.unit->idleCount, rig.unit->idleThreshold) << "algorithm " << n << " never held";
        const std::uint32_t base = rig.st().base;
        const auto held = rig.run();
        EXPECT_EQ(rig.st().base, base) << "the hold runs nothing";
        EXPECT_EQ(held[0], rig.unit->heldLeft);
    }
}

// From cleared memory, silent buses give exact silence, and the hold takes over from the
// 29763rd sample.
TEST(Reverb23, SilenceInGivesSilenceOutAndTheHold)
{
    for (const auto& [n, programByte] : {std::pair{2, 1}, std::pair{3, 3}})
    {
        Rig rig(n);
        for (int e : testrom::effectDefinitionEntries(programByte))
            rig.block[static_cast<std::size_t>(e)] = testrom::effectDefinitionValue(programByte, e);
        rig.block[124] = rig.block[122] = 0x7FFFFF;
        rig.load();
        for (int i = 1; i <= kIdleThreshold; ++i)
        {
            const std::uint32_t base = rig.st().base;
            ASSERT_EQ(rig.run(), (std::array<std::int16_t, 2>{0, 0})) << "algorithm " << n << " sample " << i;
            ASSERT_NE(rig.st().base, base) << "algorithm " << n << " sample " << i << " runs";
        }
        const std::uint32_t base = rig.st().base;
        EXPECT_EQ(rig.run(), (std::array<std::int16_t, 2>{0, 0}));
        EXPECT_EQ(rig.st().base, base) << "algorithm " << n << " holds from sample " << kIdleThreshold + 1;
    }
}

// Sends turned off while the buses stay busy: the tank decays to the residue that truncating
// steps leave (flooring keeps small negative values alive), well inside the silence hold's
// window of 16 output steps.
TEST(Reverb23, SendsOffDecayTheTankToATruncationResidue)
{
    for (const auto& [n, programByte] : {std::pair{2, 1}, std::pair{3, 3}})
    {
        Rig rig(n);
        for (int e : testrom::effectDefinitionEntries(programByte))
            rig.block[static_cast<std::size_t>(e)] = testrom::effectDefinitionValue(programByte, e);
        rig.block[124] = rig.block[122] = 0x7FFFFF;
        rig.load();
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> d(-32768, 32767);
        const auto noise = [&] {
            const auto w = [&] { return static_cast<std::int16_t>(d(rng)); };
            rig.run(0, 0, w(), w(), w(), w());
        };
        int peak = 0;
        for (int i = 0; i < 5000; ++i)
        {
            noise();
            peak = std::max({peak, std::abs(rig.st().wetL), std::abs(rig.st().wetR)});
        }
        EXPECT_GT(peak, 0x10000) << "algorithm " << n << ": the burst reaches the wet pair";
        rig.block[124] = rig.block[122] = 0;
        rig.load();
        for (int i = 0; i < 100000; ++i)
            noise();
        for (int i = 0; i < 10000; ++i)
        {
            noise();
            ASSERT_LT(std::abs(rig.st().wetL), 8 * 256) << "algorithm " << n;
            ASSERT_LT(std::abs(rig.st().wetR), 8 * 256) << "algorithm " << n;
        }
    }
}

// Full-scale coefficients of both signs on a full-scale square: every step saturates instead of
// wrapping, so the registers stay 24-bit and the output stays at the rails, not flipping sign.
TEST(Reverb23, SaturatesAtTheTwentyFourBitLimits)
{
    for (int n : {2, 3})
        for (std::int32_t k : {0x7FFFFF, -0x800000})
        {
            Rig rig(n);
            for (std::size_t e = 0; e < rig.block.size(); ++e)
                rig.block[e] = k;
            rig.block[127] = 0x7FFFFF;
            rig.block[41] = 0x1000;
            rig.load();
            const auto in24 = [](std::int32_t v) { return v >= -0x800000 && v <= 0x7FFFFF; };
            for (int i = 0; i < 70000; ++i) // past the 64 K-word wrap of the base
            {
                const std::int16_t v = (i / 37) % 2 ? std::int16_t{32767} : std::int16_t{-32768};
                rig.run(v, v, v, v, v, v);
                ASSERT_TRUE(in24(rig.st().wetL) && in24(rig.st().wetR)) << n;
                for (std::int32_t r : rig.st().reg)
                    ASSERT_TRUE(in24(r)) << "algorithm " << n << " k " << k << " sample " << i;
            }
        }
}

// Algorithm 2's second left chain is fed by the register tap t(1 + P41 / 256). The steps run in
// order, so P41 = 0 reads the word that write(1) stored earlier in the same sample, and
// P41 = 256 the one it stored in the sample before. chorus1 = 0x100000 with all else 0 makes
// write(1) store 0x40000; P6 = 0.5 halves it into write(6793) (word 0x200).
TEST(Reverb2, RegisterTapPositionFeedsTheSecondLeftChain)
{
    struct Case
    {
        std::int32_t p41;
        int sample1, sample2; // the word write(6793) stores in each sample
    };
    for (const Case c : {Case{0, 0x200, 0}, Case{256, 0, 0x200}})
    {
        Rig rig(2);
        rig.block[6] = 0x400000;
        rig.block[41] = c.p41;
        rig.load();
        rig.st().reg[kRev2Chorus1] = 0x100000;
        std::uint32_t at = rig.st().wordIndex(6793);
        rig.run();
        EXPECT_EQ(rig.st().memory[at], c.sample1) << "P41 " << c.p41;
        at = rig.st().wordIndex(6793);
        rig.run();
        EXPECT_EQ(rig.st().memory[at], c.sample2) << "P41 " << c.p41;
    }
}

// With P106 = 0 the oscillator stands at (0x7FFFFD, 0) and algorithm 3's chorus tap sits at
// 141 displaced by S{P109 x 0x7FFFFD} = 0x1FFF: words 172 and 173, weighted 0x7FFF and 0x7F8000.
TEST(Reverb3, StillOscillatorHoldsTheChorusTapAtItsDisplacement)
{
    Rig rig(3);
    rig.block[109] = 0x2000;
    rig.load();
    for (int i = 0; i < 50; ++i)
    {
        auto& st = rig.st();
        st.memory[st.wordIndex(172)] = 0;
        st.memory[st.wordIndex(173)] = 0x100;
        const std::uint32_t at = st.wordIndex(2826);
        rig.run();
        ASSERT_EQ(st.memory[at], 0xFF) << "sample " << i;
        ASSERT_EQ(st.reg[kRev3OscS], 0x7FFFFD);
        ASSERT_EQ(st.reg[kRev3OscC], 0);
    }
}

// A negative chorus offset wraps through the circle: with the oscillator standing at
// -0x7FFFFD and P109 = 0x80000 the offset is -2048 words with no fraction, so algorithm 2's
// chorus taps 612 and 1153 read positions 65536 - 1436 and 65536 - 895, algorithm 3's tap 141
// position 65536 - 1907.
TEST(Reverb23, NegativeChorusOffsetsWrapThroughTheCircle)
{
    struct Case
    {
        int n;
        int oscS;
        std::uint32_t position;
        int chorusRegister; // -1: algorithm 3's write(2826)
    };
    const Case cases[] = {
        {2, kRev2OscS, 65536 - 1436, kRev2Chorus1},
        {2, kRev2OscS, 65536 - 895, kRev2Chorus2},
        {3, kRev3OscS, 65536 - 1907, -1},
    };
    for (const Case& c : cases)
    {
        Rig rig(c.n);
        rig.block[109] = 0x80000;
        rig.load();
        auto& st = rig.st();
        st.reg[static_cast<std::size_t>(c.oscS)] = -0x7FFFFD;
        st.memory[st.wordIndex(c.position)] = 0x100;
        const std::uint32_t at = st.wordIndex(2826);
        rig.run();
        if (c.chorusRegister >= 0)
            EXPECT_EQ(st.reg[static_cast<std::size_t>(c.chorusRegister)], 0xFFFF) << c.position;
        else
            EXPECT_EQ(st.memory[at], 0xFF) << c.position;
    }
}

// Algorithm 3's right wet mix reads the register tap t(1 + P41 / 256) at 0x300000; P41 in whole
// words moves it. The mix runs after the diffusers, so P41 = 0 reads this sample's write(1):
// P5 = 0.5 halves a word 0x200 at t(3393) into it.
TEST(Reverb3, RegisterTapInTheRightWetMix)
{
    struct Case
    {
        std::int32_t words;
        std::uint32_t poke;
        std::int16_t word;
        std::int32_t p5;
    };
    for (const Case c : {Case{0, 3393, 0x200, 0x400000}, Case{999, 1000, 0x100, 0}, Case{3000, 3001, 0x100, 0}})
    {
        Rig rig(3);
        rig.block[41] = 256 * c.words;
        rig.block[5] = c.p5;
        rig.load();
        auto& st = rig.st();
        st.memory[st.wordIndex(c.poke)] = c.word;
        rig.run();
        EXPECT_EQ(st.wetR, 0x6000) << "P41 words " << c.words;
    }
}

// Selecting either reverb resets its registers, the oscillator to its peak, and clears its
// memory; a parameter load keeps both.
TEST(Reverb23, SelectionResetsRegistersAndLoadsKeepThem)
{
    struct Case
    {
        int n, s, c;
    };
    for (const Case k : {Case{2, kRev2OscS, kRev2OscC}, Case{3, kRev3OscS, kRev3OscC}})
    {
        Rig rig(k.n);
        rig.block[106] = 0x40000;
        rig.block[124] = 0x400000;
        rig.block[4] = 0x400000;
        rig.load();
        for (int i = 0; i < 100; ++i)
            rig.run(0, 0, 12000, -9000);
        const auto s = rig.st().reg[static_cast<std::size_t>(k.s)];
        EXPECT_NE(s, 0x7FFFFD);
        rig.block[3] = 0x100000;
        rig.load();
        EXPECT_EQ(rig.st().reg[static_cast<std::size_t>(k.s)], s);
        setEffectAlgorithm(*rig.unit, k.n);
        EXPECT_EQ(rig.st().reg[static_cast<std::size_t>(k.s)], 0x7FFFFD);
        EXPECT_EQ(rig.st().reg[static_cast<std::size_t>(k.c)], 0);
        int atPeak = 0;
        for (std::int32_t r : rig.st().reg)
        {
            EXPECT_TRUE(r == 0 || r == 0x7FFFFD) << r;
            atPeak += r == 0x7FFFFD;
        }
        EXPECT_EQ(atPeak, 1);
        EXPECT_EQ(rig.st().wetL, 0);
    }
}

} // namespace
} // namespace vek

namespace vek {
namespace {

// Golden digests from tools/reverb23_reference.py, an independent transcription of the step
// lists with unbounded integers: 12000 samples of noise on buses 0..2 through coefficients of
// both signs, a running chorus and a fractional register tap.
TEST(Reverb23, MatchesTheReferenceModel)
{
    struct Case
    {
        int n;
        std::uint64_t digest;
        std::array<std::int16_t, 2> at100, at5000, last;
    };
    const Case cases[] = {
        {2, 0x66b4dec6999f783aull, {-217, -425}, {1815, -10661}, {-10957, 9042}},
        {3, 0x7a11e4e7cb7b3a14ull, {-238, -422}, {1955, -11101}, {-9085, 10141}},
    };
    for (const Case& c : cases)
    {
        Rig rig(c.n);
        std::uint32_t x = 11;
        for (std::size_t e = 0; e < rig.block.size(); ++e)
        {
            x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
            const auto v = static_cast<std::int32_t>(0x80000u + (x >> 8) % 0x600000u);
            rig.block[e] = e % 3 == 0 ? -v : v;
        }
        rig.block[127] = 0x7FFFFF;
        rig.block[106] = 0x3000;
        rig.block[109] = 0x30000;
        rig.block[41] = 256 * 700 + 0x40;
        rig.load();
        std::uint32_t y = 5;
        std::uint64_t h = 0xCBF29CE484222325ull;
        const int samples = 12000;
        for (int i = 0; i < samples; ++i)
        {
            std::int16_t in[6];
            for (auto& v : in)
            {
                y = (y * 1103515245u + 12345u) & 0x7FFFFFFFu;
                v = static_cast<std::int16_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(y >> 12)) >> 2);
            }
            const auto out = rig.run(in[0], in[1], in[2], in[3], in[4], in[5]);
            for (std::int16_t v : out)
            {
                h ^= static_cast<std::uint16_t>(v);
                h *= 0x100000001B3ull;
            }
            if (i == 100)
            {
                EXPECT_EQ(out, c.at100) << "algorithm " << c.n;
            }
            if (i == 5000)
            {
                EXPECT_EQ(out, c.at5000) << "algorithm " << c.n;
            }
            if (i == samples - 1)
            {
                EXPECT_EQ(out, c.last) << "algorithm " << c.n;
            }
        }
        EXPECT_EQ(h, c.digest) << "algorithm " << c.n;
    }
}

} // namespace
} // namespace vek
