// Effect algorithms 2 and 3: the two reverbs with their own networks. Both filter the effect
// sends, diffuse them through allpass pairs and recirculate them in a tank in their own delay
// memory, with a slow chorus inside the tank. Each product list is one step; a step that starts
// from a loaded value takes the low bits of the step executed just before it, so the steps run
// in exactly this order.
#include "engine/EffectAlgorithms.h"

#include <algorithm>

namespace vek {

namespace {

using namespace fx;

// Coefficient registers of algorithm 2, in the order of its list.
enum Coef2
{
    a2P110 = 5,
    a2P5,
    a2P6,
    a2P7,
    a2P108,
    a2P1,
    a2P2,
    a2P3,
    a2P4,
    a2P8,
    a2P11,
    a2P16,
    a2P17,
    a2P24,
    a2P27,
    a2P106,
    a2P109,
    a2P41
};
// Coefficient registers of algorithm 3.
enum Coef3
{
    a3P110 = 5,
    a3P5,
    a3P6,
    a3P7,
    a3P1,
    a3P2,
    a3P3,
    a3P4,
    a3P8,
    a3P11,
    a3P17,
    a3P106,
    a3P109,
    a3P41
};

// The chorus offsets are limited so that the first interpolated word's offset tops out at
// 0x7FFF00.
constexpr std::int32_t kChorusLimit2 = 0x7D9CFF;
constexpr std::int32_t kChorusLimit3 = 0x7F73FF;

} // namespace

void resetReverb23Registers(EffectAlgorithmState& st, int algorithm) noexcept
{
    if (algorithm == 2)
    {
        st.reg[kRev2OscS] = 0x7FFFFD;
        st.reg[kRev2OscC] = 0;
    }
    else if (algorithm == 3)
    {
        st.reg[kRev3OscS] = 0x7FFFFD;
        st.reg[kRev3OscC] = 0;
    }
}

void runAlgorithm2(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    const auto& k = st.coef;
    auto& r = st.reg;
    const std::int32_t u2 = fromWord(in[2]);
    const std::int32_t u3 = fromWord(in[3]);
    outputStage(st, in, u2, u3, out);
    std::int32_t xL = 0, xR = 0;
    effectSends(st, in, u2, u3, xL, xR);

    // Left diffuser.
    Acc acc;
    {
        const std::int32_t t2454 = st.tap(2454), t1433 = st.tap(1433);
        acc = mac(mac(0, k[a2P7], t2454), k[a2P6], t1433);
        st.write(2455, S(acc));
        acc = mac(load(t1433, acc), k[a2P5], t2454);
        const std::int32_t a = S(acc);
        const std::int32_t t1803 = st.tap(1803);
        acc = mac(mac(0, 0x780000, t1803), -0x200000, a);
        st.write(1804, S(acc));
        acc = mac(load(a, acc), 0x200000, t1803);
        const std::int32_t b = S(acc);
        acc = mac(mac(0, 0x780000, r[kRev2Chorus1]), -0x200000, b);
        st.write(1434, S(acc));
        acc = mac(load(b, acc), 0x200000, r[kRev2Chorus1]);
        st.write(1, S(acc));
    }
    // Right diffuser.
    {
        const std::int32_t t4199 = st.tap(4199), t3091 = st.tap(3091);
        acc = mac(mac(0, k[a2P7], t4199), k[a2P6], t3091);
        st.write(1219, S(acc));
        acc = mac(load(t3091, acc), k[a2P5], t4199);
        const std::int32_t c = S(acc);
        const std::int32_t t3966 = st.tap(3966);
        acc = mac(mac(0, 0x780000, t3966), -0x200000, c);
        st.write(3967, S(acc));
        acc = mac(load(c, acc), 0x200000, t3966);
        st.write(3092, S(acc));
    }
    const std::int32_t d[8] = {k[a2P110], k[a2P108], k[a2P8], k[a2P11], k[a2P16], k[a2P17], k[a2P24], k[a2P27]};
    delayStage(st, r[kRev2InR], r[kRev2DampR], r[kRev2LowR], d, 4430, 4342, 4341, 2463, 4200);

    // The wet taps are read before the second chains write.
    const std::int32_t wetL =
        S(mac(mac(mac(mac(0, 0x380000, st.tap(1382)), -0x380000, st.tap(4562)), 0x780000, st.tap(2564)), 0x100000,
              st.tap(2458)));
    const std::int32_t wetR =
        S(mac(mac(mac(mac(0, 0x380000, st.tap(4441)), -0x380000, st.tap(1293)), 0x400000, st.tap(7639)), 0x100000,
              st.tap(7018)));

    // Second left chain, fed from the position P41 holds.
    {
        const std::int32_t g = st.registerTap(k[a2P41]);
        const std::int32_t t6792 = st.tap(6792);
        acc = mac(mac(0, k[a2P7], t6792), k[a2P6], g);
        st.write(6793, S(acc));
        acc = mac(load(g, acc), k[a2P5], t6792);
        const std::int32_t dd = S(acc);
        const std::int32_t t6174 = st.tap(6174);
        acc = mac(mac(0, 0x780000, t6174), -0x200000, dd);
        st.write(6175, S(acc));
        acc = mac(load(dd, acc), 0x200000, t6174);
        const std::int32_t e = S(acc);
        acc = mac(mac(0, 0x780000, r[kRev2Chorus2]), -0x200000, e);
        st.write(5750, S(acc));
        acc = mac(load(e, acc), 0x200000, r[kRev2Chorus2]);
        st.write(678, S(acc));
    }
    // Second right chain.
    {
        const std::int32_t t5749 = st.tap(5749), t8087 = st.tap(8087);
        acc = mac(mac(0, k[a2P7], t5749), k[a2P6], t8087);
        st.write(4431, S(acc));
        acc = mac(load(t8087, acc), k[a2P5], t5749);
        const std::int32_t f = S(acc);
        const std::int32_t t5413 = st.tap(5413);
        acc = mac(mac(0, 0x780000, t5413), -0x200000, f);
        st.write(5414, S(acc));
        acc = mac(load(f, acc), 0x200000, t5413);
        st.write(4577, S(acc));
    }
    delayStage(st, r[kRev2InL], r[kRev2DampL], r[kRev2LowL], d, 8190, 8088, 7637, 7638, 7469);
    st.wetL = wetL;
    st.wetR = wetR;

    // Input filters, damping and low-pass registers.
    const std::int32_t t2462 = st.tap(2462), t7468 = st.tap(7468);
    r[kRev2InL] = S(mac(mac(0, k[a2P3], r[kRev2InL]), k[a2P4], xL));
    r[kRev2DampL] = S(mac(mac(0, k[a2P1], r[kRev2DampL]), k[a2P2], t2462));
    r[kRev2LowL] = S(mac(mac(0, 0x700000, r[kRev2LowL]), 0x100000, t2462));
    r[kRev2InR] = S(mac(mac(0, k[a2P3], r[kRev2InR]), k[a2P4], xR));
    r[kRev2DampR] = S(mac(mac(0, k[a2P1], r[kRev2DampR]), k[a2P2], t7468));
    r[kRev2LowR] = S(mac(mac(0, 0x700000, r[kRev2LowR]), 0x100000, t7468));

    // Chorus for the next sample, from the oscillator before its step.
    const std::int32_t m = std::min(S(mac(0, k[a2P109], r[kRev2OscS])), kChorusLimit2);
    r[kRev2Chorus1] = S(st.interp(612, m));
    r[kRev2Chorus2] = S(st.interp(1153, m));
    osc(r[kRev2OscS], r[kRev2OscC], k[a2P106]);
    st.stepBase();
}

void runAlgorithm3(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    const auto& k = st.coef;
    auto& r = st.reg;
    const std::int32_t in2 = fromWord(in[2]), in3 = fromWord(in[3]);
    const std::int32_t in4 = fromWord(in[4]), in5 = fromWord(in[5]);
    outputStage(st, in, in2, in3, out);
    // The mono send: each half saturates below 0x7FFFFF so that the sum of halves cannot.
    const std::int32_t mono =
        (Sprime(mac(mac(0, k[1], in3), k[3], in5)) >> 1) + (Sprime(mac(mac(0, k[1], in2), k[3], in4)) >> 1);

    // Input diffusers.
    {
        const std::int32_t t3393 = st.tap(3393), t2825 = st.tap(2825);
        st.write(1, S(mac(mac(0, k[a3P5], t3393), k[a3P110], t2825)));
        const std::int32_t p = S(mac(0, k[a3P110], t2825));
        st.write(3394, S(mac(mac(0, k[a3P7], t3393), k[a3P6], p)));
        const std::int32_t t6358 = st.tap(6358), t4888 = st.tap(4888);
        st.write(4889, S(mac(mac(0, 0x3C0000, t6358), k[a3P110], t4888)));
        const std::int32_t q = S(mac(0, k[a3P110], t4888));
        st.write(6359, S(mac(mac(0, 0x63E000, t6358), -0x3C0000, q)));
    }
    // Input filter and tank entry.
    const std::int32_t t405 = st.tap(405), t548 = st.tap(548);
    const Acc filtered = mac(mac(0, k[a3P3], r[kRev3InF]), k[a3P4], mono);
    const std::int32_t i = S(filtered);
    st.write(207, S(mac(filtered, -0x580000, t405)));
    st.write(406, S(mac(mac(mac(0, k[a3P8], t548), 0x438000, t405), 0x580000, i)));
    const std::int32_t h = S(mac(mac(0, 0x438000, t405), 0x580000, i));
    st.write(549, S(mac(mac(0, k[a3P17], t548), k[a3P11], h)));
    // Damping.
    const std::int32_t a = S(mac(mac(mac(0, k[a3P110], st.tap(7158)), k[a3P17], t548), k[a3P11], h));
    const std::int32_t t958 = st.tap(958);
    const Acc damped = mac(mac(0, k[a3P1], r[kRev3Damp]), k[a3P2], a);
    st.write(556, S(mac(damped, k[a3P5], t958)));
    const std::int32_t dn = S(damped);
    st.write(959, S(mac(mac(0, k[a3P7], t958), k[a3P6], dn)));
    // Chorus.
    const std::int32_t m = std::min(S(mac(0, k[a3P109], r[kRev3OscS])), kChorusLimit3);
    st.write(2826, S(st.interp(141, m)));
    // Wet taps.
    Acc wl = mac(mac(mac(0, 0x300000, st.tap(905)), 0x300000, st.tap(51)), -0x300000, st.tap(5261));
    wl = mac(mac(mac(wl, 0x440000, st.tap(550)), 0x240000, st.tap(4297)), -0x280000, st.tap(3780));
    wl = mac(mac(wl, 0x2C0000, st.tap(6502)), -0x2C0000, st.tap(1861));
    Acc wr = mac(mac(mac(0, 0x300000, st.registerTap(k[a3P41])), 0x300000, st.tap(1409)), 0x300000, st.tap(5130));
    wr = mac(mac(mac(wr, 0x280000, st.tap(6699)), -0x2C0000, st.tap(4073)), -0x2C0000, st.tap(2010));
    wr = mac(mac(wr, -0x2C0000, st.tap(6002)), 0x440000, st.tap(555));
    st.wetL = S(wl);
    st.wetR = S(wr);

    r[kRev3InF] = i;
    r[kRev3Damp] = dn;
    osc(r[kRev3OscS], r[kRev3OscC], k[a3P106]);
    st.stepBase();
}

} // namespace vek
