// Algorithms 4 and 7: the ensemble's eight modulated taps on two cross-fed lines, and the phaser's
// two allpass chains with their cross-coupled feedback delays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/EffectAlgorithms.h"
#include "engine/Effects.h"
#include "testrom/SyntheticRomSet.h"

namespace vek {
namespace {

using namespace fx;

// Coefficient register of block entry `entry` in algorithm `n`'s list.
int coefIndex(int n, int entry)
{
    const CoefficientList l = coefficientList(n);
    for (int i = 0; i < l.count; ++i)
        if (l.entries[i] == entry)
            return i;
    ADD_FAILURE() << "entry " << entry << " not loaded by algorithm " << n;
    return 0;
}

struct Rig
{
    std::unique_ptr<EffectsUnit> unit = std::make_unique<EffectsUnit>();
    int n;
    EffectBlock block{};

    explicit Rig(int algorithm, std::initializer_list<std::pair<int, std::int32_t>> entries = {}) : n(algorithm)
    {
        block[127] = 0x7FFFFF; // output level
        for (const auto& [e, v] : entries)
            block[static_cast<std::size_t>(e)] = v;
        unit->idleThreshold = 0; // never hold: these tests look at every sample
        setEffectAlgorithm(*unit, n);
        loadEffectParameters(*unit, block);
    }
    EffectAlgorithmState& st() { return *unit->selected(); }
    std::int32_t& coef(int entry) { return st().coef[static_cast<std::size_t>(coefIndex(n, entry))]; }

