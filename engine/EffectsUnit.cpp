/*
 * Takes the eight bus values of one sample through the chosen algorithm and gives back a stereo
 * pair, or repeats the last pair once input and output have gone quiet. Selecting an algorithm
 * comes first: it picks and clears the state that loading the parameters then fills through that
 * algorithm's coefficient table. At each call runEffect dispatches to the algorithm, which works
 * on its own state with the shared steps defined here. The wet pair in that state links the
 * samples: the output stage mixes in what the algorithm left there one sample earlier.
 */
#include "engine/EffectsUnit.h"

#include "engine/EffectAlgorithms.h"
#include "engine/GateDriveShaper.h"
#include "engine/ReverbNetwork.h"

#include <algorithm>

namespace vek {

namespace {

// Coefficient tables: the first five entries feed the output stage and the sends.
constexpr std::uint8_t kCoef1[] = {125, 124, 123, 122, 127, 110, 5, 6, 7, 108, 1, 2, 3, 4, 8, 11, 14, 106, 109, 41};
constexpr std::uint8_t kCoef2[] = {125, 124, 123, 122, 127, 110, 5,  6,  7,   108, 1, 2,
                                   3,   4,   8,   11,  16,  17,  24, 27, 106, 109, 41};
constexpr std::uint8_t kCoef3[] = {125, 124, 123, 122, 127, 110, 5, 6, 7, 1, 2, 3, 4, 8, 11, 17, 106, 109, 41};
constexpr std::uint8_t kCoef4[] = {125, 124, 123, 122, 127, 108, 107, 106, 105, 128, 129, 130,
                                   131, 104, 103, 102, 101, 100, 99,  98,  97,  110, 134};
constexpr std::uint8_t kCoef5[] = {125, 124, 123, 122, 127, 119, 118, 133, 107, 104, 103,
                                   100, 99,  141, 134, 110, 5,   6,   7,   1,   2};
constexpr std::uint8_t kCoef6[] = {125, 124, 123, 122, 127, 110, 5,  6,   7,   1,
                                   2,   133, 107, 104, 103, 100, 99, 141, 134, 136};
constexpr std::uint8_t kCoef7[] = {125, 124, 123, 122, 127, 129, 134, 140, 141, 110, 136};
constexpr std::uint8_t kCoef8[] = {125, 124, 123, 122, 127, 110, 5,  6,   7,   108, 1,   2,  3,
                                   4,   8,   11,  14,  106, 109, 41, 134, 140, 141, 142, 136};
constexpr std::uint8_t kCoef9[] = {125, 124, 123, 122, 127, 110, 5, 6, 7, 1, 2, 143, 133, 104, 100, 141, 134, 118, 119};
constexpr std::uint8_t kCoef10[] = {125, 124, 123, 122, 127, 110, 0, 3, 4, 1, 2, 133, 134, 137, 143, 153, 145, 146, 41};

template <std::size_t N>
constexpr CoefficientList list(const std::uint8_t (&a)[N]) noexcept
{
    // loadEffectParameters copies count entries with no bound check of its own, so a table too
    // long for coef has to fail here, at compile time.
    static_assert(N <= EffectAlgorithmState::kMaxCoefficients);
    return {a, static_cast<int>(N)};
}

// Positions in coef, not block entry numbers: cDry1 holds block entry 125 and cLevel entry 127.
// They hold for all ten algorithms because each table starts with 125, 124, 123, 122, 127, an
// order that new tables must keep.
enum Coef
{
    cDry1 = 0,
    cSend1 = 1,
    cDry2 = 2,
    cSend2 = 3,
    cLevel = 4
};

} // namespace

// The factor 0x400000 is one half, so a enters halved. The sum of a, b and c goes into the line at
// p2 together with feedback from t1; u is the same sum without that feedback and feeds the two
// outputs at p4 and p5.
void delayStage(EffectAlgorithmState& st, std::int32_t a, std::int32_t b, std::int32_t c, const std::int32_t k[8],
                std::uint32_t p1, std::uint32_t p2, std::uint32_t p3, std::uint32_t p4, std::uint32_t p5) noexcept
{
    using namespace fx;
    const std::int32_t t1 = st.tap(p1);
    st.write(p2, S(mac(mac(mac(mac(0, 0x400000, a), k[0], b), k[1], c), k[2], t1)));
    // Read after the write to p2 and before those to p4 and p5; where positions coincide, this
    // order decides whether the old or the new word is heard.
    const std::int32_t t2 = st.tap(p3);
    const std::int32_t u = S(mac(mac(mac(0, 0x400000, a), k[0], b), k[1], c));
    const std::int32_t v = S(mac(mac(0, k[4], t1), k[3], u));
    const Acc w4 = mac(mac(0, k[7], t2), k[6], v);
    st.write(p4, S(w4));
    // The load takes its low bits from w4, so w4 must be formed first even though p5 does not use
    // its value.
    st.write(p5, S(mac(load(v, w4), k[5], t2)));
}

// Each section computes y = previous input + k1 * old y + k2 * input. A section's previous input
// is the old output of the section before it, so 13 words serve all twelve.
fx::Acc allpassChain(std::int32_t state[13], std::int32_t x, std::int32_t k1, std::int32_t k2, fx::Acc caller) noexcept
{
    using namespace fx;
    Acc acc = caller;
    std::int32_t previousInput = state[0]; // section i's previous input: z, then the old y(i-1)
    std::int32_t u = x;
    for (int i = 1; i <= 12; ++i)
    {
        const std::int32_t oldY = state[i];
        acc = mac(mac(load(previousInput, acc), k1, oldY), k2, u);
        state[i] = S(acc);
        u = state[i];
        // The old output has to be kept aside: state[i] already holds the new one, while section i
        // + 1 needs the value from one sample ago.
        previousInput = oldY;
    }
    state[0] = x;
    return acc;
}

// Every delay memory gets its full 65536 words here, so an index from reduce, masked to 16 bits,
// is in bounds for all algorithms.
EffectsUnit::EffectsUnit()
{
    for (auto& st : states)
        st.memory.assign(kDelayWords, 0);
    states[9].size = states[9].base = kDelayExtentAlgorithm10;
}

CoefficientList coefficientList(int algorithm) noexcept
{
    switch (algorithm)
    {
    case 1: return list(kCoef1);
    case 2: return list(kCoef2);
    case 3: return list(kCoef3);
    case 4: return list(kCoef4);
    case 5: return list(kCoef5);
    case 6: return list(kCoef6);
    case 7: return list(kCoef7);
    case 8: return list(kCoef8);
    case 9: return list(kCoef9);
    case 10: return list(kCoef10);
    // An unknown number gives an empty list, which a loop over count simply skips.
    default: return {nullptr, 0};
    }
}

// A number outside 1..10 selects silence. Choosing the current algorithm again also clears its
// state. The coefficients are left as they were, so the parameters are loaded after this call, not
// before.
void setEffectAlgorithm(EffectsUnit& unit, int n) noexcept
{
    unit.algorithm = (n >= 1 && n <= kAlgorithmCount) ? n : 0;
    // Without this the hold could go on repeating the output of the algorithm just left.
    unit.idleCount = 0;
    EffectAlgorithmState* st = unit.selected();
    if (st == nullptr)
        return;
    std::fill(st->memory.begin(), st->memory.end(), std::int16_t{0});
    st->size = st->base = unit.algorithm == 10 ? kDelayExtentAlgorithm10 : kDelayExtent;
    st->wetL = st->wetR = 0;
    // Must precede the resets below, which give some registers non-zero starting values.
    st->reg.fill(0);
    // Algorithm-specific reset values.
    resetReverb23Registers(*st, unit.algorithm);
    if (unit.algorithm == 4)
        resetAlgorithm4(*st);
    else if (unit.algorithm == 7)
        resetAlgorithm7(*st);
    else if (unit.algorithm == 10)
        gds::resetRegisters(*st);
    net::resetNetworkRegisters(*st, unit.algorithm); // the network algorithms' oscillators
}

// Fills the selected algorithm's coefficients and does nothing when none is selected. For
// algorithm 1, block entry 125 goes to coef[0] and entry 110 to coef[5].
void loadEffectParameters(EffectsUnit& unit, const EffectBlock& block) noexcept
{
    EffectAlgorithmState* st = unit.selected();
    if (st == nullptr)
        return;
    const CoefficientList l = coefficientList(unit.algorithm);
    // A register holds 24 bits: a block value beyond them (a timed write of a negative target's
    // bits 8..23, shifted) acts as its sign-extended low 24 bits.
    for (int i = 0; i < l.count; ++i)
        st->coef[static_cast<std::size_t>(i)] = fx::reg24(block[l.entries[i]]);
}

void outputStage(const EffectAlgorithmState& st, const std::int16_t in[8], std::int32_t u2, std::int32_t u3,
                 std::int16_t out[2]) noexcept
{
    using namespace fx;
    const auto side = [&](std::int16_t dry, std::int16_t bus2, std::int32_t u, std::int32_t wet) {
        const std::int32_t buses = S(mac(mac(0, st.coef[cDry2], fromWord(bus2)), st.coef[cDry1], u));
        // Dry and wet are limited before the buses are added, so the grouping matters: 0x600000 +
        // 0x400000 is cut to 0x7FFFFF, and buses of -0x200000 then give 0x5FFFFF, not 0x7FFFFF.
        const std::int32_t sum =
            L(static_cast<std::int64_t>(buses) + L(static_cast<std::int64_t>(fromWord(dry)) + wet));
        // The shift drops the low 8 bits without rounding. At level 0x7FFFFF a sum of 0x100000
        // becomes 0xFFFFF and leaves as 0x0FFF.
        return static_cast<std::int16_t>(S(mac(0, st.coef[cLevel], sum)) >> 8);
    };
    out[0] = side(in[0], in[4], u2, st.wetL);
    out[1] = side(in[1], in[5], u3, st.wetR);
}

// Both sums start from an empty accumulator. runAlgorithm7 forms the same sums itself because it
// needs their accumulators, so a change here has to be made there too.
void effectSends(const EffectAlgorithmState& st, const std::int16_t in[8], std::int32_t u2, std::int32_t u3,
                 std::int32_t& xL, std::int32_t& xR) noexcept
{
    using namespace fx;
    xL = S(mac(mac(0, st.coef[cSend1], u2), st.coef[cSend2], fromWord(in[4])));
    xR = S(mac(mac(0, st.coef[cSend1], u3), st.coef[cSend2], fromWord(in[5])));
}

namespace {

constexpr EffectAlgorithmFn kAlgorithms[kAlgorithmCount] = {runAlgorithm1, runAlgorithm2, runAlgorithm3, runAlgorithm4,
                                                            runAlgorithm5, runAlgorithm6, runAlgorithm7, runAlgorithm8,
                                                            runAlgorithm9, runAlgorithm10};

// Counts samples with silent input whose output stays within a swing of 16 since the count began.
// Extremes of -8 and 8 keep it running; -8 and 9 set it to 0, and the next silent sample opens a
// new window. Slow drift is caught too, as the extremes span the whole window.
void detectSilence(EffectsUnit& unit, bool silent, const std::int16_t out[2]) noexcept
{
    if (!silent)
    {
        unit.idleCount = 0;
        return;
    }
    if (unit.idleCount == 0)
    {
        unit.minLeft = unit.maxLeft = out[0];
        unit.minRight = unit.maxRight = out[1];
    }
    unit.minLeft = std::min(unit.minLeft, out[0]);
    unit.maxLeft = std::max(unit.maxLeft, out[0]);
    unit.minRight = std::min(unit.minRight, out[1]);
    unit.maxRight = std::max(unit.maxRight, out[1]);
    const int swingLeft = int{unit.maxLeft} - int{unit.minLeft};
    const int swingRight = int{unit.maxRight} - int{unit.minRight};
    unit.idleCount = (swingLeft >= 17 || swingRight >= 17) ? 0 : unit.idleCount + 1;
    unit.heldLeft = out[0];
    unit.heldRight = out[1];
}

} // namespace

void runEffect(EffectsUnit& unit, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    EffectAlgorithmState* st = unit.selected();
    if (st == nullptr)
    {
        out[0] = out[1] = 0;
        return;
    }
    const bool silent = (in[0] | in[1] | in[2] | in[3] | in[4] | in[5]) == 0; // bus 3 is not looked at
    // A threshold of 0 or less turns the hold off. During the hold the algorithm does not run, so
    // its delay memory, pointer and oscillators stand still until a bus value tested above is
    // non-zero.
    if (silent && unit.idleThreshold > 0 && unit.idleCount >= unit.idleThreshold)
    {
        out[0] = unit.heldLeft;
        out[1] = unit.heldRight;
        return;
    }
    // The index is within the table because selected() returned a state, which it does for 1..10.
    kAlgorithms[unit.algorithm - 1](*st, in, out);
    detectSilence(unit, silent, out);
}

} // namespace vek
