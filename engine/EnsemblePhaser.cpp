// Effect algorithms 4 and 7: the eight-voice ensemble and the cross-coupled stereo phaser.
#include "engine/EffectAlgorithms.h"

namespace vek {

using namespace fx;

namespace {

// Coefficient registers of algorithm 4, in the order of its list.
enum Ensemble : int
{
    eRate0 = 5,    // P108, P107, P106, P105, P128, P129, P130, P131: oscillator rates 0..7
    eCentre0 = 13, // P104, P103, P102, P101, P100, P99, P98, P97: tap centres 0..7
    eDepth = 21,   // P110
    eFeedback = 22 // P134
};

// Coefficient registers of algorithm 7.
enum Phaser : int
{
    pFeedbackL = 5,     // P129
    pChainFeedback = 6, // P134
    pSweepCentre = 7,   // P140
    pSweepDepth = 8,    // P141
    pSweepRate = 9,     // P110
    pWetLevel = 10      // P136
};

// State registers of algorithm 7 in `reg`: the right feedback sign g, k2, the sweep oscillator
// and the two allpass chains {z, y1..y12}.
constexpr int rG = 0, rK2 = 1, rS = 2, rC = 3, rChainL = 4, rChainR = 17;
// Algorithm 4: oscillator i is (reg[i], reg[8 + i]).
constexpr int rA0 = 0, rB0 = 8;

// Memory words that carry algorithm 4's constants from one sample to the next.
constexpr std::uint32_t kStepWordWrite = 8003, kDepthWordWrite = 8005, kMaskWordWrite = 8007;

// interp(1; m) with the mask and the one-word step taken from memory words, as the chorus of the
// network algorithms does: before those words are first written both reads land on position 1.
Acc maskedInterp(const EffectAlgorithmState& st, std::int32_t m, std::int32_t mask, std::int32_t step) noexcept
{
    const std::int32_t o = m & mask;
    const auto off1 = static_cast<std::uint32_t>(o) & 0xFFFF00u;
    const auto off2 = static_cast<std::uint32_t>(L(static_cast<std::int64_t>(o) + step)) & 0xFFFFFFu;
    const std::int32_t w1 = fromWord(st.memory[st.offsetIndex(off1)]);
    const std::int32_t w2 = fromWord(st.memory[st.offsetIndex(off2)]);
    const std::int32_t f = (m & 0xFF) << 15;
    return mac(mac(0, f ^ 0x7FFFFF, w1), f, w2);
}

} // namespace

void resetAlgorithm4(EffectAlgorithmState& st) noexcept
{
    for (int i = 0; i < 8; ++i)
    {
        st.reg[static_cast<std::size_t>(rA0 + i)] = (i == 3 || i == 7) ? 0x3FFFFD : 0x7FFFFD;
        st.reg[static_cast<std::size_t>(rB0 + i)] = 0;
    }
}

void resetAlgorithm7(EffectAlgorithmState& st) noexcept
{
    st.reg[rG] = 0x399999;
    st.reg[rK2] = 0;
    st.reg[rS] = 0x7FFFFE;
    st.reg[rC] = 0;
    st.reg[rChainL + 6] = -1; // y6 of the left chain
}

void runAlgorithm4(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    const std::int32_t in2 = fromWord(in[2]);
    const std::int32_t in3 = fromWord(in[3]);
    outputStage(st, in, in2, in3, out);

    std::int32_t* a = &st.reg[rA0];
    std::int32_t* b = &st.reg[rB0];
    for (int i = 0; i < 8; ++i)
    {
        const std::int32_t r = st.coef[static_cast<std::size_t>(eRate0 + i)];
        if (i == 3 || i == 7)
            osc2(a[i], b[i], r);
        else
            osc(a[i], b[i], r);
    }

    // The constants the previous sample left in memory.
    const std::int32_t depth = st.tap(kDepthWordWrite + 1);
    const std::int32_t step = st.tap(kStepWordWrite + 1);
    const std::int32_t mask = st.tap(kMaskWordWrite + 1);

    // Offsets in the order m0, m4, m1, m5, m2, m6, m3, m7; each load chains the low bits of the
    // step before it.
    const auto centre = [&](int j) { return st.coef[static_cast<std::size_t>(eCentre0 + j)]; };
    std::int32_t m[8];
    Acc acc = mac(mac(0, 0x7FFFFF, centre(0)), depth, a[0]);
    m[0] = S(acc);
    constexpr int kOrder[7] = {4, 1, 5, 2, 6, 3, 7};
    for (const int j : kOrder)
    {
        acc = mac(load(centre(j), acc), depth, a[j]);
        m[j] = S(acc);
    }

    std::int32_t tap[8];
    std::int32_t h[8];
    for (int j = 0; j < 8; ++j)
    {
        tap[j] = S(maskedInterp(st, m[j], mask, step));
        h[j] = S(mac(0, 0x3FFFFF, tap[j]));
    }
    const std::int32_t A = L(std::int64_t{h[1]} + h[2]);
    const std::int32_t B = L(std::int64_t{h[5]} + h[6]);

    std::int32_t xL = 0, xR = 0;
    effectSends(st, in, in2, in3, xL, xR);
    const std::int32_t feedback = st.coef[eFeedback];
    // The left line's load takes its low bits from the plain sum 0x516872 A + 0xAE978C B, never
    // stored: those are the left mix's weights already doubled, so it is that mix's accumulator.
    const Acc mixLeft = mac(mac(0, 0x28B439, A), 0x574BC6, B);
    const Acc left = mac(load(xL, mixLeft), feedback, tap[6]);
    st.write(1, S(left));
    const Acc right = mac(load(xR, left), feedback, tap[3]);
    st.write(4002, S(right));

    st.writeRaw(kDepthWordWrite, wrap16(st.coef[eDepth] >> 8));
    st.writeRaw(kStepWordWrite, 1);
    st.writeRaw(kMaskWordWrite, static_cast<std::int16_t>(-1));

    const std::int32_t mixL = Splus(mixLeft);
    const std::int32_t mixR = Splus(mac(mac(0, 0x574BC6, A), 0x28B439, B));
    st.wetL = L(std::int64_t{L(std::int64_t{mixL} + h[0])} + h[4]);
    st.wetR = L(std::int64_t{L(std::int64_t{mixR} + h[3])} + h[7]);

    st.stepBase();
}

void runAlgorithm7(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    const std::int32_t in2 = fromWord(in[2]);
    const std::int32_t in3 = fromWord(in[3]);
    outputStage(st, in, in2, in3, out);

    // The sends, kept as accumulators: the loads after them chain their low bits.
    const Acc sendL = mac(mac(0, st.coef[1], in2), st.coef[3], fromWord(in[4]));
    const Acc sendR = mac(mac(0, st.coef[1], in3), st.coef[3], fromWord(in[5]));
    const std::int32_t xL = S(sendL);
    const std::int32_t xR = S(sendR);

    const Acc accEL = mac(load(xL, sendR), st.coef[pFeedbackL], st.tap(947));
    const std::int32_t eL = S(accEL);
    const Acc accER = mac(load(xR, accEL), st.reg[rG], st.tap(768));
    const std::int32_t eR = S(accER);

    const Acc accCL = mac(load(eL, accER), st.coef[pChainFeedback], st.tap(27));
    const std::int32_t cL = S(accCL);
    const Acc accCR = mac(load(eR, accCL), st.coef[pChainFeedback], st.tap(296));
    const std::int32_t cR = S(accCR);

    const std::int32_t k1 = S(mac(load(st.coef[pSweepCentre], accCR), st.coef[pSweepDepth], st.reg[rS]));
    st.reg[rK2] = chainK2(k1);

    std::int32_t* chainL = &st.reg[rChainL];
    std::int32_t* chainR = &st.reg[rChainR];
    const std::int32_t wet = st.coef[pWetLevel];
    st.wetL = S(mac(mac(0, 0x400000, chainL[12]), wet, eL >> 1));
    st.write(513, st.wetL);
    const Acc accWetR = mac(mac(0, 0x400000, chainR[12]), wet, eR >> 1);
    st.wetR = S(accWetR);
    st.write(769, st.wetR);

    const Acc lastL = allpassChain(chainL, cL, k1, st.reg[rK2], accWetR);
    st.write(1, chainL[12]);
    allpassChain(chainR, cR, k1, st.reg[rK2], lastL);
    st.write(257, chainR[12]);

    st.reg[rG] = neg24(st.coef[pFeedbackL]);
    osc(st.reg[rS], st.reg[rC], st.coef[pSweepRate]);
    st.stepBase();
}

} // namespace vek