    // Runs `count` samples with in[2] = left(i), in[3] = right(i); returns the output pairs.
    template <class F>
    std::vector<std::array<std::int16_t, 2>> run(int count, F input)
    {
        std::vector<std::array<std::int16_t, 2>> outs;
        outs.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            std::int16_t in[8]{};
            input(i, in);
            std::int16_t out[2];
            runEffect(*unit, in, out);
            outs.push_back({out[0], out[1]});
        }
        return outs;
    }
};

int firstNonZero(const std::vector<std::array<std::int16_t, 2>>& outs, int channel)
{
    for (std::size_t i = 0; i < outs.size(); ++i)
        if (outs[i][static_cast<std::size_t>(channel)] != 0)
            return static_cast<int>(i);
    return -1;
}

const auto silence = [](int, std::int16_t*) {};
auto impulse(int bus, std::int16_t v)
{
    return [bus, v](int i, std::int16_t* in) {
        if (i == 0)
            in[bus] = v;
    };
}

// Algorithm 4 with static taps: sends from bus 1, dry paths off, depth 0, tap delays in words.
Rig staticEnsemble(const int delays[8], std::int32_t feedback = 0)
{
    Rig r(4, {{124, 0x7FFFFF}, {134, feedback}, {110, 0}});
    const int centres[8] = {104, 103, 102, 101, 100, 99, 98, 97};
    for (int j = 0; j < 8; ++j)
        r.coef(centres[j]) =
            256 * (delays[j] + (j < 4 ? 0 : 4001)) + (j == 0 ? 1 : 0); // tap 0 goes through 0x7FFFFF·P104
    for (int e : {108, 107, 106, 105, 128, 129, 130, 131})
        r.coef(e) = 0x10000;
    return r;
}

TEST(Ensemble, TapDelaysAndTheCrossedFeedback)
{
    const int delays[8] = {10, 20, 30, 40, 15, 25, 35, 45};
    // Left only: tap 0 reaches wetL directly (out one sample later); the right channel hears the
    // left line through A (tap 1) first.
    {
        Rig r = staticEnsemble(delays);
        const auto outs = r.run(64, impulse(2, 0x4000));
        EXPECT_EQ(firstNonZero(outs, 0), 11);
        EXPECT_EQ(firstNonZero(outs, 1), 21);
    }
    // The right line takes back tap 3 of the left line, the left line tap 6 of the right line.
    struct Case
    {
        const char* what;
        int bus;            // 2: left send, 3: right send
        std::uint32_t line; // position the fed line is written at
        int firstWrite;     // first sample whose write there is non-zero
    };
    const Case cases[] = {
        {"left impulse enters the right line through tap 3", 2, 4002, 40},
        {"right impulse enters the left line through tap 6", 3, 1, 35},
    };
    for (const Case& c : cases)
    {
        Rig r = staticEnsemble(delays, 0x400000);
        int first = -1;
        for (int i = 0; i < 64 && first < 0; ++i)
        {
            r.run(1, [&](int, std::int16_t* in) { in[c.bus] = i == 0 ? 0x4000 : 0; });
            if (r.st().tap(c.line + 1) != 0) // the base has stepped past the write
                first = i;
        }
        EXPECT_EQ(first, c.firstWrite) << c.what;
    }
}

TEST(Ensemble, DepthMovesTheTapsByTheOscillatorAmplitude)
{
    // Frozen oscillators (rates 0) at their start values: depth P110 = 8 words moves taps 0..2 and
    // 4..6 by 8 words (a = 0x7FFFFD is 3 x 2^-23 short of 1: the product falls a hair short), taps 3 and 7 by half
    // that. Each offset's shortfall is made good by the low bits its load carries from the step
    // before (m0, m4, m1, ..., m3, m7): the offsets land on whole words, so every tap is heard
    // first at its whole delay, one sample later at the output.
    const int delays[8] = {10, 20, 30, 40, 15, 25, 35, 45};
    Rig r = staticEnsemble(delays, 0x400000);
    for (int e : {108, 107, 106, 105, 128, 129, 130, 131})
        r.coef(e) = 0;
    r.coef(110) = 8 * 256;
    std::vector<std::array<std::int16_t, 2>> outs;
    int first = -1; // first non-zero write into the right line (tap 3 at 40 + 4 words)
    for (int i = 0; i < 80; ++i)
    {
        outs.push_back(r.run(1, [&](int, std::int16_t* in) { in[2] = i == 0 ? 0x4000 : 0; })[0]);
        if (first < 0 && r.st().tap(4003) != 0)
            first = i;
    }
    EXPECT_EQ(firstNonZero(outs, 0), 10 + 8 + 1);
    EXPECT_EQ(firstNonZero(outs, 1), 20 + 8 + 1);
    EXPECT_EQ(first, 40 + 4);
}

TEST(Ensemble, ResponseDoesNotDependOnWhereTheBaseStands)
{
    // Frozen oscillators and a fractional depth: an impulse after the constants are in place and
    // one just before the base wraps round the memory give the same response.
    const int delays[8] = {10, 20, 30, 40, 15, 25, 35, 45};
    const auto response = [&](int at) {
        Rig r = staticEnsemble(delays, 0x500000);
        for (int e : {108, 107, 106, 105, 128, 129, 130, 131})
            r.coef(e) = 0;
        r.coef(110) = 0x3A5;
        const auto outs = r.run(at + 3000, [at](int i, std::int16_t* in) {
            if (i == at)
                in[2] = 0x4000;
            if (i == at + 7)
                in[3] = -0x3000;
        });
        return std::vector<std::array<std::int16_t, 2>>(outs.begin() + at, outs.end());
    };
    const auto early = response(3);
    EXPECT_NE(firstNonZero(early, 0), -1);
    EXPECT_EQ(early, response(65536 - 20));
}

TEST(Ensemble, OscillatorsStartAtFullAndHalfAmplitude)
{
    Rig r(4);
    const std::int32_t rate = 0x20000;
    for (int e : {108, 107, 106, 105, 128, 129, 130, 131})
        r.coef(e) = rate;
    r.run(1, silence);
    for (int i = 0; i < 8; ++i)
    {
        const std::int32_t a0 = (i == 3 || i == 7) ? 0x3FFFFD : 0x7FFFFD;
        // osc: s moves by r·c = 0, then c from the new s; osc2 from the old s: the same here.
        EXPECT_EQ(r.st().reg[static_cast<std::size_t>(i)], a0) << i;
        EXPECT_EQ(r.st().reg[static_cast<std::size_t>(8 + i)], -S(mac(0, rate, a0))) << i;
    }
}

TEST(Ensemble, SineOscillatorsKeepTheirAmplitudeAndPeriodWhileTheSweepsGrow)
{
    // osc (new s into c) is a stable sine of period 2 pi 2^23 / r; osc2 (old s) spirals outwards
    // until the limits hold it, so oscillators 3 and 7, starting at half amplitude, end up
    // sitting on the rails while the sines touch them at most at a few peaks.
    Rig r(4);
    const std::int32_t rate = 0x10000; // period 804.25 samples
    for (int e : {108, 107, 106, 105, 128, 129, 130, 131})
        r.coef(e) = rate;
    int atRail[8]{};
    std::int32_t peak[8]{};
    int crossings = 0;
    std::int32_t previous = r.st().reg[0];
    constexpr int kSamples = 80425; // 100 periods
    for (int i = 0; i < kSamples; ++i)
    {
        r.run(1, silence);
        for (int j = 0; j < 8; ++j)
        {
            const std::int32_t v = r.st().reg[static_cast<std::size_t>(j)];
            atRail[j] += v >= 0x7FFFFF || v <= -0x800000;
            peak[j] = std::max(peak[j], std::abs(v));
        }
        const std::int32_t now = r.st().reg[0];
        crossings += (now < 0) != (previous < 0);
        previous = now;
    }
    for (int j = 0; j < 8; ++j)
    {
        if (j == 3 || j == 7)
        {
            EXPECT_GT(atRail[j], 1000) << j;
        }
        else
        {
            EXPECT_LT(atRail[j], 50) << j;
            EXPECT_NEAR(peak[j], 0x7FFFFD, 0x7FFFFD / 1000) << j;
        }
    }
    EXPECT_NEAR(crossings, 200, 1);
}

TEST(Ensemble, DepthZeroKeepsTheTapsStillWhileTheOscillatorsRun)
{
    const int delays[8] = {10, 20, 30, 40, 15, 25, 35, 45};
    const auto noise = [](int i, std::int16_t* in) {
        in[2] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
        in[3] = static_cast<std::int16_t>((i * 104729) % 20000 - 10000);
    };
    const auto runWith = [&](std::int32_t rate, std::int32_t depth) {
        Rig r = staticEnsemble(delays, 0x200000);
        r.coef(110) = depth;
        for (int e : {108, 107, 106, 105, 128, 129, 130, 131})
            r.coef(e) = rate;
        auto outs = r.run(3000, noise);
        EXPECT_NE(r.st().reg[0], 0x7FFFFD); // the oscillator moved
        return outs;
    };
    EXPECT_EQ(runWith(0x8000, 0), runWith(0x30000, 0));
    EXPECT_NE(runWith(0x8000, 0x100000), runWith(0x30000, 0x100000));
}

TEST(Ensemble, ConstantWordsAndTheFirstSampleReadingPositionOne)
{
    // Every tap but tap 0 sits at offset 0; tap 0 at 10.5 words. In the first sample the mask and
    // step words are still 0, so all eight taps read position 1.
    Rig r(4, {{110, 0x123456}});
    r.coef(104) = 256 * 10 + 0x80;
    r.st().memory[r.st().wordIndex(1)] = 0x1000;
    r.run(1, silence);
    // tap = 0xFFFFF (w·0x7FFFFF), h = 0x7FFFF, A = B = 0xFFFFE, S+ of the mix 0xFFFFD.
    EXPECT_EQ(r.st().wetL, 0xFFFFD + 2 * 0x7FFFF);
    EXPECT_EQ(r.st().wetR, 0xFFFFD + 2 * 0x7FFFF);
    // The constants for the next sample: depth word, one word and the mask.
    const auto word = [&](std::uint32_t k) { return r.st().memory[r.st().wordIndex(k)]; };
    EXPECT_EQ(word(8006), 0x1234);
    EXPECT_EQ(word(8004), 1);
    EXPECT_EQ(word(8008), -1);
    EXPECT_EQ(r.st().tap(8006), 0x123400);
}

TEST(Ensemble, LeftLineLoadCarriesTheLowBitsOfThePlainMixSum)
{
    // Every centre 0, depth 0, feedback P134 = 0.5. After one sample the mask and step words are
    // in place; then a word of 0x4000 at position 1 is all that any of the eight taps reads:
    //   tap = S{0x7FFFFF·0x400000} = 0x3FFFFF, h = S{0x3FFFFF·0x3FFFFF} = 0x1FFFFF,
    //   A = B = 0x3FFFFE.
    // The left line's load takes the low bits of 0x516872·A + 0xAE978C·B = 0xFFFFFE·0x3FFFFE,
    // which are 0x800004 (doubled again they would be 0x000008). The feedback product
    // 2·0x400000·0x3FFFFF = 0x1FFFFF800000 then carries into a whole 0x200000: word 0x2000
    // (0x1FFF with the doubled sum). The right line's load takes the low bits left over, 4,
    // and stays at 0x1FFFFF: word 0x1FFF (0x2000 with the doubled sum's 0x800008).
    Rig r(4, {{134, 0x400000}});
    r.run(1, silence);
    r.st().memory[r.st().wordIndex(1)] = 0x4000;
    r.run(1, silence);
    const auto word = [&](std::uint32_t k) { return r.st().memory[r.st().wordIndex(k)]; };
    EXPECT_EQ(word(1 + 1), 0x2000); // the base has moved on by one word since the writes
    EXPECT_EQ(word(4002 + 1), 0x1FFF);
}

TEST(Ensemble, FullScaleInputSaturatesWithoutWrapping)
{
    const int delays[8] = {10, 20, 30, 40, 15, 25, 35, 45};
    Rig r = staticEnsemble(delays, 0x7FFFFF);
    r.block[125] = 0;
    const auto outs = r.run(4000, [](int i, std::int16_t* in) { in[2] = in[3] = (i / 500) % 2 == 0 ? 32767 : -32768; });
    // After each edge the wet signal swings to the new rail; it never flips to the other one.
    for (int i = 600; i < 4000; i += 500)
    {
        const std::int16_t rail = ((i / 500) % 2 == 0) ? 32767 : -32768;
        const int at = i + 300; // the taps have all turned over
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(outs[static_cast<std::size_t>(at)][static_cast<std::size_t>(c)] > 0, rail > 0) << at;
    }
    const auto peak =
        std::max_element(outs.begin(), outs.end(), [](const auto& x, const auto& y) { return x[0] < y[0]; });
    EXPECT_GE((*peak)[0], 32000);
}

// Left chain's y6 starts at -1, which leaves a residue of one step; the tests look past it.
int firstAudible(const std::vector<std::array<std::int16_t, 2>>& outs, int channel, int from = 0)
{
    for (std::size_t i = static_cast<std::size_t>(from); i < outs.size(); ++i)
        if (std::abs(int{outs[i][static_cast<std::size_t>(channel)]}) > 1)
            return static_cast<int>(i);
    return -1;
}

TEST(Phaser, FeedbackDelaysCrossCouplingAndSigns)
{
    // Chains stand still at k = 0 (a twelve-sample delay), wet level P136 = 0.5.
    const auto rig = [](std::int32_t chainFeedback, std::int32_t cross, std::int32_t wet) {
        return Rig(7, {{124, 0x7FFFFF}, {134, chainFeedback}, {129, cross}, {136, wet}, {140, 0}, {141, 0}});
    };
    {
        // Left impulse: the direct wet path (out one sample later), then the chain 13 samples
        // later; the right channel hears it after the 255-sample cross delay with g = -P129, and
        // the right wet comes back to the left after 178 more samples, through +P129.
        Rig r = rig(0, 0x400000, 0x400000);
        const auto outs = r.run(600, impulse(2, 0x4000));
        EXPECT_EQ(firstAudible(outs, 0), 1);
        EXPECT_GT(outs[1][0], 0);
        EXPECT_EQ(firstAudible(outs, 0, 2), 14);
        EXPECT_EQ(firstAudible(outs, 1), 256);
        EXPECT_LT(outs[256][1], 0);
        EXPECT_EQ(firstAudible(outs, 0, 15), 256 + 178);
        EXPECT_LT(outs[256 + 178][0], 0);
    }
    {
        // A right impulse reaches the left after 178 samples with +P129 and comes back to the
        // right after 255 more, inverted.
        Rig r = rig(0, 0x400000, 0x400000);
        const auto outs = r.run(600, impulse(3, 0x4000));
        EXPECT_EQ(firstAudible(outs, 1), 1);
        EXPECT_EQ(firstAudible(outs, 0), 179);
        EXPECT_GT(outs[179][0], 0);
        EXPECT_EQ(firstAudible(outs, 1, 15), 179 + 255);
        EXPECT_LT(outs[179 + 255][1], 0);
    }
    {
        // Without the wet level only the chain output is heard: twelve sections, no right side.
        Rig r = rig(0, 0, 0);
        const auto outs = r.run(64, impulse(2, 0x4000));
        EXPECT_EQ(firstAudible(outs, 0), 14);
        EXPECT_EQ(firstAudible(outs, 1), -1);
    }
    {
        // The chain feedback: the output written at 1 comes back at 27 after 26 samples and runs
        // through the chain again.
        Rig r = rig(0x400000, 0, 0);
        const auto outs = r.run(64, impulse(2, 0x4000));
        EXPECT_EQ(firstAudible(outs, 0), 14);
        EXPECT_EQ(firstAudible(outs, 0, 15), 14 + 26 + 12);
    }
}

TEST(Phaser, FirstSampleThroughTheLeftChainByHand)
{
    // cL = 0x100000 (send 0.5 of in2 = 0x2000), k1 = 0.5, k2 = -0.5: each fresh section gives
    // -0.5 of the one before. Section 6 starts at -1: its k1 term leaves 0x3FFF and the low bits
    // 0x800000, which section 7's load (of the old y6, -1) carries: -0x2000 exactly.
    Rig r(7, {{124, 0x400000}, {140, 0x400000}});
    r.run(1, [](int, std::int16_t* in) { in[2] = 0x2000; });
    const std::int32_t want[13] = {0x100000, -0x80000, 0x40000, -0x20000, 0x10000, -0x8000, 0x3FFF,
                                   -0x2000,  0x1000,   -0x800,  0x400,    -0x200,  0x100};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(r.st().reg[static_cast<std::size_t>(4 + i)], want[i]) << i;
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(r.st().reg[static_cast<std::size_t>(17 + i)], 0) << i;
    EXPECT_EQ(r.st().reg[1], -0x400000);
    // y12 went to position 1; the base has moved on by one word since.
    EXPECT_EQ(r.st().tap(2), 0x100);
    EXPECT_EQ(r.st().wetL, 0); // P136 = 0 and the old y12 was 0
}

TEST(Phaser, FirstSampleUsesTheInitialRightFeedbackSign)
{
    Rig r(7, {{129, 0x200000}, {136, 0x400000}});
    // A word waiting at 768 in the first sample meets g = 0x399999, in the second g = -P129.
    r.st().memory[r.st().wordIndex(768)] = 0x1000;
    r.run(1, silence);
    // eR = S{0x399999·0x100000} = 0x73333; wetR = S{0x400000·(eR >> 1)} = 0x1CCCC.
    EXPECT_EQ(r.st().wetR, 0x1CCCC);
    EXPECT_EQ(r.st().reg[0], -0x200000);
}

TEST(Phaser, SweepStandsStillWithoutDepth)
{
    const auto noise = [](int i, std::int16_t* in) {
        in[2] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
        in[3] = static_cast<std::int16_t>((i * 104729) % 20000 - 10000);
    };
    const auto runWith = [&](std::int32_t rate, std::int32_t depth) {
        Rig r(7, {{124, 0x400000},
                  {134, 0x200000},
                  {129, 0x200000},
                  {136, 0x300000},
                  {140, 0x300000},
                  {141, depth},
                  {110, rate}});
        return r.run(3000, noise);
    };
    EXPECT_EQ(runWith(0x1000, 0), runWith(0x40000, 0));
    EXPECT_NE(runWith(0x1000, 0x200000), runWith(0x40000, 0x200000));
}

TEST(Phaser, SweepIsASineAroundTheCentre)
{
    // k1 = P140 + P141·s with s a sine of period 2 pi 2^23 / P110 and amplitude 0x7FFFFE: k2 = -k1
    // swings over P140 -/+ P141.
    Rig r(7, {{140, 0x100000}, {141, 0x400000}, {110, 0x10000}});
    std::int32_t lowest = 0x7FFFFF, highest = -0x800000;
    int crossings = 0;
    int atRail = 0;
    std::int32_t previous = r.st().reg[2];
    for (int i = 0; i < 80425; ++i) // 100 periods
    {
        r.run(1, silence);
        lowest = std::min(lowest, r.st().reg[1]);
        highest = std::max(highest, r.st().reg[1]);
        atRail += r.st().reg[2] >= 0x7FFFFF || r.st().reg[2] <= -0x800000;
        crossings += (r.st().reg[2] < 0) != (previous < 0);
        previous = r.st().reg[2];
    }
    EXPECT_NEAR(crossings, 200, 1);
    // Starting just below full scale the sine touches the limit at a few of its peaks; a sweep
    // that spirals outwards (c from the old s) would sit on the limits for thousands of samples.
    EXPECT_LT(atRail, 50);
    EXPECT_NEAR(lowest, -0x100000 - 0x400000, 0x1000);
    EXPECT_NEAR(highest, -0x100000 + 0x400000, 0x1000);
}

TEST(Phaser, InitialChainStateAndKTwo)
{
    Rig r(7, {{140, 0x123456}});
    EXPECT_EQ(r.st().reg[2], 0x7FFFFE);
    EXPECT_EQ(r.st().reg[4 + 6], -1);
    EXPECT_EQ(r.st().reg[0], 0x399999);
    r.run(1, silence);
    EXPECT_EQ(r.st().reg[1], -0x123456);
    // k1 = -1: k2 is +1 (saturated), not the wrapped -1 that would lock the chains into a tone.
    r.coef(140) = -0x800000;
    r.run(1, silence);
    EXPECT_EQ(r.st().reg[1], 0x7FFFFF);
}

// Both phasers at the chain coefficient's lower end: P140 = -1 and no sweep give k1 = -0x800000,
// whose 24-bit negation is -0x800000 again. With k2 = -1 every section has its pole at -1 and
// its zero at +1, and twelve of them turn an impulse into a tone at half the sample rate that
// grows to full scale and never stops; k2 = +0x7FFFFF lets each section pass the impulse at once
// and leaves a residue below one output step. Only the chain is heard: algorithm 7 through its
// wet level of 0.5 on the left chain, algorithm 8 through its phaser signal ph = 0.5 y12 on the
// dry bus-1 path (the network gets no send).
TEST(EnsemblePhaser, ChainsAtTheLowerCoefficientLimitDieAway)
{
    struct Case
    {
        int algorithm;
        int path;  // the entry that lets bus 1 be heard: 7 its send P124, 8 the dry level P125 of ph
        int heard; // the impulse two samples later (chain input, halved)
    };
    // Algorithm 7: the send 0x7FFFFF of 0x4000 is 0x3FFFFF; algorithm 8: 0x4000 << 7 = 0x200000.
    for (const Case c : {Case{7, 124, 0x1FFF}, Case{8, 125, 0x1000}})
    {
        Rig r(c.algorithm, {{c.path, 0x7FFFFF}, {140, -0x800000}});
        const auto outs = r.run(8000, impulse(2, 0x4000));
        EXPECT_NEAR(outs[2][0], c.heard, 1) << c.algorithm;
        int tail = 0;
        for (std::size_t i = 100; i < outs.size(); ++i)
            tail = std::max({tail, std::abs(int{outs[i][0]}), std::abs(int{outs[i][1]})});
        EXPECT_LE(tail, 1) << c.algorithm;
    }
}

TEST(EnsemblePhaser, SendsOffLeaveOnlyTheDryPath)
{
    // With both sends at 0 nothing enters the lines: the output is the output stage's dry path
    // (within the phaser's one-step residue of its y6 = -1 start).
    struct Case
    {
        int algorithm;
        int tolerance;
    };
    for (const Case c : {Case{4, 0}, Case{7, 1}})
    {
        Rig r(c.algorithm,
              {{125, 0x400000}, {123, 0x300000}, {134, 0x600000}, {129, 0x600000}, {136, 0x7FFFFF}, {110, 0x40000}});
        EffectAlgorithmState dry;
        dry.memory.assign(kDelayWords, 0);
        dry.coef = r.st().coef;
        int worst = 0;
        for (int i = 0; i < 5000; ++i)
        {
            std::int16_t in[8]{};
            for (int b = 0; b < 6; ++b)
                in[b] = static_cast<std::int16_t>(((i + 1) * (b + 3) * 7919) % 60000 - 30000);
            std::int16_t out[2], want[2];
            runEffect(*r.unit, in, out);
            runDryPath(dry, in, want);
            worst = std::max({worst, std::abs(out[0] - want[0]), std::abs(out[1] - want[1])});
        }
        EXPECT_LE(worst, c.tolerance) << c.algorithm;
    }
}

// The synthetic ROM's own blocks for type 4 (algorithm 4) and type 8 (algorithm 7), sends on
// (pan bytes 64): a burst is heard through the wet path after it ends, dies away, and the hold
// engages on a (nearly) silent output.
TEST(EnsemblePhaser, SyntheticBlocksAreStableAndFallSilent)
{
    const FirmwareImage image = testrom::canonicalFirmware().image();
    // Type 8 with feedback bytes of 40 (about 0.3): with the sweep centre mid-way and a sweep, and
    // at the chain coefficient's lower end (p7 = 0: k1 = -1) without a sweep.
    struct Case
    {
        int type;
        EffectParams p;
        int residue; // the held output's distance from 0: the phaser's y6 = -1 start and its
                     // slow chains at k1 = -1 may leave a few steps, within the hold's swing
    };
    const Case cases[] = {
        {4, {0, 0, 0, 0, 0, 0, 0, 0, 64, 64}, 0},
        {8, {40, 40, 0, 40, 0, 0, 0, 64, 64, 64}, 1},
        {8, {40, 40, 0, 0, 0, 0, 0, 0, 64, 64}, 16},
    };
    for (const auto& [type, params, residue] : cases)
    {
        auto holder = std::make_unique<EffectsHolder>(&image, 0, EffectParams{});
        EffectSetup setup;
        buildEffectParameters(setup, *holder, type, params, 127, 1);
        const int n = algorithmForProgramByte(effectProgramByte(image, type));
        ASSERT_EQ(n, type == 4 ? 4 : 7);
        EffectsUnit& unit = holder->unit;
        setEffectAlgorithm(unit, n);
        loadEffectParameters(unit, setup.block);
        int tailPeak = 0;
        int heldAt = -1;
        for (int i = 0; i < 400000 && heldAt < 0; ++i)
        {
            std::int16_t in[8]{};
            if (i < 100)
                in[2] = in[3] = in[4] = in[5] = (i % 2) ? 30000 : -30000;
            std::int16_t out[2];
            runEffect(unit, in, out);
            if (i >= 100 && i < 20000)
                tailPeak = std::max({tailPeak, std::abs(int{out[0]}), std::abs(int{out[1]})});
            if (unit.idleCount >= unit.idleThreshold)
                heldAt = i;
        }
        EXPECT_GT(tailPeak, 100) << type; // the wet path was heard after the burst
        EXPECT_GT(heldAt, 0) << type;
        EXPECT_LE(std::abs(int{unit.heldLeft}), residue) << type;
        EXPECT_LE(std::abs(int{unit.heldRight}), residue) << type;
    }
}

} // namespace
} // namespace vek
