#include "engine/Render.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/Arith.h"
#include "common/VectorBuild.h"

#if VEK_X86_DISPATCH
#include <immintrin.h>
#endif

namespace vek {

bool advanceTickSchedule(std::int32_t& countdown, double& remainder) noexcept
{
    const std::int32_t before = countdown;
    countdown = wrapSub32(before, 1);
    if (before > 1)
        return false;
    const double r = remainder + kInternalRate;
    const double q = static_cast<double>(static_cast<std::int64_t>(r / 1000.0));
    countdown = static_cast<std::int32_t>(q);
    remainder = r - 1000.0 * q;
    return true;
}

namespace {

inline std::int32_t lowPass(std::int32_t y, std::int32_t in, std::int32_t c) noexcept
{
    return wrapAdd32(y, wrapMul32(wrapSub32(in, y), c) / 4096);
}

inline std::int32_t highPass(std::int32_t y, std::int32_t d, std::int32_t c) noexcept
{
    return wrapAdd32(wrapAdd32(wrapMul32(y, c) / 8192, y / 2), d);
}

inline std::int32_t waveSample(const std::int16_t* wave, std::size_t length, std::uint32_t index) noexcept
{
    return index < length ? wave[index] : 0;
}

inline std::int32_t interpolate(const std::int16_t* wave, std::size_t length, std::uint32_t position) noexcept
{
    const std::uint32_t idx = position >> 9;
    const std::int32_t a = waveSample(wave, length, idx);
    const std::int32_t b = waveSample(wave, length, (idx + 1u) & 0xFFFFFu);
    const std::int32_t frac = static_cast<std::int32_t>(position & 0x1FFu);
    return (a * (512 - frac) + b * frac) >> 9;
}

} // namespace

void renderOscillatorSample(Oscillator& o, const std::int16_t* wave, std::size_t waveLength,
                            std::int32_t acc[8]) noexcept
{
    if (o.ended || o.halted)
        return;
    const std::int32_t x = interpolate(wave, waveLength, o.position);
    const std::int32_t cA = o.cutoffA, cB = o.cutoffB;

    o.stage2Previous = o.stage2;
    o.stage3Previous = o.stage3;
    o.stage1 = lowPass(o.stage1, x, cA);
    o.stage2 = lowPass(o.stage2, o.stage1, cA);
    switch (o.filterMode)
    {
    case 0:
        o.stage3 = highPass(o.stage3, wrapSub32(o.stage2, o.stage2Previous), cB);
        o.stage4 = highPass(o.stage4, wrapSub32(o.stage3, o.stage3Previous), cB);
        break;
    case 1:
        o.stage3 = lowPass(o.stage3, o.stage2, cA);
        o.stage4 = highPass(o.stage4, wrapSub32(o.stage3, o.stage3Previous), cB);
        break;
    case 2:
        o.stage3 = lowPass(o.stage3, o.stage2, cB);
        o.stage4 = lowPass(o.stage4, o.stage3, cB);
        break;
    case 3:
        o.stage3 = lowPass(o.stage3, o.stage2, cA);
        o.stage4 = lowPass(o.stage4, o.stage3, cB);
        break;
    default:
        o.stage3 = o.stage2;
        o.stage4 = lowPass(o.stage4, o.stage3, cB);
        break;
    }

    const std::uint32_t p =
        o.backward ? o.position - static_cast<std::uint32_t>(o.step) : o.position + static_cast<std::uint32_t>(o.step);
    const std::uint32_t next = p & kPositionMask;

    const int bus = (o.bus & 3) * 2;
    // 64-bit product, shifted, low 32 bits kept.
    const auto scaled = [&](std::int32_t gain) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(asr64(std::int64_t{o.stage4} * gain, 11)) & 0xFFFFFFFFu));
    };
    acc[bus] = wrapAdd32(acc[bus], scaled(gainTable[o.gainLeft]));
    acc[bus + 1] = wrapAdd32(acc[bus + 1], scaled(gainTable[o.gainRight]));

    const bool crossed = o.backward ? next < o.loopStart : next > o.loopEnd;
    if (!crossed)
        o.position = next;
    else if (!o.loopOn)
    {
        o.ended = 1;
        o.position = next;
    }
    else if (o.alternate)
    {
        const std::uint32_t bound = o.backward ? o.loopStart : o.loopEnd;
        o.backward = o.backward ? 0 : 1;
        o.position = (2u * bound - p) & kPositionMask;
    }
    else
        o.position = (o.backward ? p + o.loopEnd - o.loopStart : p + o.loopStart - o.loopEnd) & kPositionMask;
}

