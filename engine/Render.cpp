#include "engine/Render.h"

#include <algorithm>

#include "common/Arith.h"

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

// Low 32 bits of (value * gain) >> 11 for 0 <= gain < 2^15, in 32-bit steps: value splits into
// high and low parts so that no 64-bit product is needed (and the batch loop vectorises).
inline std::int32_t scaleByGain(std::int32_t value, std::int32_t gain) noexcept
{
    const std::int32_t high = value >> 11;
    const std::int32_t low = value & 0x7FF;
    return wrapAdd32(wrapMul32(high, gain), (low * gain) >> 11);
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

void finishBusMix(const std::int32_t acc[8], std::int16_t out[8]) noexcept
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -0x80000, 0x7FFFF) / 16);
}

void OscillatorBank::load(const Oscillator* osc, int activeCount) noexcept
{
    wide = allowWide && wideKernelAvailable();
    sse41 = allowSse41 && sse41KernelAvailable();
    renderCount = std::clamp(activeCount, 0, kSize);
    count = std::min(kSize, (renderCount + 7) & ~7);
    anyRunning = false;
    for (int i = 0; i < count; ++i)
    {
        const Oscillator& o = osc[i];
        const bool run = i < renderCount && !o.ended && !o.halted;
        anyRunning = anyRunning || run;
        position[i] = o.position;
        step[i] = o.step;
        loopStart[i] = o.loopStart;
        loopEnd[i] = o.loopEnd;
        loopOn[i] = o.loopOn != 0;
        alternate[i] = o.alternate != 0;
        backward[i] = o.backward != 0;
        running[i] = run;
        ended[i] = o.ended != 0;
        cutoffA[i] = o.cutoffA;
        cutoffB[i] = o.cutoffB;
        const int mode = o.filterMode;
        cutoff3[i] = mode == 2 ? o.cutoffB : o.cutoffA;
        highPass3[i] = mode == 0 ? -1 : 0;
        copy3[i] = mode >= 4 ? -1 : 0;
        highPass4[i] = mode <= 1 ? -1 : 0;
        for (int b = 0; b < 4; ++b)
            busMask[b][i] = (o.bus & 3) == b ? -1 : 0;
        stage1[i] = o.stage1;
        stage2[i] = o.stage2;
        stage2Previous[i] = o.stage2Previous;
        stage3[i] = o.stage3;
        stage3Previous[i] = o.stage3Previous;
        stage4[i] = o.stage4;
        gainLeft[i] = gainTable[o.gainLeft];
        gainRight[i] = gainTable[o.gainRight];
    }
}

