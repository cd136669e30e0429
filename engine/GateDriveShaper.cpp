// Effect algorithm 10: gate, drive and waveshaper. An envelope follower with a peak hold and a
// gate with hysteresis sets a gain; the drive path scales a delayed, high-passed copy of the
// input by it, clips it in three stages and looks it up in the shaper table; five filter stages
// shape the result, which replaces bus 1 in the dry path. A modulated tap, two diffusers and a
// damped tank add the wet pair. New register values are kept apart and committed at the end, so
// every step reads the previous sample's registers unless it names a value computed before it.
#include "engine/GateDriveShaper.h"

#include <algorithm>

#include "engine/EffectAlgorithms.h"

namespace vek {

namespace gds {

void resetRegisters(EffectAlgorithmState& st) noexcept
{
    st.reg.fill(0);
    st.wetL = st.wetR = 0;
    st.reg[rTarget] = 0xFFFF;
    st.reg[rThr] = 0x800;
    st.reg[rS] = 0x7FFFFE;
    st.reg[rK1] = 0x7EB851;
    st.reg[rK2] = -0x147AF;
    st.reg[rK3] = 0x199998;
}

} // namespace gds

namespace {

using namespace fx;
using namespace gds;

// A table word (x 256) read by index. The indices are bounded by the arithmetic that forms them;
// the clamp keeps a state that was never reached from reading outside the 65-word table.
std::int32_t tableWord(const EffectAlgorithmState& st, std::size_t table, std::int32_t index) noexcept
{
    const std::int32_t i = std::clamp(index, 0, kTableWords - 1);
    return fromWord(st.memory[table + static_cast<std::size_t>(i)]);
}

// Interpolation between two table words with an 8-bit fraction f.
Acc tableInterp(std::int32_t f, std::int32_t w1, std::int32_t w2) noexcept
{
    const std::int32_t w = (f & 0xFF) << 15;
    return mac(mac(0, w ^ 0x7FFFFF, w1), w, w2);
}

// lim4: four times the value, clipped to the 24-bit range.
constexpr std::int32_t lim4(std::int32_t v) noexcept { return v >= 0x200000 ? 0x7FFFFF : 4 * std::max(v, -0x200000); }

// The ones' complement absolute value: the value XOR its sign.
constexpr std::int32_t onesAbs(std::int32_t v) noexcept { return v ^ (v >> 31); }

} // namespace

void runAlgorithm10(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    auto& r = st.reg;
    const auto& k = st.coef;
    const std::int32_t shaped = r[rShaped];

    // 1. Output stage: the shaped signal takes bus 1's place.
    outputStage(st, in, shaped, shaped, out);

    // The one-word step written at 354 in the previous sample (0 in the first sample).
    const std::int32_t step = st.tap(355);

    // 2. Gain from the envelope's decayed peak, through the gain table.
    const Acc accP = mac(0, 0x7FFCB9, r[rPeak]);
    const std::int32_t p = S(accP);
    const std::int32_t i = Splus(mac(0, 0x3F00, p));
    const std::int32_t iMasked = i & r[rMask];
    const std::int32_t g1 = tableWord(st, kGainTable, iMasked >> 8);
    const std::int32_t g2 = tableWord(st, kGainTable, L(std::int64_t{step} + iMasked) >> 8);
    const std::int32_t gainA = S(tableInterp(i, g1, g2));
    const std::int32_t a = S(mac(0, k[cP137], gainA));

    // The gain glide of step 12 uses only the previous gain and target; its accumulator feeds the
    // loop input's load.
    const Acc accGain = mac(mac(0, 0x7F5C29, r[rGain]), 0xA3D6, r[rTarget]);

    // 3. Loop input with its DC-blocking high-pass, then the shaper-table lookup of `drive`.
    const std::int32_t loopIn = S(mac(load(r[rSum], accGain), k[cP134], r[rFb]));
    const Acc accHp = mac(mac(mac(0, 0x7FDCFC, loopIn), -0x7FDCFC, r[rLoopIn]), 0x7FB9F8, r[rLoopHp]);
    const std::int32_t loopHp = S(accHp);
    st.write(358, loopHp);
    const std::int64_t q = static_cast<std::int64_t>(static_cast<std::uint64_t>(accHp) & 0xFFFF00u) + 0x1F80000000LL
                           + static_cast<std::int64_t>(r[rDrive]) * 0x3F00;
    const std::int32_t v =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(q) >> 16)) >> 8;
    const std::int32_t j = v >> 8;
    const std::int32_t h1 = tableWord(st, kShaperTable, j);
    const std::int32_t h2 = tableWord(st, kShaperTable, L(std::int64_t{step} + (v & ~0xFF)) >> 8);
    const std::int32_t shaperB = S(tableInterp(v, h1, h2));

    // 4. The step word and this sample's mono input (bus 1 left + right, halved).
    const std::int32_t x = (static_cast<std::int32_t>(in[2]) + in[3]) * 128;
    st.writeRaw(354, 1);
    st.write(1, x);

    // 5. The modulated tap at the previous sample's positions.
    const std::int32_t mf = (r[rM] & 0xFF) << 15;
    const std::int32_t mod = S(mac(mac(0, mf ^ 0x7FFFFF, st.registerTap(r[rPosLo])), mf, st.registerTap(r[rPosHi])));

    // 6. Diffusers.
    {
        const std::int32_t t3848 = st.tap(3848);
        const std::int32_t d1 = S(mac(0, k[cP110], st.tap(3074)));
        st.write(3075, S(mac(mac(0, k[cP0], t3848), k[cP110], st.tap(3074))));
        st.write(3849, S(mac(mac(0, k[cP4], t3848), k[cP3], d1)));
    }
    Acc acc6814;
    {
        const std::int32_t t6813 = st.tap(6813);
        const std::int32_t t5343 = st.tap(5343);
        const std::int32_t d2 = S(mac(0, k[cP110], t5343));
        st.write(5344, S(mac(mac(0, 0x3C0000, t6813), k[cP110], t5343)));
        acc6814 = mac(mac(0, 0x63E000, t6813), -0x3C0000, d2);
        st.write(6814, S(acc6814));
    }

    // 7. Tank: the mono send of bus 2 and the shaped signal, fed back through the diffusers.
    const std::int32_t m24 = (Sprime(mac(mac(0, k[cP122], fromWord(in[4])), k[cP124], shaped)) >> 1)
                             + (Sprime(mac(mac(0, k[cP122], fromWord(in[5])), k[cP124], shaped)) >> 1);
    const std::int32_t e = S(mac(load(m24, acc6814), k[cP110], st.tap(7613)));
    const std::int32_t t1207 = st.tap(1207);
    st.write(805, S(mac(mac(mac(0, k[cP0], t1207), k[cP1], r[rDamp]), k[cP2], e)));
    const std::int32_t damp = S(mac(mac(0, k[cP1], r[rDamp]), k[cP2], e));
    st.write(1208, S(mac(mac(0, k[cP4], t1207), k[cP3], damp)));

    // 8. Wet taps.
    const std::int32_t wetL =
        S(mac(mac(mac(0, 0x4EB852, st.tap(1154)), -0x47AE15, st.tap(5716)), k[cP41], st.tap(3125)));
    const Acc accWetR = mac(mac(mac(0, 0x34CCCC, st.tap(7154)), -0x526667, st.tap(6457)), 0x633333, st.tap(1658));
    const std::int32_t wetR = S(accWetR);

    // 9. Shaper gain and the five filter stages.
    const std::int32_t b = S(mac(0, k[cP153], shaperB));
    const std::int32_t f1 = S(mac(mac(0, r[rK2], r[rF1]), r[rK1], b));
    const std::int32_t f2 = S(mac(mac(0, r[rK2], r[rF2]), r[rK1], f1));
    const std::int32_t f3 = S(mac(mac(0, r[rK3], r[rF3]), k[cP146], f2));
    const std::int32_t f4 = S(mac(mac(0, r[rK3], r[rF4]), k[cP146], f3));
    const std::int32_t shapedNext = S(mac(mac(0, r[rK3], shaped), k[cP146], f4));

    // 10. Input high-pass.
    const std::int32_t hp = S(mac(mac(mac(0, 0x7FDCFC, x), -0x7FDCFC, r[rX]), 0x7FB9F8, r[rHp]));

    // 11. Envelope and peak.
    const std::int32_t level = onesAbs(Splus(mac(0, 0x6C172, hp)));
    const std::int32_t env = S(mac(load(level, accP), 0x7BB2FF, r[rEnv]));
    const std::int32_t peak = p == kMin24 ? p : std::max(env, p);

    // 12. Gate with hysteresis.
    const bool closed = env < r[rThr];
    const std::int32_t thr = closed ? 0x4000 : 0x800;
    const std::int32_t target = closed ? 0x28F : (k[cP137] == kMin24 || peak < k[cP137] ? a : 0xFFFF);
    const std::int32_t gain = S(accGain);

    // 13. Loop sum (the previous sample's tap) and the mono wet fed back.
    const std::int32_t sum = S(mac(mac(0, 0x400000, r[rMod]), 0x400000, x));
    const std::int32_t fb = S(mac(load(wetL >> 1, accWetR), 0x400000, wetR));

    // 14. Drive: 32 times the gained delayed loop signal (wrapping in 32 bits), clipped thrice.
    const std::int32_t product = S(mac(0, r[rGain], st.tap(804)));
    const std::int32_t d0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(product) << 13) >> 8;
    const std::int32_t d1 = lim4(d0);
    const std::int32_t d2 = lim4(S(mac(0, k[cP143], d1)));
    const std::int32_t drive = lim4(d2);

    // 15. Oscillator and the next tap positions.
    std::int32_t s = r[rS];
    std::int32_t c = r[rC];
    osc(s, c, k[cP133]);
    const std::int32_t m = std::min(Splus(mac(0, 0xB000, s)), 0x7F4FFF) + 0xB000;
    const std::int32_t posLo = m & ~0xFF;
    const std::int32_t posHi = L(std::int64_t{step} + posLo);

    // 16 and 17. Coefficients for the next sample, and the commit.
    r[rK1] = k[cP145] ^ 0x7FFFFF;
    r[rK2] = neg24(k[cP145]);
    r[rK3] = k[cP146] ^ 0x7FFFFF;
    r[rMask] = ~0xFF;
    r[rShaped] = shapedNext;
    st.wetL = wetL;
    st.wetR = wetR;
    r[rXPrev] = r[rX];
    r[rX] = x;
    r[rHp] = hp;
    r[rPeak] = peak;
    r[rEnv] = env;
    r[rGain] = gain;
    r[rTarget] = target;
    r[rThr] = thr;
    r[rSum] = sum;
    r[rFb] = fb;
    r[rLoopIn] = loopIn;
    r[rLoopHp] = loopHp;
    r[rDrive] = drive;
    r[rS] = s;
    r[rC] = c;
    r[rMod] = mod;
    r[rM] = m;
    r[rPosHi] = posHi;
    r[rPosLo] = posLo;
    r[rF1] = f1;
    r[rF2] = f2;
    r[rF3] = f3;
    r[rF4] = f4;
    r[rDamp] = damp;
    st.stepBase();
}

} // namespace vek
