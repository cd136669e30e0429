// Every effect algorithm over a long random run, against digests of its output and final state.
// The digests were taken once from the step-by-step implementation of the algorithms before any of
// them was rearranged for speed: they hold later rearrangements to the same bits; they are not
// worked out from the instrument (the other effect tests do that).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "engine/EffectsUnit.h"

namespace vek {
namespace {

struct Lcg
{
    std::uint32_t x;
    std::uint32_t next() noexcept { return x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu; }
};

struct Digest
{
    std::uint64_t h = 0xCBF29CE484222325ull; // FNV-1a
    void add(std::uint32_t v) noexcept
    {
        for (int b = 0; b < 4; ++b)
        {
            h ^= (v >> (8 * b)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    }
};

// The run: coefficients of both signs and any size (register taps and modulation depths
// included), noise on all eight buses with silent stretches (the silence hold), more samples than
// the delay memory's circle so that the addresses wrap, and a parameter reload half-way.
std::uint64_t runDigest(int algorithm)
{
    auto unit = std::make_unique<EffectsUnit>();
    setEffectAlgorithm(*unit, algorithm);
    unit->idleThreshold = 700;
    Lcg c{static_cast<std::uint32_t>(17 + algorithm)};
    EffectBlock block{};
    const auto fillBlock = [&] {
        for (std::int32_t& v : block)
        {
            const std::uint32_t r = c.next();
            // Mostly moderate values, some full scale, some small (rates, depths, offsets).
            const auto m = static_cast<std::int32_t>((r >> 4) % (r % 5 == 0 ? 0x800000u : 0x300000u));
            v = r % 7 == 0 ? -m : (r % 11 == 0 ? static_cast<std::int32_t>(r % 0x4000) : m);
        }
        block[127] = 0x7FFFFF;
        loadEffectParameters(*unit, block);
    };
    fillBlock();
    Lcg noise{static_cast<std::uint32_t>(5 + algorithm)};
    Digest d;
    constexpr int kSamples = 70000;
    for (int n = 0; n < kSamples; ++n)
    {
        if (n == kSamples / 2)
            fillBlock();
        std::int16_t in[8] = {};
        const bool quiet = (n / 1500) % 4 == 3;
        for (auto& v : in)
            v = quiet ? 0 : static_cast<std::int16_t>(static_cast<std::int16_t>(noise.next() >> 8) >> 1);
        std::int16_t out[2];
        runEffect(*unit, in, out);
        d.add(static_cast<std::uint16_t>(out[0])
              | static_cast<std::uint32_t>(static_cast<std::uint16_t>(out[1])) << 16);
    }
    const EffectAlgorithmState& st = *unit->selected();
    for (const std::int32_t r : st.reg)
        d.add(static_cast<std::uint32_t>(r));
    d.add(static_cast<std::uint32_t>(st.wetL));
    d.add(static_cast<std::uint32_t>(st.wetR));
    d.add(st.base);
    for (const std::int16_t w : st.memory)
        d.add(static_cast<std::uint16_t>(w));
    return d.h;
}

TEST(EffectAlgorithms, LongRandomRunsKeepTheirDigests)
{
    const std::array<std::uint64_t, kAlgorithmCount> digests = {
        0x492327d8b67165bfull, 0xe32e27c3c11f5fccull, 0x40a0fcaa8f1994e8ull, 0x9ef6ccee3dce55dbull,
        0x91894d0b0b4403f8ull, 0x4e9a01d3008d475aull, 0xef92163d58c640fcull, 0xd8001032a17e25c1ull,
        0xf573acc7b1466e10ull, 0x474c4a4961fa5036ull};
    for (int a = 1; a <= kAlgorithmCount; ++a)
        EXPECT_EQ(runDigest(a), digests[static_cast<std::size_t>(a - 1)]) << "algorithm " << a;
}

} // namespace
} // namespace vek
