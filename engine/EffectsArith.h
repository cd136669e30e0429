#pragma once
// The effects processor's arithmetic: signed 24-bit values in int32, products doubled into a
// 64-bit accumulator and taken back to 24 bits with saturation, 16-bit delay words. The
// accumulator is passed explicitly, because a step that starts from a loaded value takes the
// low bits of a named earlier step's accumulator, not always of the one just before it.
#include <cstdint>

#include "common/Arith.h"

namespace vek::fx {

using Acc = std::int64_t;

inline constexpr std::int32_t kMax24 = 0x7FFFFF;
inline constexpr std::int32_t kMin24 = -0x800000;
inline constexpr Acc kAccLimit = Acc{1} << 47;

// One product term: 2 x c x. Both are 24-bit, so a term stays below 2^48 and a handful of
// them cannot overflow the 64-bit accumulator.
constexpr Acc mac(Acc a, std::int32_t c, std::int32_t x) noexcept
{
    return a + 2 * static_cast<Acc>(c) * static_cast<Acc>(x);
}

// A step that starts from v: v at bits 24.., plus the previous accumulator's low 24 bits with
// bit 0 cleared.
constexpr Acc load(std::int32_t v, Acc previous) noexcept
{
    return static_cast<Acc>(v) * (Acc{1} << 24) + static_cast<Acc>(static_cast<std::uint64_t>(previous) & 0xFFFFFEu);
}

// Whether a lies in [-2^47, 2^47), as one test: a + 2^47 in [0, 2^48).
constexpr bool inRange(Acc a) noexcept
{
    return (static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(kAccLimit)) >> 48 == 0;
}

// S: the step result, saturated when the accumulator leaves [-2^47, 2^47).
constexpr std::int32_t S(Acc a) noexcept
{
    if (inRange(a))
        return static_cast<std::int32_t>(a >> 24);
    return a < 0 ? kMin24 : kMax24;
}

// S': saturates to 0x7FFFFE on the positive side (its result is halved next).
constexpr std::int32_t Sprime(Acc a) noexcept
{
    if (inRange(a))
        return static_cast<std::int32_t>(a >> 24);
    return a < 0 ? kMin24 : kMax24 - 1;
}

// S+: the plain shift, no overflow test (the int32 keeps the low 32 bits).
constexpr std::int32_t Splus(Acc a) noexcept { return static_cast<std::int32_t>(a >> 24); }

// L: the limit of a plain sum of 24-bit values.
constexpr std::int32_t L(std::int64_t x) noexcept
{
    if (x < -kMax24)
        return kMin24;
    if (x >= kMax24)
        return kMax24;
    return static_cast<std::int32_t>(x);
}

// 24-bit negation: -(-0x800000) stays -0x800000.
constexpr std::int32_t neg24(std::int32_t x) noexcept { return wrapNeg32(wrapShl32(x, 8)) >> 8; }

// The low 24 bits of a 32-bit value as a signed 24-bit register value.
constexpr std::int32_t reg24(std::int32_t v) noexcept { return signExtend(static_cast<std::uint32_t>(v), 24); }

// A bus value or a delay word as a 24-bit value, and a step result as the delay word it stores.
constexpr std::int32_t fromWord(std::int16_t w) noexcept { return static_cast<std::int32_t>(w) * 256; }
constexpr std::int16_t toWord(std::int32_t r) noexcept { return wrap16(r >> 8); }

} // namespace vek::fx
