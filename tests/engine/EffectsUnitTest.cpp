// The effects processor core: 24-bit arithmetic, delay addressing, the output stage, the
// silence hold, selecting an algorithm and the shared stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/EffectsUnit.h"

namespace vek {
namespace {

using namespace fx;

// An accumulator keeps its 24-bit result in bits 24..47, so 2^47 is the first value too large for
// it.
constexpr Acc kTop = Acc{1} << 47;

TEST(EffectsArith, StepResultsAtTheirBoundaries)
{
    struct Case
    {
        const char* what;
        std::int32_t got;
        std::int32_t want;
    };
    // Doubling the product makes 0x400000 count as 0.5: 0x400000 * 0x100000 * 2 = 2^43, which is
    // 0x80000 after the shift by 24. load puts its value above 24 low bits kept from before,
    // without bit 0: load(1, 0xFFFFFF) + 2 carries and gives 2, while load(-1, 1) + 0xFFFFFF just
    // fails to carry and stays -1.
    const Case cases[] = {
        {"S just below 2^47", S(kTop - 1), 0x7FFFFF},
        {"S at 2^47 saturates", S(kTop), 0x7FFFFF},
        {"S at -2^47 is in range", S(-kTop), -0x800000},
        {"S below -2^47 saturates", S(-kTop - 1), -0x800000},
        {"S shifts arithmetically", S(-1), -1},
        {"doubled product: 0.5 x", S(mac(0, 0x400000, 0x100000)), 0x80000},
        {"doubled product: almost 1 x almost 1", S(mac(0, 0x7FFFFF, 0x7FFFFF)), 0x7FFFFE},
        {"doubled product: -1 x -1 reaches 2^47", S(mac(0, -0x800000, -0x800000)), 0x7FFFFF},
        {"S' saturates to 0x7FFFFE", Sprime(kTop), 0x7FFFFE},
        {"S' in range is plain", Sprime(kTop - 1), 0x7FFFFF},
        {"S' negative saturation", Sprime(-kTop - 1), -0x800000},
        {"S+ has no overflow test", Splus(kTop), 0x800000},
        {"L below -0x7FFFFF", L(-0x800000), -0x800000},
        {"L at -0x7FFFFF", L(-0x7FFFFF), -0x7FFFFF},
        {"L at 0x7FFFFF", L(0x7FFFFF), 0x7FFFFF},
        {"L above", L(0x800001), 0x7FFFFF},
        {"negation of -0x800000 stays", neg24(-0x800000), -0x800000},
        {"negation", neg24(0x7FFFFF), -0x7FFFFF},
        {"load carries the previous low bits", S(mac(load(1, 0xFFFFFF), 1, 1)), 2},
        {"load clears bit 0 of the previous bits", S(load(-1, 0x000001) + 0xFFFFFF), -1},
        {"register of a shifted 16-bit value", reg24(0xFFFF00), -256},
        {"delay word of saturation", toWord(0x7FFFFF), 0x7FFF},
        {"delay word of -0x800000", toWord(-0x800000), -0x8000},
        {"delay word floors", toWord(-1), -1},
        {"bus value enters shifted", fromWord(-0x8000), -0x800000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// The addressing rule as written: subtract size + 256 at least once, while a >= size + 256.
std::uint32_t literalWord(std::uint32_t base, std::uint32_t size, std::uint32_t a)
{
    // One subtraction comes before the first test, so a = base + size + 256k + f becomes base +
    // 256(k - 1) + f. Position 1 is therefore the word base / 256 itself, and position 0 the word
    // below it.
    const std::uint32_t m = size + 256;
    do
        a -= m;
    while (a >= m);
    return (a >> 8) & 0xFFFF;
}

TEST(EffectsAddressing, PositionsNearTheBottomOfTheCircle)
{
    EffectAlgorithmState st;
    st.memory.assign(kDelayWords, 0);
    EXPECT_EQ(st.wordIndex(0), 0xFFFEu);
    EXPECT_EQ(st.wordIndex(1), 0xFFFFu);
    EXPECT_EQ(st.wordIndex(2), 0u);
    EXPECT_EQ(st.wordIndex(3), 1u);
    EXPECT_EQ(st.wordIndex(1, 0x80), 0u) << "base's low byte is 0xFF: a fraction carries into the next word";
    EXPECT_EQ(st.offsetIndex(0), st.wordIndex(1));
    EXPECT_EQ(st.offsetIndex(256 * 4 + 3), st.wordIndex(5, 3));
}

TEST(EffectsAddressing, MatchesTheLiteralRuleOverBaseStates)
{
    struct Circle
    {
        std::uint32_t extent;
        int states;
    };
    for (const Circle c : {Circle{kDelayExtent, 65536}, Circle{kDelayExtentAlgorithm10, 8062}})
    {
        EffectAlgorithmState st;
        st.size = st.base = c.extent;
        // Every 97th base state (all of algorithm 10's), through the wrap.
        for (int n = 0; n < c.states + 3; ++n, st.stepBase())
        {
            if (c.extent == kDelayExtent && n % 97 != 0 && n < c.states)
                continue;
            // The position 70000 lies beyond both circles, and on the small one the reference has
            // to subtract several times to bring it back.
            for (std::uint32_t k : {0u, 1u, 2u, 355u, 4001u, 8061u, 8062u, 65535u, 65536u, 70000u})
                for (std::uint32_t f : {0u, 1u, 0xFFu})
                    ASSERT_EQ(st.wordIndex(k, f), literalWord(st.base, st.size, st.base + st.size + 256 * k + f))
                        << "base " << st.base << " k " << k << " f " << f;
        }
    }
}

// The shortcut of the fixed taps: on the 65536-word circle the base keeps its low byte 0xFF, and
// position k >= 1 is word base / 256 + k - 1 modulo 65536, through the whole cycle of bases.
TEST(EffectsAddressing, WholeWordCircleNeedsNoReduction)
{
    EffectAlgorithmState st;
    for (int n = 0; n < 65536 + 3; ++n, st.stepBase())
    {
        ASSERT_TRUE(st.wholeWordCircle()) << "base " << st.base;
        for (std::uint32_t k : {1u, 2u, 355u, 4001u, 8192u, 65534u, 65535u})
            ASSERT_EQ(st.wholeWordIndex(k), st.wordIndex(k)) << "base " << st.base << " k " << k;
    }
    st.base = 0x123400;
    EXPECT_FALSE(st.wholeWordCircle()) << "a base set between whole words";
    st.size = st.base = kDelayExtentAlgorithm10;
    EXPECT_FALSE(st.wholeWordCircle()) << "algorithm 10's circle";
}

TEST(EffectsAddressing, AWordWrittenAtKIsReadAtKPlusDAfterDSamples)
{
    EffectAlgorithmState st;
    st.memory.assign(kDelayWords, 0);
    // Start just before the base wraps.
    for (int n = 0; n < 65530; ++n)
        st.stepBase();
    // The value has a zero low byte, so it survives being stored as a 16-bit word. The base moves
    // down one word per sample, which is why the word is found one position further on after each
    // step.
    st.write(10, 0x123400);
    for (int d = 1; d <= 20; ++d)
    {
        st.stepBase();
        EXPECT_EQ(st.tap(10 + static_cast<std::uint32_t>(d)), 0x123400) << d;
        EXPECT_EQ(st.tap(9 + static_cast<std::uint32_t>(d)), 0) << d;
    }
}

TEST(EffectsAddressing, AlgorithmTensCircleStaysBelowItsTables)
{
    EffectAlgorithmState st;
    st.size = st.base = kDelayExtentAlgorithm10;
    // Words from 8062 up hold algorithm 10's wave tables, so a tap that left the circle would read
    // or overwrite them.
    for (int n = 0; n < 8062; ++n, st.stepBase())
        for (std::uint32_t k = 1; k <= 8061; k += 7)
            ASSERT_EQ(st.wordIndex(k), ((st.base >> 8) + k - 1) % 8062) << n << " " << k;
}

TEST(EffectsAddressing, InterpolatedAndRegisterTaps)
{
    EffectAlgorithmState st;
    st.memory.assign(kDelayWords, 0);
    st.memory[st.wordIndex(5)] = 1000;
    st.memory[st.wordIndex(6)] = 2000;
    // interp(k, f) blends the words at k and k + 1 by f / 256: half way between 1000 and 2000 is
    // 1500, or 384000 in 24-bit form. The results come out one unit below the exact 256000, 384000
    // and 512000.
    EXPECT_EQ(S(st.interp(5, 0)), 255999) << "f = 0: the word at k";
    EXPECT_EQ(S(st.interp(5, 0x80)), 383999) << "half way";
    EXPECT_EQ(S(st.interp(5, 0x100)), 511999) << "one word further";
    EXPECT_EQ(S(st.interp(6, -0x100)), 255999) << "displaced backward";
    EXPECT_EQ(st.registerTap(4 * 256), 1000 * 256) << "t(1 + r / 256)";
    EXPECT_EQ(st.registerTap(static_cast<std::int32_t>(0xFF000000u | 5 * 256)), 2000 * 256) << "r taken to 24 bits";
}

// Wraps an EffectsUnit with one algorithm selected and a zeroed block. Call levels before run if
// sound is to pass, because the block reaches the coefficients through loadEffectParameters.
struct Unit
{
    std::unique_ptr<EffectsUnit> unit = std::make_unique<EffectsUnit>();
    EffectBlock block{};

    explicit Unit(int algorithm = 2) { setEffectAlgorithm(*unit, algorithm); }
    EffectAlgorithmState& st() { return *unit->selected(); }
    // Sets the dry and send levels of buses 1 and 2 and the overall level, the five entries the
    // output stage uses; 0x400000 is half and 0x7FFFFF almost 1.
    void levels(std::int32_t dry1, std::int32_t send1, std::int32_t dry2, std::int32_t send2, std::int32_t level)
    {
        block[125] = dry1;
        block[124] = send1;
        block[123] = dry2;
        block[122] = send2;
        block[127] = level;
        loadEffectParameters(*unit, block);
    }
    std::pair<int, int> run(std::initializer_list<std::int16_t> buses)
    {
        // Values the list leaves out are silent; it may hold at most eight, the size of in.
        std::int16_t in[8] = {};
        std::copy(buses.begin(), buses.end(), in);
        std::int16_t out[2];
        runEffect(*unit, in, out);
        return {out[0], out[1]};
    }
};

TEST(EffectsOutputStage, BusesLevelsAndSaturation)
{
    struct Case
    {
        const char* what;
        std::int32_t dry1, dry2, level;
        std::initializer_list<std::int16_t> in;
        int left, right;
    };
    // Results are floored, so 1 at almost full level gives 0 while -1 stays -1. Bus 1 at half and
    // bus 2 at a quarter make 500 + 250 = 750 on the left, which the level takes just below, to
    // 749. Each case plays one sample on a new Unit, so the wet pair is still 0 although the sends
    // are open.
    const Case cases[] = {
        {"bus 0 at full level: 1", 0, 0, 0x7FFFFF, {1, -1}, 0, -1},
        {"bus 0 at full level: 1000", 0, 0, 0x7FFFFF, {1000, -1000}, 999, -1000},
        {"bus 0 at full level: top", 0, 0, 0x7FFFFF, {32767, -32768}, 32766, -32768},
        {"level word 0x7FFF", 0, 0, 0x7FFF00, {1000, -32768}, 999, -32767},
        {"half level", 0, 0, 0x400000, {1000, -1000}, 500, -500},
        {"level 0", 0x7FFFFF, 0x7FFFFF, 0, {1000, -1000, 1000, 1000, 1000, 1000}, 0, 0},
        {"bus 1 at half, bus 2 at a quarter", 0x400000, 0x200000, 0x7FFFFF, {0, 0, 1000, 2000, 1000, 2000}, 749, 1499},
        {"the sum limits", 0x7FFFFF, 0, 0x7FFFFF, {32767, -32768, 32767, -32768}, 32767, -32768},
        {"bus 3 reaches nothing", 0x7FFFFF, 0x7FFFFF, 0x7FFFFF, {0, 0, 0, 0, 0, 0, 30000, -30000}, 0, 0},
    };
    for (const Case& c : cases)
    {
        Unit u;
        u.levels(c.dry1, 0x7FFFFF, c.dry2, 0x7FFFFF, c.level);
        const auto [l, r] = u.run(c.in);
        EXPECT_EQ(l, c.left) << c.what;
        EXPECT_EQ(r, c.right) << c.what;
    }
}

TEST(EffectsOutputStage, WetPairAndSends)
{
    Unit u;
    u.levels(0, 0x400000, 0, 0x200000, 0x7FFFFF);
    // One output step is 256 in 24-bit form, so wetL adds 0x100 to bus 0's 0x100. Bus 0 loses a
    // little to the level, hence 0x1FF and not 0x200.
    u.st().wetL = 0x10000;
    u.st().wetR = -0x800000;
    const std::int16_t in[8] = {0x100, -0x100, 1000, -1000, 400, -400, 0, 0};
    std::int16_t out[2];
    outputStage(u.st(), in, fromWord(in[2]), fromWord(in[3]), out);
    EXPECT_EQ(out[0], 0x1FF) << "bus 0 plus the wet signal";
    EXPECT_EQ(out[1], -32768) << "the sum limits at -0x800000";
    std::int32_t xL = 0, xR = 0;
    effectSends(u.st(), in, fromWord(in[2]), fromWord(in[3]), xL, xR);
    // Bus 1 gives 1000 * 256 * 0.5 = 128000 and bus 2 gives 400 * 256 * 0.25 = 25600; bus 0 is not
    // sent.
    EXPECT_EQ(xL, 153600);
    EXPECT_EQ(xR, -153600);
}

TEST(EffectsSilence, HoldsFromThe29763rdSilentSample)
{
    Unit u;
    u.levels(0, 0, 0, 0, 0x7FFFFF);
    std::uint32_t base = 0;
    // The base moves with each sample that is processed, so a changed base proves that the network
    // ran and an unchanged one that the hold skipped it.
    for (int n = 1; n <= kIdleThreshold; ++n)
    {
        base = u.st().base;
        u.run({0, 0, 0, 0, 0, 0, static_cast<std::int16_t>(n), 1}); // bus 3 counts as silence
        ASSERT_NE(u.st().base, base) << "sample " << n << " runs";
    }
    EXPECT_EQ(u.unit->idleCount, kIdleThreshold);
    base = u.st().base;
    for (int n = 0; n < 100; ++n)
        u.run({0, 0, 0, 0, 0, 0, 500, -500});
    EXPECT_EQ(u.st().base, base) << "nothing runs while held";

    // One non-zero sample on buses 0..2 ends the hold in that sample.
    for (int bus = 0; bus < 6; ++bus)
    {
        std::int16_t in[8] = {};
        in[bus] = 1;
        std::int16_t out[2];
        runEffect(*u.unit, in, out);
        EXPECT_NE(u.st().base, base) << "bus value " << bus;
        EXPECT_EQ(u.unit->idleCount, 0);
        base = u.st().base;
        u.unit->idleCount = kIdleThreshold; // hold again for the next input
    }
}

TEST(EffectsSilence, HeldOutputAndTheSwingLimit)
{
    struct Case
    {
        std::int32_t step; // wet value of every other sample, in output steps
        bool holds;
    };
    // The wet value (step + 1) * 256 - 1 comes out as step after flooring: 17 * 256 - 1 = 4351
    // gives 16. Alternating with 0, the output swings by 16, which still counts as silence, or by
    // 17, which does not.
    for (const Case c : {Case{16, true}, Case{17, false}})
    {
        Unit u;
        u.levels(0, 0, 0, 0, 0x7FFFFF);
        for (int n = 0; n < kIdleThreshold + 10; ++n)
        {
            // The wet pair as a network would leave it: 0 or one step above the output swing.
            u.st().wetL = (n % 2) ? (c.step + 1) * 256 - 1 : 0;
            u.run({});
        }
        EXPECT_EQ(u.unit->idleCount >= kIdleThreshold, c.holds) << c.step;
        if (c.holds)
        {
            const std::int16_t held = u.unit->heldLeft;
            u.st().wetL = 0x400000;
            EXPECT_EQ(u.run({}).first, held) << "the last output, whatever the wet pair";
        }
    }

    Unit off;
    off.unit->idleThreshold = 0;
    off.levels(0, 0, 0, 0, 0x7FFFFF);
    for (int n = 0; n < kIdleThreshold + 2; ++n)
        off.run({});
    const std::uint32_t base = off.st().base;
    off.run({});
    EXPECT_NE(off.st().base, base) << "no hold with a threshold of 0";
}

TEST(EffectsUnitSelection, AlgorithmZeroIsSilent)
{
    Unit u(0);
    EXPECT_EQ(u.unit->selected(), nullptr);
    // With algorithm 0 there is no state to load into, so this call has to cope with the null
    // selection.
    loadEffectParameters(*u.unit, u.block);
    EXPECT_EQ(u.run({1000, 1000, 1000, 1000}), std::make_pair(0, 0));
}

TEST(EffectsUnitSelection, SelectingClearsOnlyThatAlgorithmsMemory)
{
    auto unit = std::make_unique<EffectsUnit>();
    for (auto& st : unit->states)
    {
        ASSERT_EQ(st.memory.size(), kDelayWords);
        // Each state gets non-zero marks first, so that a cleared memory, base or register can be
        // told from an untouched one.
        std::fill(st.memory.begin(), st.memory.end(), std::int16_t{7});
        st.base = 0x1234FF;
        st.reg[0] = 5;
    }
    unit->idleCount = 99;
    setEffectAlgorithm(*unit, 3);
    EXPECT_EQ(unit->algorithm, 3);
    EXPECT_EQ(unit->idleCount, 0);
    for (int a = 1; a <= kAlgorithmCount; ++a)
    {
        const EffectAlgorithmState& st = unit->states[static_cast<std::size_t>(a - 1)];
        const bool cleared = a == 3;
        EXPECT_EQ(std::count(st.memory.begin(), st.memory.end(), 0), cleared ? 65536 : 0) << a;
        EXPECT_EQ(st.base, cleared ? kDelayExtent : 0x1234FFu) << a;
        EXPECT_EQ(st.reg[0], cleared ? 0 : 5) << a;
    }
    setEffectAlgorithm(*unit, 10);
    EXPECT_EQ(unit->states[9].size, kDelayExtentAlgorithm10);
    EXPECT_EQ(unit->states[9].base, kDelayExtentAlgorithm10);
    EXPECT_EQ(unit->states[2].memory[100], 0) << "algorithm 3 keeps what it had";
}

TEST(EffectsUnitSelection, LoadFillsOnlyTheSelectedAlgorithmsCoefficients)
{
    auto unit = std::make_unique<EffectsUnit>();
    EffectBlock block{};
    // Each entry's value tells its index, so a coefficient shows which entry it was filled from,
    // for example 0x1000 + 129 in coef[5].
    for (int i = 0; i < kEffectBlockSize; ++i)
        block[static_cast<std::size_t>(i)] = 0x1000 + i;
    block[127] = 0xFFFF00; // bits 8..23 of a negative level word
    setEffectAlgorithm(*unit, 7);
    loadEffectParameters(*unit, block);
    const EffectAlgorithmState& st = unit->states[6];
    // The order is that of algorithm 7's coefficient list. The level entry 127 is read as a signed
    // 24-bit value, so 0xFFFF00 becomes -256.
    const std::int32_t want[] = {0x1000 + 125, 0x1000 + 124, 0x1000 + 123, 0x1000 + 122, -256,        0x1000 + 129,
                                 0x1000 + 134, 0x1000 + 140, 0x1000 + 141, 0x1000 + 110, 0x1000 + 136};
    for (std::size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(st.coef[i], want[i]) << i;
    for (int a = 1; a <= kAlgorithmCount; ++a)
        if (a != 7)
        {
            EXPECT_EQ(unit->states[static_cast<std::size_t>(a - 1)].coef[0], 0) << a;
        }
    // The shared output stage finds its levels by position in coef, so each list has to begin with
    // the same five entries.
    for (int a = 1; a <= kAlgorithmCount; ++a)
    {
        const CoefficientList l = coefficientList(a);
        ASSERT_GE(l.count, 5) << a;
        EXPECT_EQ(std::vector<int>(l.entries, l.entries + 5), (std::vector<int>{125, 124, 123, 122, 127})) << a;
    }
}

TEST(EffectsSharedStages, DelayStage)
{
    EffectAlgorithmState st;
    st.memory.assign(kDelayWords, 0);
    st.memory[st.wordIndex(100)] = 0x1000;
    st.memory[st.wordIndex(300)] = 0x800;
    const std::int32_t k[8] = {0x400000, 0, 0x200000, 0x400000, 0x200000, 0x400000, 0x400000, 0x200000};
    // The stored words times 256 give t1 = 0x100000 and t2 = 0x80000. Position 200 gets 0x80000 +
    // 0x100000 + 0x40000 = 0x1C0000. Position 500 gets v + 0x40000 = 0x140000, so v is 0x100000,
    // and position 400 gets 0x20000 + 0x80000 = 0xA0000.
    delayStage(st, 0x100000, 0x200000, 0x7FFFFF, k, 100, 200, 300, 400, 500);
    EXPECT_EQ(st.memory[st.wordIndex(200)], 0x1C00) << "0.5 a + c0 b + c2 t1";
    EXPECT_EQ(st.memory[st.wordIndex(400)], 0xA00) << "c7 t2 + c6 v";
    EXPECT_EQ(st.memory[st.wordIndex(500)], 0x1400) << "v + c5 t2";
}

TEST(EffectsSharedStages, AllpassChainWithoutCoefficientsIsADelayOfTwelve)
{
    // With coefficients 0 each call moves a value one place along, so the input of call 3 reaches
    // state[12] twelve calls later, at call 15.
    std::int32_t state[13] = {};
    for (int n = 0; n < 30; ++n)
    {
        allpassChain(state, n == 3 ? 0x123456 : 0, 0, 0, 0);
        EXPECT_EQ(state[12], n == 15 ? 0x123456 : 0) << n;
    }
    // Coefficients: y1 = S{load(z) + k1 y1 + k2 x}.
    std::int32_t one[13] = {};
    one[0] = 0x100000;
    one[1] = 0x200000;
    // Here z is the old state[0] = 0x100000, y1 the old state[1] = 0x200000 and x = 0x400000; with
    // k1 = 0.5 and k2 = -0.5 the new state[1] comes to 0. state[0] then keeps x for the next call.
    const Acc a = allpassChain(one, 0x400000, 0x400000, -0x400000, 0);
    EXPECT_EQ(one[1], 0x100000 + 0x100000 - 0x200000);
    EXPECT_EQ(one[0], 0x400000);
    EXPECT_EQ(S(a), one[12]);
}

} // namespace
} // namespace vek