namespace {

// The lane group of a filter mode: 0..3 each have their own, every other mode copies stage 2.
constexpr int modeGroup(std::uint8_t filterMode) noexcept { return filterMode < 4 ? filterMode : 4; }

// Vectors of 32-bit lanes: eight for the AVX2 build, four for the others (twice as many
// registers of half the width would only spill). Sums, differences and products go through the
// unsigned form, which wraps as the firmware's registers do; comparisons give lane masks (all
// ones or zero).
typedef std::int32_t Lanes8 __attribute__((vector_size(32)));
typedef std::uint32_t Unsigned8 __attribute__((vector_size(32)));
typedef std::int32_t Lanes4 __attribute__((vector_size(16)));
typedef std::uint32_t Unsigned4 __attribute__((vector_size(16)));
static_assert(sizeof(Lanes8) == OscillatorBank::kLanes * sizeof(std::int32_t));

template <typename V>
struct UnsignedLanes;
template <>
struct UnsignedLanes<Lanes8>
{
    using type = Unsigned8;
};
template <>
struct UnsignedLanes<Lanes4>
{
    using type = Unsigned4;
};
template <typename V>
using Unsigned = typename UnsignedLanes<V>::type;

// The same vector as 64-bit lanes.
typedef std::uint64_t Pairs4 __attribute__((vector_size(32)));
typedef std::uint64_t Pairs2 __attribute__((vector_size(16)));
template <typename V>
struct PairLanes;
template <>
struct PairLanes<Lanes8>
{
    using type = Pairs4;
};
template <>
struct PairLanes<Lanes4>
{
    using type = Pairs2;
};

template <typename V, typename T>
VEK_ALWAYS_INLINE V get(const T* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V, typename T>
VEK_ALWAYS_INLINE void put(T* p, V v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

template <typename V>
VEK_ALWAYS_INLINE V add(V a, V b) noexcept
{
    return (V)((Unsigned<V>)a + (Unsigned<V>)b);
}

template <typename V>
VEK_ALWAYS_INLINE V sub(V a, V b) noexcept
{
    return (V)((Unsigned<V>)a - (Unsigned<V>)b);
}

template <typename V>
VEK_ALWAYS_INLINE V mul(V a, V b) noexcept
{
    return (V)((Unsigned<V>)a * (Unsigned<V>)b);
}

template <typename V>
VEK_ALWAYS_INLINE V select(V mask, V a, V b) noexcept
{
    return (a & mask) | (b & ~mask);
}

// A loop bound limited to 2^31 - 1: against positions (below 2^29) it compares as the bound does,
// but as a signed value, which the vector units compare in one step.
template <typename V>
VEK_ALWAYS_INLINE V comparable(V bound) noexcept
{
    return select((V)((Unsigned<V>)bound > 0x7FFFFFFFu), V{} + INT32_MAX, bound);
}

// x / 2^S rounded toward zero: negative values are biased by 2^S - 1 first.
template <int S, typename V>
VEK_ALWAYS_INLINE V divideTowardZero(V x) noexcept
{
    return add(x, (V)((Unsigned<V>)(x >> 31) >> (32 - S))) >> S;
}

// True when any lane is nonzero.
VEK_ALWAYS_INLINE bool anyLane(Lanes4 m) noexcept
{
    typedef std::uint64_t Halves __attribute__((vector_size(16)));
    const Halves h = (Halves)m;
    return (h[0] | h[1]) != 0;
}

VEK_ALWAYS_INLINE bool anyLane(Lanes8 m) noexcept
{
    return anyLane(__builtin_shufflevector(m, m, 0, 1, 2, 3) | __builtin_shufflevector(m, m, 4, 5, 6, 7));
}

// Helpers built for one instruction set. GCC inlines them into the kernel build of that set; clang
// checks their vector arguments before inlining and refuses them, so its builds (the fuzzing
// build) take the plain forms.
#if VEK_X86_DISPATCH && !defined(__clang__)
#define VEK_SET_HELPERS 1
#else
#define VEK_SET_HELPERS 0
#endif

#if VEK_SET_HELPERS
// |x| and x with y's sign (zero where y is zero): the instructions of SSSE3 and AVX2. Not forced
// inline, as a helper of another target cannot be inlined into the shared templates; the compiler
// inlines them once those are in the build's own function.
__attribute__((target("ssse3"))) inline Lanes4 absolute(Lanes4 x) noexcept { return (Lanes4)_mm_abs_epi32((__m128i)x); }
__attribute__((target("ssse3"))) inline Lanes4 withSign(Lanes4 x, Lanes4 y) noexcept
{
    return (Lanes4)_mm_sign_epi32((__m128i)x, (__m128i)y);
}
__attribute__((target("avx2"))) inline Lanes8 absolute(Lanes8 x) noexcept
{
    return (Lanes8)_mm256_abs_epi32((__m256i)x);
}
__attribute__((target("avx2"))) inline Lanes8 withSign(Lanes8 x, Lanes8 y) noexcept
{
    return (Lanes8)_mm256_sign_epi32((__m256i)x, (__m256i)y);
}
// Any lane nonzero, in one test instruction (SSE4.1, AVX).
__attribute__((target("sse4.1"))) inline bool anyLaneTested(Lanes4 m) noexcept
{
    return _mm_testz_si128((__m128i)m, (__m128i)m) == 0;
}
__attribute__((target("avx"))) inline bool anyLaneTested(Lanes8 m) noexcept
{
    return _mm256_testz_si256((__m256i)m, (__m256i)m) == 0;
}
#endif

// Products by a factor below 2^16 (a cutoff, a gain value): the 32-bit multiply of the vector
// unit. `factor` prepares the factor once for several products.
template <typename V>
struct NativeProducts
{
    using Lanes = V;
    static VEK_ALWAYS_INLINE V factor(V f) noexcept { return f; }
    static VEK_ALWAYS_INLINE V times(V a, V f) noexcept { return mul(a, f); }
    // Both below 2^15.
    static VEK_ALWAYS_INLINE V timesSmall(V a, V f) noexcept { return a * f; }
    static VEK_ALWAYS_INLINE bool any(V m) noexcept
    {
#if VEK_SET_HELPERS
        return anyLaneTested(m);
#else
        return anyLane(m);
#endif
    }
    // x / 2^S rounded toward zero.
    template <int S>
    static VEK_ALWAYS_INLINE V quotient(V x) noexcept
    {
#if VEK_SET_HELPERS
        // |x| >> S with x's sign, one step shorter; |INT32_MIN| stays 2^31 read as unsigned.
        return withSign((V)((Unsigned<V>)absolute(x) >> S), x);
#else
        return divideTowardZero<S>(x);
#endif
    }
};

#if VEK_X86_DISPATCH
// The baseline x86-64 vector unit has no 32-bit multiply: a x f mod 2^32 from 16-bit multiplies
// of a's halves by f, which stands in both halves of each lane: the low half's whole product and
// the high half's low 16 bits, shifted up.
struct HalfProducts
{
    using Lanes = Lanes4;
    static VEK_ALWAYS_INLINE Lanes4 factor(Lanes4 f) noexcept { return f | (f << 16); }
    static VEK_ALWAYS_INLINE Lanes4 times(Lanes4 a, Lanes4 f) noexcept
    {
        const Lanes4 low = (Lanes4)_mm_mullo_epi16((__m128i)a, (__m128i)f);
        const Lanes4 high = (Lanes4)_mm_mulhi_epu16((__m128i)a, (__m128i)f);
        return add(low, high << 16);
    }
    static VEK_ALWAYS_INLINE Lanes4 timesSmall(Lanes4 a, Lanes4 f) noexcept
    {
        return (Lanes4)_mm_madd_epi16((__m128i)a, (__m128i)f);
    }
    template <int S>
    static VEK_ALWAYS_INLINE Lanes4 quotient(Lanes4 x) noexcept
    {
        return divideTowardZero<S>(x);
    }
    static VEK_ALWAYS_INLINE bool any(Lanes4 m) noexcept { return anyLane(m); }
};
#endif

// The interpolated wave sample from the pair (a in the low half, b in the high half) and the
// fraction: (a (512 - frac) + b frac) >> 9, as one multiply-add of 16-bit halves where the vector
// unit has it, else as a + ((b - a) frac >> 9) (512 a is a whole multiple).
#if VEK_SET_HELPERS
// Not forced inline: the compiler inlines it once it is in the AVX2 build's function.
__attribute__((target("avx2"))) inline Lanes8 interpolate(Lanes8 words, Lanes8 frac) noexcept
{
    return (Lanes8)_mm256_madd_epi16((__m256i)words, (__m256i)((512 - frac) | (frac << 16))) >> 9;
}
#else
VEK_ALWAYS_INLINE Lanes8 interpolate(Lanes8 words, Lanes8 frac) noexcept
{
    const Lanes8 a = (words << 16) >> 16;
    const Lanes8 b = words >> 16;
    return a + (((b - a) * frac) >> 9);
}
#endif

VEK_ALWAYS_INLINE Lanes4 interpolate(Lanes4 words, Lanes4 frac) noexcept
{
#if VEK_X86_DISPATCH
    return (Lanes4)_mm_madd_epi16((__m128i)words, (__m128i)((512 - frac) | (frac << 16))) >> 9;
#else
    const Lanes4 a = (words << 16) >> 16;
    const Lanes4 b = words >> 16;
    return a + (((b - a) * frac) >> 9);
#endif
}

template <typename P, typename V>
VEK_ALWAYS_INLINE V lowPass(V y, V in, V c) noexcept
{
    return add(y, P::template quotient<12>(P::times(sub(in, y), c)));
}

template <typename P, typename V>
VEK_ALWAYS_INLINE V highPass(V y, V d, V c) noexcept
{
    return add(add(P::template quotient<13>(P::times(y, c)), divideTowardZero<1>(y)), d);
}

// Low 32 bits of (value x gain) >> 11 for 0 <= gain < 2^15 in 32-bit steps (no 64-bit product):
// value's high bits times gain, plus its low 11 bits times gain, shifted.
template <typename P, typename V>
VEK_ALWAYS_INLINE V scaleByGain(V value, V gain, V preparedGain) noexcept
{
    return add(P::times(value >> 11, preparedGain), P::timesSmall(value & 0x7FF, gain) >> 11);
}

// The bus sums run on from sample to sample, wrapping as the buses do: a sample adds to acc[k]
// what the total of the lanes of sums[k] (k = 0..7) gained since the last sample, which spares
// clearing the sums (the compiler would do that with a slow string store). The totals come from a
// tree of lane shuffles and sums.
template <typename V>
VEK_ALWAYS_INLINE void addBusGains(const std::int32_t (*sums)[OscillatorBank::kLanes], std::int32_t lastTotals[8],
                                   std::int32_t acc[8]) noexcept;

template <>
VEK_ALWAYS_INLINE void addBusGains<Lanes8>(const std::int32_t (*sums)[OscillatorBank::kLanes],
                                           std::int32_t lastTotals[8], std::int32_t acc[8]) noexcept
{
    // Pairs of lanes: a01 b01 a23 b23 a45 b45 a67 b67 (aij: a[i] + a[j]).
    const auto pairs = [](Lanes8 a, Lanes8 b) __attribute__((always_inline))
    {
        return add(__builtin_shufflevector(a, b, 0, 8, 2, 10, 4, 12, 6, 14),
                   __builtin_shufflevector(a, b, 1, 9, 3, 11, 5, 13, 7, 15));
    };
    // Of four vectors' pairs: a0-3 b0-3 c0-3 d0-3 a4-7 b4-7 c4-7 d4-7.
    const auto quads = [](Lanes8 x, Lanes8 y) __attribute__((always_inline))
    {
        return add(__builtin_shufflevector(x, y, 0, 1, 8, 9, 4, 5, 12, 13),
                   __builtin_shufflevector(x, y, 2, 3, 10, 11, 6, 7, 14, 15));
    };
    Lanes8 v[8];
    for (int k = 0; k < 8; ++k)
        v[k] = get<Lanes8>(sums[k]);
    const Lanes8 y0 = quads(pairs(v[0], v[1]), pairs(v[2], v[3]));
    const Lanes8 y1 = quads(pairs(v[4], v[5]), pairs(v[6], v[7]));
    const Lanes8 totals = add(__builtin_shufflevector(y0, y1, 0, 1, 2, 3, 8, 9, 10, 11),
                              __builtin_shufflevector(y0, y1, 4, 5, 6, 7, 12, 13, 14, 15));
    put(acc, add(get<Lanes8>(acc), sub(totals, get<Lanes8>(lastTotals))));
    put(lastTotals, totals);
}

template <>
VEK_ALWAYS_INLINE void addBusGains<Lanes4>(const std::int32_t (*sums)[OscillatorBank::kLanes],
                                           std::int32_t lastTotals[8], std::int32_t acc[8]) noexcept
{
    const auto pairs = [](Lanes4 a, Lanes4 b) __attribute__((always_inline))
    {
        return add(__builtin_shufflevector(a, b, 0, 4, 2, 6), __builtin_shufflevector(a, b, 1, 5, 3, 7));
    };
    const auto whole = [](Lanes4 x, Lanes4 y) __attribute__((always_inline))
    {
        return add(__builtin_shufflevector(x, y, 0, 1, 4, 5), __builtin_shufflevector(x, y, 2, 3, 6, 7));
    };
    Lanes4 v[8];
    for (int k = 0; k < 8; ++k)
        v[k] = get<Lanes4>(sums[k]);
    for (int half = 0; half < 2; ++half)
    {
        const Lanes4 totals = whole(pairs(v[4 * half], v[4 * half + 1]), pairs(v[4 * half + 2], v[4 * half + 3]));
        std::int32_t* const a = acc + 4 * half;
        std::int32_t* const last = lastTotals + 4 * half;
        put(a, add(get<Lanes4>(a), sub(totals, get<Lanes4>(last))));
        put(last, totals);
    }
}

} // namespace

void OscillatorBank::load(Oscillator* osc, int activeCount) noexcept
{
    wide = allowWide && wideKernelAvailable();
    sse41 = allowSse41 && sse41KernelAvailable();
    records = osc;
    renderCount = std::clamp(activeCount, 0, kOscillatorCount);
    fill();
}

void OscillatorBank::fill() noexcept
{
    const Oscillator* const osc = records;
    // Within its mode group, a lane's place follows the bus, so that most vectors play on one.
    int members[kModeGroups][4] = {};
    for (int i = 0; i < renderCount; ++i)
        if (!osc[i].ended && !osc[i].halted)
            ++members[modeGroup(osc[i].filterMode)][osc[i].bus & 3];
    int next[kModeGroups][4];
    int padding[kModeGroups];
    int end = 0;
    for (int g = 0; g < kModeGroups; ++g)
    {
        for (int b = 0; b < 4; ++b)
        {
            next[g][b] = end;
            end += members[g][b];
        }
        padding[g] = end;
        end = (end + kLanes - 1) / kLanes * kLanes;
        groupEnd[g] = end;
    }
    lanes = end;
    anyRunning = lanes > 0;

    std::fill(std::begin(laneOf), std::end(laneOf), std::int16_t{-1});
    for (int i = 0; i < renderCount; ++i)
    {
        const Oscillator& o = osc[i];
        if (o.ended || o.halted)
            continue;
        const int lane = next[modeGroup(o.filterMode)][o.bus & 3]++;
        source[lane] = static_cast<std::int16_t>(i);
        laneOf[i] = static_cast<std::int16_t>(lane);
        loadLane(lane, o);
    }

    // Padding lanes reach no bus and never cross a bound (a looping oscillator standing still).
    for (int g = 0; g < kModeGroups; ++g)
        for (int lane = padding[g]; lane < groupEnd[g]; ++lane)
        {
            source[lane] = -1;
            laneBus[lane] = -1;
            position[lane] = loopStart[lane] = loopEnd[lane] = 0;
            lowBound[lane] = -1;
            highBound[lane] = 0;
            signedStep[lane] = 0;
            loopOn[lane] = -1;
            alternate[lane] = backward[lane] = ended[lane] = 0;
            cutoffA[lane] = cutoffB[lane] = 0;
            for (int b = 0; b < 4; ++b)
                busMask[b][lane] = 0;
            stage1[lane] = stage2[lane] = stage2Previous[lane] = 0;
            stage3[lane] = stage3Previous[lane] = stage4[lane] = 0;
            gainLeft[lane] = gainRight[lane] = 0;
        }
    for (int lane = 0; lane < lanes; lane += kLanes)
        settleVectorBus(lane);
}

void OscillatorBank::settleVectorBus(int lane) noexcept
{
    // The one bus of a vector's lanes (padding lanes add nothing to any), else kMixedBuses.
    const auto common = [&](int first, int count) {
        int bus = -1;
        for (int k = first; k < first + count; ++k)
            if (laneBus[k] >= 0 && bus != laneBus[k])
                bus = bus < 0 ? laneBus[k] : kMixedBuses;
        return static_cast<std::uint8_t>(bus < 0 ? 0 : bus);
    };
    const int octet = lane / 8;
    vectorBus8[octet] = common(8 * octet, 8);
    vectorBus4[2 * octet] = common(8 * octet, 4);
    vectorBus4[2 * octet + 1] = common(8 * octet + 4, 4);
}

void OscillatorBank::loadLane(int lane, const Oscillator& o) noexcept
{
    position[lane] = o.position;
    signedStep[lane] = o.backward != 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(o.step)) : o.step;
    loopStart[lane] = o.loopStart;
    loopEnd[lane] = o.loopEnd;
    const auto comparable = [](std::uint32_t bound) {
        return static_cast<std::int32_t>(std::min<std::uint32_t>(bound, INT32_MAX));
    };
    lowBound[lane] = o.backward != 0 ? comparable(o.loopStart) : -1;
    highBound[lane] = o.backward != 0 ? INT32_MAX : comparable(o.loopEnd);
    loopOn[lane] = o.loopOn != 0 ? -1 : 0;
    alternate[lane] = o.alternate != 0 ? -1 : 0;
    backward[lane] = o.backward != 0 ? -1 : 0;
    ended[lane] = 0;
    const int bus = o.bus & 3;
    for (int b = 0; b < 4; ++b)
        busMask[b][lane] = -static_cast<std::int32_t>(bus == b); // without branches: buses vary
    laneBus[lane] = static_cast<std::int8_t>(bus);
    stage1[lane] = o.stage1;
    stage2[lane] = o.stage2;
    stage2Previous[lane] = o.stage2Previous;
    stage3[lane] = o.stage3;
    stage3Previous[lane] = o.stage3Previous;
    stage4[lane] = o.stage4;
    loadOutputs(lane, o);
}

void OscillatorBank::loadOutputs(int lane, const Oscillator& o) noexcept
{
    cutoffA[lane] = o.cutoffA;
    cutoffB[lane] = o.cutoffB;
    gainLeft[lane] = gainTable[o.gainLeft];
    gainRight[lane] = gainTable[o.gainRight];
}

void OscillatorBank::reload(OscillatorRecords& changes, int activeCount) noexcept
{
    const auto changed = changes.changed();
    const auto outputsChanged = changes.outputsChanged();
    changes.clearChanges();
    const int count = std::clamp(activeCount, 0, kOscillatorCount);
    bool relayout = count != renderCount;
    renderCount = count;
    const auto forEach = [](const OscillatorRecords::ChangeMask& mask, auto&& f) {
        for (std::size_t w = 0; w < mask.size(); ++w)
            for (std::uint64_t bits = mask[w]; bits != 0; bits &= bits - 1)
                f(static_cast<int>(64 * w) + std::countr_zero(bits));
    };
    // A record that starts or stops running or moves to another mode group changes the layout.
    forEach(changed, [&](int i) {
        if (relayout || i >= renderCount)
            return;
        const Oscillator& o = records[i];
        const int lane = laneOf[i];
        const bool runs = !o.ended && !o.halted;
        const int g = modeGroup(o.filterMode);
        if (lane >= 0 && runs && lane >= groupBegin(g) && lane < groupEnd[g])
        {
            const std::int8_t bus = laneBus[lane];
            loadLane(lane, o);
            if (laneBus[lane] != bus)
                settleVectorBus(lane);
        }
        else if (lane >= 0 || runs)
            relayout = true;
    });
    if (relayout)
    {
        fill();
        return;
    }
    forEach(outputsChanged, [&](int i) {
        if (i < renderCount && laneOf[i] >= 0)
            loadOutputs(laneOf[i], records[i]);
    });
}

void OscillatorBank::store(Oscillator* osc) const noexcept
{
    // Only what the render loop changes goes back.
    for (int lane = 0; lane < lanes; ++lane)
    {
        if (source[lane] < 0)
            continue;
        Oscillator& o = osc[source[lane]];
        o.position = position[lane];
        o.backward = backward[lane] != 0 ? 1 : 0;
        o.ended = ended[lane] != 0 ? 1 : 0;
        o.stage1 = stage1[lane];
        o.stage2 = stage2[lane];
        o.stage2Previous = stage2Previous[lane];
        o.stage3 = stage3[lane];
        o.stage3Previous = stage3Previous[lane];
        o.stage4 = stage4[lane];
    }
}

// The two wave samples each lane interpolates between, as one word: the first in the low half.
template <typename V>
VEK_ALWAYS_INLINE void OscillatorBank::gatherPairs(const std::int16_t* wave, std::size_t waveLength,
                                                   std::uint32_t* pair) const noexcept
{
    if (waveLength == kWaveMemorySamples && std::endian::native == std::endian::little)
    {
        // Both samples in one 32-bit load (positions are kept to 29 bits, so the index is below
        // 2^20). The last sample's word would reach past the memory: it is read one sample
        // early and shifted down, and sample 0 goes above it.
        constexpr int width = sizeof(V) / sizeof(std::int32_t);
        const V first = V{} + (static_cast<std::int32_t>(static_cast<std::uint16_t>(wave[0])) << 16);
        for (int i = 0; i < lanes; i += width)
        {
            const V idx = (V)(((Unsigned<V>)get<V>(position + i) >> 9) & 0xFFFFFu);
            const V last = idx == 0xFFFFF;
            const V at = idx + last; // one lower where last is all ones
            // The indices two at a time as 64-bit lanes, split in integer registers; the words
            // as single loads joined by unpacking: fewer shuffles than inserting each one.
            const auto two = (typename PairLanes<V>::type)at;
            std::uint32_t index[width];
            for (int k = 0; k < width / 2; ++k)
            {
                const std::uint64_t t = two[k];
                index[2 * k] = static_cast<std::uint32_t>(t);
                index[2 * k + 1] = static_cast<std::uint32_t>(t >> 32);
            }
            V words;
            for (int k = 0; k < width; ++k)
            {
#if defined(__clang__)
                // Clang takes no address of a vector's lane.
                std::int32_t w;
                std::memcpy(&w, wave + index[k], sizeof w);
                words[k] = w;
#else
                std::memcpy(&words[k], wave + index[k], sizeof(std::int32_t));
#endif
            }
            put(pair + i, select(last, (V)((Unsigned<V>)words >> 16) | first, words));
        }
    }
    else
    {
        const auto word = [](std::int32_t a, std::int32_t b) {
            return static_cast<std::uint32_t>(static_cast<std::uint16_t>(a))
                   | static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16;
        };
        for (int i = 0; i < lanes; ++i)
        {
            const std::uint32_t idx = position[i] >> 9;
            pair[i] = word(waveSample(wave, waveLength, idx), waveSample(wave, waveLength, (idx + 1u) & 0xFFFFFu));
        }
    }
}

// One mode group's lanes, a vector at a time; returns true when one of them ended in this sample.
template <typename P, int Group>
VEK_ALWAYS_INLINE bool OscillatorBank::renderGroup(const std::uint32_t* pair) noexcept
{
    using V = typename P::Lanes;
    constexpr int width = sizeof(V) / sizeof(std::int32_t);
    bool anyEnds = false;
    const auto begin = static_cast<std::size_t>(groupBegin(Group));
    const auto end = static_cast<std::size_t>(groupEnd[Group]);
    for (std::size_t i = begin; i < end; i += width)
    {
        const V pos = get<V>(position + i);
        const V x = interpolate(get<V>(pair + i), pos & 0x1FF);

        const V cA = P::factor(get<V>(cutoffA + i)), cB = P::factor(get<V>(cutoffB + i));
        const V s1o = get<V>(stage1 + i), s2o = get<V>(stage2 + i), s3o = get<V>(stage3 + i), s4o = get<V>(stage4 + i);
        const V s1 = lowPass<P>(s1o, x, cA);
        const V s2 = lowPass<P>(s2o, s1, cA);
        V s3, s4;
        if constexpr (Group == 0)
        {
            s3 = highPass<P>(s3o, sub(s2, s2o), cB);
            s4 = highPass<P>(s4o, sub(s3, s3o), cB);
        }
        else if constexpr (Group == 1)
        {
            s3 = lowPass<P>(s3o, s2, cA);
            s4 = highPass<P>(s4o, sub(s3, s3o), cB);
        }
        else if constexpr (Group == 2)
        {
            s3 = lowPass<P>(s3o, s2, cB);
            s4 = lowPass<P>(s4o, s3, cB);
        }
        else if constexpr (Group == 3)
        {
            s3 = lowPass<P>(s3o, s2, cA);
            s4 = lowPass<P>(s4o, s3, cB);
        }
        else
        {
            s3 = s2;
            s4 = lowPass<P>(s4o, s3, cB);
        }
        put(stage1 + i, s1);
        put(stage2 + i, s2);
        put(stage3 + i, s3);
        put(stage4 + i, s4);
        put(stage2Previous + i, s2o);
        put(stage3Previous + i, s3o);

        const V gl = get<V>(gainLeft + i), gr = get<V>(gainRight + i);
        const V cl = scaleByGain<P>(s4, gl, P::factor(gl));
        const V cr = scaleByGain<P>(s4, gr, P::factor(gr));
        const std::size_t bus = width == 8 ? vectorBus8[i / 8] : vectorBus4[i / 4];
        if (bus < 4)
        {
            put(busSums[2 * bus], add(get<V>(busSums[2 * bus]), cl));
            put(busSums[2 * bus + 1], add(get<V>(busSums[2 * bus + 1]), cr));
        }
        else
            for (int b = 0; b < 4; ++b)
            {
                const V m = get<V>(busMask[b] + i);
                put(busSums[2 * b], add(get<V>(busSums[2 * b]), cl & m));
                put(busSums[2 * b + 1], add(get<V>(busSums[2 * b + 1]), cr & m));
            }

        // The step; a bound is crossed rarely (once per loop pass), so only then are the ending,
        // the reflection (alternate loop) and the wrap by the loop length worked out.
        const V p = add(pos, get<V>(signedStep + i));
        const V next = p & static_cast<std::int32_t>(kPositionMask);
        const V crossed = (get<V>(lowBound + i) > next) | (next > get<V>(highBound + i));
        if (!P::any(crossed))
        {
            put(position + i, next);
            continue;
        }
        const V back = get<V>(backward + i);
        const V ls = get<V>(loopStart + i), le = get<V>(loopEnd + i);
        const V bound = select(back, ls, le);
        const V other = select(back, le, ls);
        const V reflected = sub(add(bound, bound), p) & static_cast<std::int32_t>(kPositionMask);
        const V wrapped = sub(add(p, other), bound) & static_cast<std::int32_t>(kPositionMask);
        const V loop = get<V>(loopOn + i), alt = get<V>(alternate + i);
        const V turns = crossed & loop;
        const V reverses = turns & alt;
        put(position + i, select(turns, select(alt, reflected, wrapped), next));
        const V turned = back ^ reverses;
        put(backward + i, turned);
        put(signedStep + i, select(reverses, sub(V{}, get<V>(signedStep + i)), get<V>(signedStep + i)));
        put(lowBound + i, select(turned, comparable(ls), V{} - 1));
        put(highBound + i, select(turned, V{} + INT32_MAX, comparable(le)));
        const V ends = crossed & ~loop;
        put(ended + i, ends);
        anyEnds = anyEnds || P::any(ends);
    }
    return anyEnds;
}

template <typename P>
VEK_ALWAYS_INLINE void OscillatorBank::renderSampleBody(const std::int16_t* wave, std::size_t waveLength,
                                                        std::int32_t acc[8]) noexcept
{
    using V = typename P::Lanes;
    if (!anyRunning)
        return;
    alignas(64) std::uint32_t pair[kSize];
    gatherPairs<V>(wave, waveLength, pair);
    // Every group plays (no short-circuit).
    const int ends = int{renderGroup<P, 0>(pair)} | int{renderGroup<P, 1>(pair)} | int{renderGroup<P, 2>(pair)}
                     | int{renderGroup<P, 3>(pair)} | int{renderGroup<P, 4>(pair)};
    addBusGains<V>(busSums, busTotals, acc);
    // An ended oscillator is frozen from the next sample on: hand it back and load the rest again.
    // Rare (once at the end of a one-shot sample), so the lanes need no per-sample running mask.
    if (ends)
    {
        store(records);
        fill();
    }
}

void OscillatorBank::renderSampleGeneric(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept
{
#if VEK_X86_DISPATCH
    renderSampleBody<HalfProducts>(wave, waveLength, acc);
#else
    renderSampleBody<NativeProducts<Lanes4>>(wave, waveLength, acc);
#endif
}

// Wider vector units where the processor has them: integer code, so every build gives the same
// result; the choice is made once, at run time.
#if VEK_X86_DISPATCH
__attribute__((target("avx2")))
#endif
void OscillatorBank::renderSampleWide(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept
{
    renderSampleBody<NativeProducts<Lanes8>>(wave, waveLength, acc);
}

#if VEK_X86_DISPATCH
__attribute__((target("sse4.1")))
#endif
void OscillatorBank::renderSampleSse41(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept
{
    renderSampleBody<NativeProducts<Lanes4>>(wave, waveLength, acc);
}

bool OscillatorBank::wideKernelAvailable() noexcept
{
#if VEK_X86_DISPATCH
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

bool OscillatorBank::sse41KernelAvailable() noexcept
{
#if VEK_X86_DISPATCH
    static const bool available = __builtin_cpu_supports("sse4.1");
    return available;
#else
    return false;
#endif
}

void OscillatorBank::renderSample(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept
{
    if (wide)
        renderSampleWide(wave, waveLength, acc);
    else if (sse41)
        renderSampleSse41(wave, waveLength, acc);
    else
        renderSampleGeneric(wave, waveLength, acc);
}

} // namespace vek
