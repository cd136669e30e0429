#pragma once
// The effects signal processor: once per internal sample it takes the eight bus values of the
// voice mix and returns one stereo pair, through one of ten fixed-point algorithms, each on its
// own 64 K-word delay memory. This file holds what every algorithm shares: the delay addressing,
// the output stage, the silence hold, selecting an algorithm and loading its coefficients.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/EffectsArith.h"

namespace vek {

inline constexpr int kEffectBlockSize = 256;
inline constexpr int kAlgorithmCount = 10;
inline constexpr std::size_t kDelayWords = 65536;
inline constexpr std::uint32_t kDelayExtent = 0xFFFFFF;            // size and base of algorithms 1..9
inline constexpr std::uint32_t kDelayExtentAlgorithm10 = 0x1F7DFF; // its circle of 8062 words
inline constexpr std::int32_t kIdleThreshold = 29762;

using EffectBlock = std::array<std::int32_t, kEffectBlockSize>;

// One algorithm's state: its coefficient registers (in the order its table lists them; the
// first five are always P125, P124, P123, P122, P127), its delay memory and addressing, and its
// state registers.
struct EffectAlgorithmState
{
    static constexpr int kMaxCoefficients = 32;
    static constexpr int kMaxRegisters = 64;

    std::array<std::int32_t, kMaxCoefficients> coef{};
    std::vector<std::int16_t> memory; // exactly kDelayWords, allocated once
    std::uint32_t size = kDelayExtent;
    std::uint32_t base = kDelayExtent;
    std::int32_t wetL = 0;
    std::int32_t wetR = 0;
    std::array<std::int32_t, kMaxRegisters> reg{};

    // Memory index of the word at position k (in words) with fraction f (0..255). Inline: every
    // algorithm takes dozens of these per sample.
    std::uint32_t wordIndex(std::uint32_t k, std::uint32_t f = 0) const noexcept
    {
        return reduce(base + size + 256u * k + (f & 0xFFu), size);
    }
    // Memory index for a 24-bit offset in 1/256 words from position 1 (register taps, interp).
    std::uint32_t offsetIndex(std::uint32_t offset24) const noexcept
    {
        return reduce(base + size + 256u + (offset24 & 0xFFFFFFu), size);
    }

    std::int32_t tap(std::uint32_t k) const noexcept { return fx::fromWord(memory[wordIndex(k)]); }
    void write(std::uint32_t k, std::int32_t result) noexcept { memory[wordIndex(k)] = fx::toWord(result); }
    // A constant stored as it is (a word of 1 or 0xFFFF).
    void writeRaw(std::uint32_t k, std::int16_t word) noexcept { memory[wordIndex(k)] = word; }
    // t(1 + r / 256): the position held in register or block value r.
    std::int32_t registerTap(std::int32_t r) const noexcept
    {
        return fx::fromWord(memory[offsetIndex(static_cast<std::uint32_t>(r) & 0xFFFFFFu)]);
    }
    // interp(k; m): the word at position k displaced by m (1/256 words), interpolated; returns
    // the step's accumulator.
    fx::Acc interp(std::uint32_t k, std::int32_t m) const noexcept
    {
        const std::int64_t o = 256 * (static_cast<std::int64_t>(k) - 1) + (m & ~0xFF);
        const auto off1 = static_cast<std::uint32_t>(fx::L(o)) & 0xFFFFFFu;
        const auto off2 = static_cast<std::uint32_t>(fx::L(o + 256)) & 0xFFFFFFu;
        const std::int32_t w1 = fx::fromWord(memory[offsetIndex(off1)]);
        const std::int32_t w2 = fx::fromWord(memory[offsetIndex(off2)]);
        const std::int32_t f = (m & 0xFF) << 15;
        return fx::mac(fx::mac(0, f ^ 0x7FFFFF, w1), f, w2);
    }
    // The pointer moves down one word per sample.
    void stepBase() noexcept { base = base < 256 ? size : base - 256; }

    // On the 65536-word circle of algorithms 1..9, while the base keeps the low byte 0xFF it starts
    // with (it steps by whole words), wordIndex(k) for 1 <= k < 65536 is simply base / 256 + k - 1
    // modulo 65536: the reduction drops out of every fixed tap.
    bool wholeWordCircle() const noexcept { return size == kDelayExtent && (base & 0xFFu) == 0xFFu; }
    std::uint32_t wholeWordIndex(std::uint32_t k) const noexcept { return ((base >> 8) + k - 1) & 0xFFFFu; }

