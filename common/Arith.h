#pragma once
// Wrapping and saturating integer helpers. The firmware's arithmetic wraps at 16 and 32 bits;
// signed overflow is undefined in C++, so every such step goes through unsigned arithmetic here.
#include <algorithm>
#include <cstdint>

namespace vek {

constexpr std::int32_t wrapAdd32(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapSub32(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapMul32(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapNeg32(std::int32_t a) noexcept
{
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}

// Left shift of a signed value as the 68000 does it (bits shifted out are lost).
constexpr std::int32_t wrapShl32(std::int32_t a, unsigned s) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (s & 31u));
}

constexpr std::int64_t wrapShl64(std::int64_t a, unsigned s) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << (s & 63u));
}

constexpr std::int16_t wrap16(std::int32_t a) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) & 0xFFFFu));
}

constexpr std::int16_t wrapAdd16(std::int16_t a, std::int16_t b) noexcept
{
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b)));
}

constexpr std::int8_t wrap8(std::int32_t a) noexcept
{
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint32_t>(a) & 0xFFu));
}

template <typename T>
constexpr T saturate(std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept
{
    return static_cast<T>(std::clamp(v, lo, hi));
}

constexpr std::int16_t saturate16(std::int64_t v) noexcept { return saturate<std::int16_t>(v, -32768, 32767); }

constexpr std::int32_t saturate24(std::int64_t v) noexcept { return saturate<std::int32_t>(v, -0x800000, 0x7FFFFF); }

constexpr std::int32_t saturate32(std::int64_t v) noexcept { return saturate<std::int32_t>(v, INT32_MIN, INT32_MAX); }

// Arithmetic right shift of a signed value (defined for negatives since C++20).
constexpr std::int32_t asr32(std::int32_t a, unsigned s) noexcept { return a >> (s & 31u); }
constexpr std::int64_t asr64(std::int64_t a, unsigned s) noexcept { return a >> (s & 63u); }

// Sign extension of the low `bits` bits.
constexpr std::int32_t signExtend(std::uint32_t v, unsigned bits) noexcept
{
    const std::uint32_t m = 1u << (bits - 1);
    v &= (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    return static_cast<std::int32_t>((v ^ m) - m);
}

} // namespace vek
