// Effect algorithms 1, 5, 6, 8 and 9: one reverb network N (two diffusers, a damped input
// filter, a tank and a modulated tap) run on the algorithm's own memory, alone (1), behind a
// stereo chorus (5, 6), behind a distortion and chorus (9), or followed by a swept allpass
// phaser that feeds back through memory (8).
#include "engine/ReverbNetwork.h"

#include "engine/EffectAlgorithms.h"

namespace vek {

using namespace fx;

namespace {

// Coefficient registers shared by all: the output stage's levels and the sends.
enum : int
{
    kP125 = 0,
    kP124 = 1,
    kP123 = 2,
    kP122 = 3,
    kP127 = 4
};

struct NetworkCoefficients
{
    std::int32_t c[15];
    std::int32_t w0, w1, w2;
    std::uint32_t offset;
    std::int32_t chorusLimit;
    std::uint32_t chorusTap;
};

inline std::int64_t wide(std::int32_t v) noexcept { return v; }

// The network's fixed taps and writes by the general addressing rule, or on the whole-word circle
// (EffectAlgorithmState::wholeWordCircle), which is how the algorithms run unless a state was set
// up otherwise.
struct AnyCircle
{
    EffectAlgorithmState& st;
    std::int32_t tap(std::uint32_t k) const noexcept { return st.tap(k); }
    void write(std::uint32_t k, std::int32_t v) const noexcept { st.write(k, v); }
};

struct WholeWordCircle
{
    EffectAlgorithmState& st;
    std::int32_t tap(std::uint32_t k) const noexcept { return fromWord(st.memory[st.wholeWordIndex(k)]); }
    void write(std::uint32_t k, std::int32_t v) const noexcept { st.memory[st.wholeWordIndex(k)] = toWord(v); }
};

// N(x): returns the accumulator of its last delay write (write(2190)), whose low bits the
// caller's next loaded step takes.
template <typename Circle>
Acc network(EffectAlgorithmState& st, std::int32_t x, const NetworkCoefficients& n) noexcept
{
    const std::int32_t* C = n.c;
    const std::uint32_t o = n.offset;
    std::int32_t* r = st.reg.data();
    const Circle circle{st};
    const auto t = [&](std::uint32_t k) { return circle.tap(k + o); };

    // 1. Input diffuser, fed by the modulated tap.
    const std::int32_t t6062 = t(6062);
    const std::int32_t t4352 = t(4352);
    Acc a = mac(mac(0, C[3], t6062), C[2], t4352);
    circle.write(6063 + o, S(a));
    a = mac(load(t4352, a), C[1], t6062);
    const std::int32_t a1 = S(a);
    const std::int32_t t5049 = t(5049);
    a = mac(mac(0, 0x780000, t5049), -0x200000, a1);
    circle.write(5050 + o, S(a));
    a = mac(load(a1, a), 0x200000, t5049);
    const std::int32_t a2 = S(a);
    const std::int32_t chorus = r[net::kChorus];
    a = mac(mac(0, 0x780000, chorus), -0x200000, a2);
    circle.write(4353 + o, S(a));
    a = mac(load(a2, a), 0x200000, chorus);
    circle.write(1 + o, S(a));

    // 2. Input filter and damping.
    const std::int32_t inN = S(mac(mac(0, C[7], r[net::kIn]), C[8], x));
    const std::int32_t lowN = S(mac(mac(0, 0x700000, r[net::kLow]), 0x100000, r[net::kDamp]));
    a = mac(mac(0, C[5], r[net::kDamp]), C[6], t(7168));
    const std::int32_t dampN = S(a);

    // 3. Tank.
    const std::int32_t t1156 = t(1156);
    a = mac(mac(mac(load(inN, a), C[9], t1156), C[4], lowN), C[0], dampN);
    circle.write(988 + o, S(a));
    a = mac(mac(load(inN, a), C[4], lowN), C[0], dampN);
    const std::int32_t a6 = S(a);
    a = mac(mac(0, C[11], t1156), C[10], a6);
    const std::int32_t a7 = S(a);
    const std::int32_t t1433 = t(1433);
    a = mac(mac(0, C[11], t1433), C[10], a7);
    circle.write(1434 + o, S(a));
    a = mac(load(a7, a), C[9], t1433);
    circle.write(1157 + o, S(a));

    // 4. Taps read before the second diffuser writes: g (no offset) and the modulated tap,
    // displaced by the oscillator before its step.
    const std::int32_t g = st.registerTap(C[14]);
    std::int32_t m = S(mac(0, C[13], r[net::kS]));
    if (m > n.chorusLimit)
        m = n.chorusLimit;
    const Acc chorusAcc = st.interp(n.chorusTap, m);

    // 5. Output diffuser.
    const std::int32_t t4109 = t(4109);
    const std::int32_t t2189 = t(2189);
    a = mac(mac(0, C[3], t4109), C[2], t2189);
    circle.write(4110 + o, S(a));
    a = mac(load(t2189, a), C[1], t4109);
    const std::int32_t a8 = S(a);
    const std::int32_t t3559 = t(3559);
    a = mac(mac(0, 0x780000, t3559), -0x200000, a8);
    circle.write(3560 + o, S(a));
    const Acc handOff = mac(load(a8, a), 0x200000, t3559);
    circle.write(2190 + o, S(handOff));

    // 6. Wet pair (the right side takes w0 twice) and the filter states.
    st.wetL = S(mac(mac(mac(0, n.w2, t(6447)), n.w1, t(4136)), n.w0, t(1438)));
    st.wetR = S(mac(mac(mac(0, n.w2, g), n.w0, t(4290)), n.w0, t(1676)));
    r[net::kIn] = inN;
    r[net::kDamp] = dampN;
    r[net::kLow] = lowN;

    // 7. The modulated tap and its oscillator.
    r[net::kChorus] = S(chorusAcc);
    osc(r[net::kS], r[net::kC], C[12]);
    return handOff;
}

Acc network(EffectAlgorithmState& st, std::int32_t x, const NetworkCoefficients& n) noexcept
{
    return st.wholeWordCircle() ? network<WholeWordCircle>(st, x, n) : network<AnyCircle>(st, x, n);
}

// Algorithms 1 and 8 take all fifteen from the block (coefficient registers 5..19).
NetworkCoefficients blockNetwork(const EffectAlgorithmState& st) noexcept
{
    NetworkCoefficients n{};
    for (int i = 0; i < 15; ++i)
        n.c[i] = st.coef[static_cast<std::size_t>(5 + i)];
    n.w0 = 0x500000;
    n.w1 = 0x380000;
    n.w2 = 0x100000;
    n.offset = 0;
    n.chorusLimit = 0x7C66FF;
    n.chorusTap = 922;
    return n;
}

// Algorithms 5, 6 and 9 take C0, C1, C2, C3, C5, C6 from the block and fix the rest.
NetworkCoefficients fixedNetwork(const EffectAlgorithmState& st, int first) noexcept
{
    const auto p = [&](int i) { return st.coef[static_cast<std::size_t>(first + i)]; };
    NetworkCoefficients n{{p(0), p(1), p(2), p(3), 0x73333, p(4), p(5), 0xF5C2, 0x7F0A3D, 0x333333, -0x333334, 0x6B851E,
                           0x1300, 0x800, 0x1FFF00},
                          0x555555,
                          0x3BBBBC,
                          0x111110,
                          1024,
                          0x7866FF,
                          1946};
    return n;
}

// The mono network input of algorithms 1 and 8: each side's send halved.
std::int32_t halvedSends(const EffectAlgorithmState& st, const std::int16_t in[8], std::int32_t u2,
                         std::int32_t u3) noexcept
{
    const std::int32_t right = Sprime(mac(mac(0, st.coef[kP122], fromWord(in[5])), st.coef[kP124], u3));
    const std::int32_t left = Sprime(mac(mac(0, st.coef[kP122], fromWord(in[4])), st.coef[kP124], u2));
    return (right >> 1) + (left >> 1);
}

// The mono network input of algorithms 5, 6 and 9: the two sends summed, times about 0.7071.
std::int32_t scaledSends(const EffectAlgorithmState& st, const std::int16_t in[8], std::int32_t u2,
                         std::int32_t u3) noexcept
{
    const std::int32_t right = S(mac(mac(0, st.coef[kP122], fromWord(in[5])), st.coef[kP124], u3));
    const std::int32_t left = S(mac(mac(0, st.coef[kP122], fromWord(in[4])), st.coef[kP124], u2));
    return Splus(mac(0, 0x5A8240, L(wide(right) + left)));
}

std::int32_t h(std::int32_t v) noexcept { return S(mac(0, 0x5A8240, v)); }

// The chorus's memory-held constants: the depth, the mask and the one-word step are read
// back from what the previous sample stored (all 0 in the first sample after selection).
struct ChorusWords
{
    std::int32_t depth, mask, step;
};

ChorusWords readChorusWords(const EffectAlgorithmState& st) noexcept
{
    return {st.tap(1022), st.tap(1024), st.tap(1020)};
}

void writeChorusInputs(EffectAlgorithmState& st, std::int32_t depthEntry, std::int32_t line1,
                       std::int32_t line510) noexcept
{
    st.writeRaw(1023, static_cast<std::int16_t>(-1));
    st.write(1021, depthEntry);
    st.write(1, line1);
    st.write(510, line510);
}

// interp(1; m) with the mask and step taken from memory.
std::int32_t chorusTap(const EffectAlgorithmState& st, std::int32_t m, const ChorusWords& w) noexcept
{
    const std::int32_t masked = m & w.mask;
    const auto off1 = static_cast<std::uint32_t>(masked) & 0xFFFF00u;
    const auto off2 = static_cast<std::uint32_t>(L(wide(masked) + w.step)) & 0xFFFFFFu;
    const std::int32_t w1 = fromWord(st.memory[st.offsetIndex(off1)]);
    const std::int32_t w2 = fromWord(st.memory[st.offsetIndex(off2)]);
    const std::int32_t f = (m & 0xFF) << 15;
    return S(mac(mac(0, f ^ 0x7FFFFF, w1), f, w2));
}

// Algorithms 5 and 6 (coefficient registers of the chorus at `c`: P133, P107, P104, P103,
// P100, P99, P141, P134). Returns with tap0..tap3 updated.
void chorus4(EffectAlgorithmState& st, const std::int16_t in[8], const std::int32_t* c) noexcept
{
    std::int32_t* r = st.reg.data();
    const ChorusWords w = readChorusWords(st);
    writeChorusInputs(st, c[6], S(mac(mac(0, 0x7FFFFF, fromWord(in[2])), c[7], r[net::kTap0 + 2])),
                      S(mac(mac(0, 0x7FFFFF, fromWord(in[3])), c[7], r[net::kTap0 + 1])));
    osc2(r[net::kS1], r[net::kC1], c[0]);
    osc2(r[net::kS2], r[net::kC2], c[1]);
    // The loads chain their low bits in this order: m0, m2, m1, m3.
    Acc a = mac(mac(0, 0x7FFFFF, c[2]), w.depth, r[net::kS1]);
    const std::int32_t m0 = S(a);
    a = mac(load(c[4], a), w.depth, r[net::kC1]);
    const std::int32_t m2 = S(a);
    a = mac(load(c[3], a), w.depth, r[net::kS2]);
    const std::int32_t m1 = S(a);
    a = mac(load(c[5], a), w.depth, r[net::kC2]);
    const std::int32_t m3 = S(a);
    r[net::kTap0 + 0] = chorusTap(st, m0, w);
    r[net::kTap0 + 1] = chorusTap(st, m1, w);
    r[net::kTap0 + 2] = chorusTap(st, m2, w);
    r[net::kTap0 + 3] = chorusTap(st, m3, w);
    st.writeRaw(1019, 1);
}

} // namespace

namespace net {

void resetNetworkRegisters(EffectAlgorithmState& st, int algorithm) noexcept
{
    std::int32_t* r = st.reg.data();
    switch (algorithm)
    {
    case 1: r[kS] = 0x7FFFFD; break;
    case 5:
    case 6:
        r[kS] = 0x7FFFFD;
        r[kS1] = 0x7FFFFD;
        r[kS2] = 0x7FFFFD;
        break;
    case 9:
        r[kS] = 0x7FFFFD;
        r[kS1] = 0x7FFFFD;
        break;
    case 8:
        r[kS] = -0x800000;
        r[kPhS] = -0x800000;
        break;
    default: break;
    }
}

} // namespace net

void runAlgorithm1(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    const std::int32_t u2 = fromWord(in[2]);
    const std::int32_t u3 = fromWord(in[3]);
    outputStage(st, in, u2, u3, out);
    network(st, halvedSends(st, in, u2, u3), blockNetwork(st));
    st.stepBase();
}

// Coefficient registers of algorithm 5: 5 P119, 6 P118, 7..14 the chorus, 15..20 the network's.
void runAlgorithm5(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    std::int32_t* r = st.reg.data();
    outputStage(st, in, r[net::kU2], r[net::kU3], out);
    chorus4(st, in, &st.coef[7]);
    const std::int32_t p119 = st.coef[5];
    const std::int32_t p118 = st.coef[6];
    const std::int32_t* tap = &r[net::kTap0];
    r[net::kU2] = S(mac(mac(0, p118, L(wide(h(tap[0])) + h(tap[1]))), p119, fromWord(in[2])));
    r[net::kU3] = S(mac(mac(0, p118, L(wide(h(tap[3])) + h(tap[2]))), p119, fromWord(in[3])));
    network(st, scaledSends(st, in, r[net::kU2], r[net::kU3]), fixedNetwork(st, 15));
    st.stepBase();
}

// Coefficient registers of algorithm 6: 5..10 the network's, 11..18 the chorus, 19 P136.
void runAlgorithm6(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    std::int32_t* r = st.reg.data();
    outputStage(st, in, r[net::kU2], r[net::kU3], out);
    chorus4(st, in, &st.coef[11]);
    const std::int32_t dry = st.coef[19] >> 1;
    const std::int32_t* tap = &r[net::kTap0];
    const auto half = [](std::int32_t v) { return S(mac(0, 0x3FFFFF, v)); };
    r[net::kU2] = S(mac(mac(0, 0x400000, L(wide(half(tap[1])) + half(tap[0]))), dry, fromWord(in[2])));
    r[net::kU3] = S(mac(mac(0, 0x400000, L(wide(half(tap[3])) + half(tap[2]))), dry, fromWord(in[3])));
    network(st, scaledSends(st, in, r[net::kU2], r[net::kU3]), fixedNetwork(st, 5));
    st.stepBase();
}

// Coefficient registers of algorithm 8: 5..19 the network's, 20 P134, 21 P140, 22 P141,
// 23 P142, 24 P136.
void runAlgorithm8(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    std::int32_t* r = st.reg.data();
    const std::int32_t ph = r[net::kPh];
    outputStage(st, in, ph, ph, out);
    const Acc handOff = network(st, halvedSends(st, in, ph, ph), blockNetwork(st));

    // The bus-1 pair as int16 values summed: halved is << 7, quartered << 6.
    const std::int32_t busSum = std::int32_t{in[2]} + std::int32_t{in[3]};
    const std::int32_t e = st.tap(7192);
    Acc a = mac(load(busSum * 128, handOff), st.coef[20], e);
    const std::int32_t cx = S(a);
    a = mac(load(st.coef[21], a), st.coef[22], r[net::kPhS]);
    const std::int32_t k1 = S(a);
    r[net::kK2] = chainK2(k1);
    std::int32_t* chain = &r[net::kChain];
    a = mac(mac(0, 0x400000, chain[12]), st.coef[24], busSum * 64);
    r[net::kPh] = S(a);
    a = allpassChain(chain, cx, k1, r[net::kK2], a);
    st.write(7169, S(a));
    osc(r[net::kPhS], r[net::kPhC], st.coef[23]);
    st.stepBase();
}

namespace {

// lim4: four times v, limited, where only the positive side saturates to full scale.
std::int32_t lim4(std::int32_t v) noexcept { return v >= 0x200000 ? 0x7FFFFF : 4 * (v < -0x200000 ? -0x200000 : v); }

} // namespace

// Coefficient registers of algorithm 9: 5..10 the network's, 11 P143, 12 P133, 13 P104,
// 14 P100, 15 P141, 16 P134, 17 P118, 18 P119.
void runAlgorithm9(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    std::int32_t* r = st.reg.data();
    const std::int32_t* c = st.coef.data();
    outputStage(st, in, r[net::kU2], r[net::kU3], out);

    // Distortion of bus 1 left: 2r - r^3/2 on 16 x in2, used from the next sample on.
    const std::int32_t rr = lim4(lim4(fromWord(in[2])));
    const std::int32_t cube = Sprime(mac(0, S(mac(0, rr, rr)), rr));
    const std::int32_t dist = L(wide(L(wide(rr) - ((cube & ~1) >> 1))) + rr);
    r[net::kTone] = S(mac(mac(0, 0x600000, r[net::kTone]), 0x200000, S(mac(0, c[11], r[net::kDist]))));
    r[net::kDist] = dist;
    const std::int32_t d = L(wide(fromWord(in[3])) + r[net::kTone]);

    const ChorusWords w = readChorusWords(st);
    writeChorusInputs(st, c[15], S(mac(mac(0, 0x7FFFFF, d), c[16], r[net::kTap0 + 1])),
                      S(mac(mac(0, 0x7FFFFF, d), c[16], r[net::kTap0])));
    osc2(r[net::kS1], r[net::kC1], c[12]);
    Acc a = mac(mac(0, 0x7FFFFF, c[13]), w.depth, r[net::kS1]);
    const std::int32_t m0 = S(a);
    a = mac(load(c[14], a), w.depth, r[net::kC1]);
    const std::int32_t m1 = S(a);
    r[net::kTap0] = chorusTap(st, m0, w);
    r[net::kTap0 + 1] = chorusTap(st, m1, w);
    st.writeRaw(1019, 1);

    r[net::kU2] = S(mac(mac(0, c[17], h(r[net::kTap0])), c[18], d));
    r[net::kU3] = S(mac(mac(0, c[17], h(r[net::kTap0 + 1])), c[18], d));
    network(st, scaledSends(st, in, r[net::kU2], r[net::kU3]), fixedNetwork(st, 5));
    st.stepBase();
}

} // namespace vek