    // The address rule: a - (size + 256), repeated while a >= size + 256. The first subtraction
    // may wrap (a position 0 near the bottom of the circle); the repetitions are then a remainder.
    // Most addresses need one more subtraction at most, which is far cheaper than the division.
    static std::uint32_t reduce(std::uint32_t a, std::uint32_t size) noexcept
    {
        const std::uint32_t m = size + 256u;
        std::uint32_t r = a - m;
        if (r >= m)
        {
            r -= m;
            if (r >= m)
                r %= m;
        }
        return (r >> 8) & 0xFFFFu;
    }
};

// Algorithms 2 and 3 (the two reverbs): their state registers in `reg`.
enum Reverb23Register : int
{
    kRev2InL = 0,
    kRev2DampL,
    kRev2LowL,
    kRev2InR,
    kRev2DampR,
    kRev2LowR,
    kRev2Chorus1,
    kRev2Chorus2,
    kRev2OscS,
    kRev2OscC,
    kRev3InF = 0,
    kRev3Damp,
    kRev3OscS,
    kRev3OscC,
};

// Per-sample oscillator steps: osc updates c from the new s, osc2 from the old one.
inline void osc(std::int32_t& s, std::int32_t& c, std::int32_t r) noexcept
{
    s = fx::L(static_cast<std::int64_t>(s) + fx::S(fx::mac(0, r, c)));
    c = fx::L(static_cast<std::int64_t>(c) - fx::S(fx::mac(0, r, s)));
}

inline void osc2(std::int32_t& s, std::int32_t& c, std::int32_t r) noexcept
{
    const std::int32_t s0 = s;
    const std::int32_t c0 = c;
    s = fx::L(static_cast<std::int64_t>(s0) + fx::S(fx::mac(0, r, c0)));
    c = fx::L(static_cast<std::int64_t>(c0) - fx::S(fx::mac(0, r, s0)));
}

// The shared delay stage D(a, b, c; p1..p5) with the eight coefficients c0..c7.
void delayStage(EffectAlgorithmState& st, std::int32_t a, std::int32_t b, std::int32_t c, const std::int32_t coef[8],
                std::uint32_t p1, std::uint32_t p2, std::uint32_t p3, std::uint32_t p4, std::uint32_t p5) noexcept;

// The twelve-section allpass chain C: state[0] = previous input z, state[1..12] = y1..y12.
// `caller` is the accumulator whose low bits the first section's load takes; returns the last
// section's accumulator (its S is y12).
fx::Acc allpassChain(std::int32_t state[13], std::int32_t x, std::int32_t k1, std::int32_t k2, fx::Acc caller) noexcept;

// The chain's second coefficient k2 = -k1 (24-bit negation). At k1 = -1 that negation gives -1
// again: each section then has its zero at +1 and its pole at -1, and the twelve of them lock
// into a full-scale tone at half the sample rate that never dies. k2 = +1 (saturated) keeps the
// sections allpass there.
constexpr std::int32_t chainK2(std::int32_t k1) noexcept { return k1 == fx::kMin24 ? fx::kMax24 : fx::neg24(k1); }

class EffectsUnit
{
public:
    EffectsUnit();

    std::int32_t idleThreshold = kIdleThreshold;
    std::int32_t algorithm = 0; // 0 silent, 1..10
    std::int32_t idleCount = 0;
    std::int16_t minLeft = 0, minRight = 0, maxLeft = 0, maxRight = 0;
    std::int16_t heldLeft = 0, heldRight = 0;
    std::array<EffectAlgorithmState, kAlgorithmCount> states; // algorithm n at n - 1

    EffectAlgorithmState* selected() noexcept
    {
        return algorithm >= 1 && algorithm <= kAlgorithmCount ? &states[static_cast<std::size_t>(algorithm - 1)]
                                                              : nullptr;
    }
    const EffectAlgorithmState* selected() const noexcept { return const_cast<EffectsUnit*>(this)->selected(); }
};

// The block entries algorithm n (1..10) loads into its coefficient registers, in order.
struct CoefficientList
{
    const std::uint8_t* entries;
    int count;
};
CoefficientList coefficientList(int algorithm) noexcept;

void setEffectAlgorithm(EffectsUnit& unit, int n) noexcept;
void loadEffectParameters(EffectsUnit& unit, const EffectBlock& block) noexcept;
void runEffect(EffectsUnit& unit, const std::int16_t in[8], std::int16_t out[2]) noexcept;

// The output stage (first step of every algorithm); u2 and u3 are bus 1 or the algorithm's
// processed bus-1 signal (24-bit).
void outputStage(const EffectAlgorithmState& st, const std::int16_t in[8], std::int32_t u2, std::int32_t u3,
                 std::int16_t out[2]) noexcept;
// The effect sends xL, xR.
void effectSends(const EffectAlgorithmState& st, const std::int16_t in[8], std::int32_t u2, std::int32_t u3,
                 std::int32_t& xL, std::int32_t& xR) noexcept;

} // namespace vek