void OscillatorBank::store(Oscillator* osc) const noexcept
{
    // Only what the render loop changes goes back.
    for (int i = 0; i < renderCount; ++i)
    {
        Oscillator& o = osc[i];
        o.position = position[i];
        o.backward = static_cast<std::uint8_t>(backward[i]);
        o.ended = static_cast<std::uint8_t>(ended[i]);
        o.stage1 = stage1[i];
        o.stage2 = stage2[i];
        o.stage2Previous = stage2Previous[i];
        o.stage3 = stage3[i];
        o.stage3Previous = stage3Previous[i];
        o.stage4 = stage4[i];
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define VEK_X86_DISPATCH 1
#define VEK_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define VEK_X86_DISPATCH 0
#define VEK_ALWAYS_INLINE inline
#endif

VEK_ALWAYS_INLINE void OscillatorBank::renderSampleBody(const std::int16_t* wave, std::size_t waveLength,
                                                        std::int32_t acc[8]) noexcept
{
    if (!anyRunning)
        return;
    alignas(64) std::int32_t input[kSize];
    const int n = count;
    // The wave reads are gathers; the rest runs across oscillators in vector lanes.
    if (waveLength == kWaveMemorySamples)
    {
        for (int i = 0; i < n; ++i)
        {
            const std::uint32_t idx = (position[i] >> 9) & 0xFFFFFu;
            const std::int32_t a = wave[idx];
            const std::int32_t b = wave[(idx + 1u) & 0xFFFFFu];
            const std::int32_t frac = static_cast<std::int32_t>(position[i] & 0x1FFu);
            input[i] = (a * (512 - frac) + b * frac) >> 9;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            input[i] = interpolate(wave, waveLength, position[i]);
    }

    // Branch-free across oscillators: every choice is a mask select, so the loop vectorises.
    const auto sel = [](std::int32_t mask, std::int32_t a, std::int32_t b) { return (a & mask) | (b & ~mask); };
    const auto selu = [](std::uint32_t mask, std::uint32_t a, std::uint32_t b) { return (a & mask) | (b & ~mask); };
    std::int32_t l0 = 0, r0 = 0, l1 = 0, r1 = 0, l2 = 0, r2 = 0, l3 = 0, r3 = 0;
    std::int32_t anyRun = 0;
    for (int i = 0; i < n; ++i)
    {
        const std::int32_t run = running[i];
        const std::int32_t runMask = -run;
        const std::int32_t cA = cutoffA[i], cB = cutoffB[i];
        const std::int32_t s1o = stage1[i], s2o = stage2[i], s3o = stage3[i], s4o = stage4[i];

        const std::int32_t s1 = lowPass(s1o, input[i], cA);
        const std::int32_t s2 = lowPass(s2o, s1, cA);
        const std::int32_t lp3 = lowPass(s3o, s2, cutoff3[i]);
        const std::int32_t hp3 = highPass(s3o, wrapSub32(s2, s2o), cB);
        const std::int32_t s3 = sel(highPass3[i], hp3, sel(copy3[i], s2, lp3));
        const std::int32_t lp4 = lowPass(s4o, s3, cB);
        const std::int32_t hp4 = highPass(s4o, wrapSub32(s3, s3o), cB);
        const std::int32_t s4 = sel(highPass4[i], hp4, lp4);

        stage1[i] = sel(runMask, s1, s1o);
        stage2[i] = sel(runMask, s2, s2o);
        stage3[i] = sel(runMask, s3, s3o);
        stage4[i] = sel(runMask, s4, s4o);
        stage2Previous[i] = sel(runMask, s2o, stage2Previous[i]);
        stage3Previous[i] = sel(runMask, s3o, stage3Previous[i]);

        const std::int32_t cl = scaleByGain(s4, gainLeft[i]) & runMask;
        const std::int32_t cr = scaleByGain(s4, gainRight[i]) & runMask;
        const std::int32_t m0 = busMask[0][i], m1 = busMask[1][i], m2 = busMask[2][i], m3 = busMask[3][i];
        l0 = wrapAdd32(l0, cl & m0);
        r0 = wrapAdd32(r0, cr & m0);
        l1 = wrapAdd32(l1, cl & m1);
        r1 = wrapAdd32(r1, cr & m1);
        l2 = wrapAdd32(l2, cl & m2);
        r2 = wrapAdd32(r2, cr & m2);
        l3 = wrapAdd32(l3, cl & m3);
        r3 = wrapAdd32(r3, cr & m3);

        const std::uint32_t pos = position[i];
        const std::int32_t back = backward[i];
        const std::uint32_t backMask = static_cast<std::uint32_t>(-back);
        const std::uint32_t st = static_cast<std::uint32_t>(step[i]);
        const std::uint32_t p = pos + ((st ^ backMask) - backMask); // pos - step when backward
        const std::uint32_t next = p & kPositionMask;
        const std::uint32_t ls = loopStart[i], le = loopEnd[i];
        const std::int32_t crossed = back ? static_cast<std::int32_t>(next < ls) : static_cast<std::int32_t>(next > le);
        const std::uint32_t bound = selu(backMask, ls, le);
        const std::uint32_t other = selu(backMask, le, ls);
        const std::uint32_t reflected = (2u * bound - p) & kPositionMask;
        const std::uint32_t wrapped = (p + other - bound) & kPositionMask;
        const std::int32_t loop = loopOn[i];
        const std::int32_t alt = alternate[i];
        const std::uint32_t looped = selu(static_cast<std::uint32_t>(-alt), reflected, wrapped);
        const std::uint32_t moved = selu(static_cast<std::uint32_t>(-(crossed & loop)), looped, next);
        position[i] = selu(static_cast<std::uint32_t>(runMask), moved, pos);
        const std::int32_t turns = run & crossed & loop & alt;
        backward[i] = back ^ turns;
        const std::int32_t ends = run & crossed & (loop ^ 1);
        ended[i] |= ends;
        const std::int32_t stillRuns = run & (ends ^ 1);
        running[i] = stillRuns;
        anyRun |= stillRuns;
    }
    const bool stillRunning = anyRun != 0;
    anyRunning = stillRunning;
    acc[0] = wrapAdd32(acc[0], l0);
    acc[1] = wrapAdd32(acc[1], r0);
    acc[2] = wrapAdd32(acc[2], l1);
    acc[3] = wrapAdd32(acc[3], r1);
    acc[4] = wrapAdd32(acc[4], l2);
    acc[5] = wrapAdd32(acc[5], r2);
    acc[6] = wrapAdd32(acc[6], l3);
    acc[7] = wrapAdd32(acc[7], r3);
}

void OscillatorBank::renderSampleGeneric(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept
{
    renderSampleBody(wave, waveLength, acc);
}

// Wider vector units where the processor has them: integer code, so both forms give the same
// result; the choice is made once, at run time.
#if VEK_X86_DISPATCH
__attribute__((target("avx2")))
#endif
void OscillatorBank::renderSampleWide(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept
{
    renderSampleBody(wave, waveLength, acc);
}

#if VEK_X86_DISPATCH
__attribute__((target("sse4.1")))
#endif
void OscillatorBank::renderSampleSse41(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept
{
    renderSampleBody(wave, waveLength, acc);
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
