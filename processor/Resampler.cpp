#include "processor/Resampler.h"

#include <array>
#include <numeric>
#include <numbers>
#include <stdexcept>

#include "common/VectorBuild.h"

#if VEK_X86_DISPATCH
#include <immintrin.h>
#endif

namespace vek {

namespace {

bool isPowerOfTwo(std::size_t n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

// Four or eight floats; GCC and Clang map them to the target's vector registers.
typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));

template <typename F>
VEK_ALWAYS_INLINE F load(const float* p) noexcept
{
    F v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Every lane *x, loaded straight into all lanes (GCC builds a broadcast out of lane inserts, or
// an addition and a shuffle, from the plain forms). Clang takes the plain form: it checks a
// helper's vector arguments against the helper's own target before inlining and refuses them.
#if VEK_X86_DISPATCH && !defined(__clang__)
__attribute__((target("avx"))) inline Floats8 broadcast8(const float* x) noexcept
{
    return (Floats8)_mm256_broadcast_ss(x);
}
#endif

template <typename F>
VEK_ALWAYS_INLINE F splat(const float* x) noexcept
{
#if VEK_X86_DISPATCH && !defined(__clang__)
    if constexpr (sizeof(F) == 32)
        return broadcast8(x);
    else
        return (F)_mm_load1_ps(x);
#else
    const float v = *x;
    if constexpr (sizeof(F) == 32)
        return F{v, v, v, v, v, v, v, v};
    else
        return F{v, v, v, v};
#endif
}

// Passes a value through an empty asm in a register. GCC can then neither fold a load shared by
// several frames into every use again, nor fuse a product into the addition that follows it.
// Clang checks the register class against this template's own target, which lacks AVX, and
// refuses 32-byte values: there (the fuzzing build) the values go unpinned.
template <typename F>
VEK_ALWAYS_INLINE void pin(F& v) noexcept
{
#if VEK_X86_DISPATCH && !defined(__clang__)
    asm("" : "+x"(v));
#else
    (void)v;
#endif
}

// The lane sums of four vectors, by the same pairwise tree for each.
VEK_ALWAYS_INLINE Floats4 sumLanes(Floats4 v0, Floats4 v1, Floats4 v2, Floats4 v3) noexcept
{
    const Floats4 h01 = __builtin_shufflevector(v0, v1, 0, 1, 4, 5) + __builtin_shufflevector(v0, v1, 2, 3, 6, 7);
    const Floats4 h23 = __builtin_shufflevector(v2, v3, 0, 1, 4, 5) + __builtin_shufflevector(v2, v3, 2, 3, 6, 7);
    return __builtin_shufflevector(h01, h23, 0, 2, 4, 6) + __builtin_shufflevector(h01, h23, 1, 3, 5, 7);
}

VEK_ALWAYS_INLINE Floats4 halves(Floats8 v) noexcept
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

VEK_ALWAYS_INLINE Floats4 sumLanes(Floats8 v0, Floats8 v1, Floats8 v2, Floats8 v3) noexcept
{
    return sumLanes(halves(v0), halves(v1), halves(v2), halves(v3));
}

// Output frames with a whole window of history behind them: each coefficient of row m
// interpolated toward row m + 1 by the frame's r, times history[i - taps + 1 .. i], for both
// channels with the same coefficients (the padded tail of the rows is zero). `row` holds the
// rows in blocks of eight: eight coefficients of row m, then their eight differences to row
// m + 1. Frames of the same row are taken together, so that its coefficients are loaded once
// for all of them; each frame's sums are the same as when it is taken alone.
template <typename F, int Frames>
struct FrameSums
{
    static constexpr int w = sizeof(F) / sizeof(float);
    static constexpr int perBlock = 8 / w;
    // Two blocks per step, each with its own sums, so that the multiply-adds of one frame do not
    // wait on each other.
    F left[Frames][2 * perBlock] = {}, right[Frames][2 * perBlock] = {};

    VEK_ALWAYS_INLINE void block(const float* row, const F r[Frames], const float* const xl[Frames],
                                 const float* const xr[Frames], int j, int s) noexcept
    {
        for (int h = 0; h < perBlock; ++h)
        {
            F a = load<F>(row + 2 * j + h * w), d = load<F>(row + 2 * j + 8 + h * w);
            if constexpr (Frames > 1)
            {
                pin(a);
                pin(d);
            }
            for (int f = 0; f < Frames; ++f)
            {
                // Rounded after the product, as the plain per-sample sum does it.
                F step = d * r[f];
                pin(step);
                const F c = a + step;
                left[f][s + h] += c * load<F>(xl[f] + j + h * w);
                right[f][s + h] += c * load<F>(xr[f] + j + h * w);
            }
        }
    }

    VEK_ALWAYS_INLINE void run(const float* row, int stride, const F r[Frames], const float* const xl[Frames],
                               const float* const xr[Frames]) noexcept
    {
        int j = 0;
        for (; j + 16 <= stride; j += 16)
        {
            block(row, r, xl, xr, j, 0);
            block(row, r, xl, xr, j + 8, perBlock);
        }
        if (j < stride) // the stride is a whole number of blocks, so one is left at most
            block(row, r, xl, xr, j, 0);
    }

    // Left and right of the first frame, then of the second (zero when there is none).
    VEK_ALWAYS_INLINE Floats4 totals() const noexcept
    {
        F l[2] = {}, r[2] = {};
        for (int f = 0; f < Frames; ++f)
        {
            l[f] = left[f][0];
            r[f] = right[f][0];
            for (int k = 1; k < 2 * perBlock; ++k)
            {
                l[f] += left[f][k];
                r[f] += right[f][k];
            }
        }
        return sumLanes(l[0], r[0], l[1], r[1]);
    }
};

} // namespace

void fft(std::vector<double>& re, std::vector<double>& im, bool inverse)
{
    const std::size_t n = re.size();
    if (n <= 1 || im.size() != n || !isPowerOfTwo(n))
        return;

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    // Twiddles e^(-+i 2 pi k / n), k < n/2, from one octant by symmetry so that every value is as
    // exact as a direct cos/sin of its own angle.
    const std::size_t half = n / 2;
    std::vector<double> wr(half), wi(half);
    const double sign = inverse ? 1.0 : -1.0;
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    if (n < 8)
    {
        for (std::size_t k = 0; k < half; ++k)
        {
            wr[k] = std::cos(step * static_cast<double>(k));
            wi[k] = sign * std::sin(step * static_cast<double>(k));
        }
    }
    else
    {
        const std::size_t eighth = n / 8, quarter = n / 4;
        std::vector<double> c(eighth + 1), s(eighth + 1);
        for (std::size_t k = 0; k <= eighth; ++k)
        {
            c[k] = std::cos(step * static_cast<double>(k));
            s[k] = std::sin(step * static_cast<double>(k));
        }
        for (std::size_t k = 0; k < half; ++k)
        {
            double cs, sn;
            if (k <= eighth)
            {
                cs = c[k];
                sn = s[k];
            }
            else if (k <= quarter)
            {
                cs = s[quarter - k];
                sn = c[quarter - k];
            }
            else if (k <= quarter + eighth)
            {
                cs = -s[k - quarter];
                sn = c[k - quarter];
            }
            else
            {
                cs = -c[half - k];
                sn = s[half - k];
            }
            wr[k] = cs;
            wi[k] = sign * sn;
        }
    }

    double* const xr = re.data();
    double* const xi = im.data();
    // Per-stage contiguous twiddles keep the inner loop unit-stride for every block size.
    std::vector<double> sr(half), si(half);
    for (std::size_t s = 2; s <= n; s <<= 1)
    {
        const std::size_t h = s / 2, stride = n / s;
        for (std::size_t j = 0; j < h; ++j)
        {
            sr[j] = wr[j * stride];
            si[j] = wi[j * stride];
        }
        for (std::size_t b = 0; b < n; b += s)
        {
            double* const ar = xr + b;
            double* const ai = xi + b;
            double* const cr = ar + h;
            double* const ci = ai + h;
            for (std::size_t j = 0; j < h; ++j)
            {
                const double vr = cr[j] * sr[j] - ci[j] * si[j];
                const double vi = cr[j] * si[j] + ci[j] * sr[j];
                const double ur = ar[j], ui = ai[j];
                ar[j] = ur + vr;
                ai[j] = ui + vi;
                cr[j] = ur - vr;
                ci[j] = ui - vi;
            }
        }
    }
}

std::unique_ptr<Resampler> designResampler(double ratio)
{
    if (!std::isfinite(ratio) || !(ratio > 0.0) || ratio > kMaxRatio)
        throw std::runtime_error("SRC ratio");

    const double f = std::max(ratio * 1.003, 1.0);
    const int t = static_cast<int>(std::ceil(48.0 * f));
    const int taps = 3 * t + 1;
    std::size_t n = 2;
    while (n < static_cast<std::size_t>(1024) * static_cast<std::size_t>(taps))
        n <<= 1;

    std::vector<double> re(n, 0.0), im(n, 0.0);

    // Blackman-Harris windowed sinc at 256 times the internal rate, spanning K in [-t, t].
    const double pi = std::numbers::pi;
    const double c = 0.9 / f;
    const double td = static_cast<double>(t);
    for (int l = 0; l <= 512 * t; ++l)
    {
        const double k = static_cast<double>(l) / 256.0 - td;
        const double w = 0.35875 + 0.48829 * std::cos(pi * k / td) + 0.14128 * std::cos(2.0 * pi * k / td)
                         + 0.01168 * std::cos(3.0 * pi * k / td);
        const double s = std::abs(k) >= 1e-12 ? std::sin(pi * c * k) / (pi * k) : c;
        re[static_cast<std::size_t>(l)] = w * (1.0 / 256.0) * s;
    }

    // Minimum phase through the real cepstrum: keep |H|, fold the cepstrum onto positive time.
    fft(re, im, false);
    for (std::size_t k = 0; k < n; ++k)
    {
        re[k] = std::log(std::max(std::sqrt(re[k] * re[k] + im[k] * im[k]), 1e-12));
        im[k] = 0.0;
    }
    fft(re, im, true);
    const double nd = static_cast<double>(n);
    re[0] = re[0] / nd;
    im[0] = 0.0;
    for (std::size_t k = 1; k < n; ++k)
    {
        const double g = k < n / 2 ? 2.0 : (k == n / 2 ? 1.0 : 0.0);
        re[k] = re[k] * g / nd;
        im[k] = 0.0;
    }
    fft(re, im, false);
    for (std::size_t k = 0; k < n; ++k)
    {
        const double e = std::exp(re[k]);
        const double phase = im[k];
        re[k] = e * std::cos(phase);
        im[k] = e * std::sin(phase);
    }
    fft(re, im, true);

    auto result = std::make_unique<Resampler>();
    result->taps = taps;
    result->fftLength = n;
    result->table.assign(static_cast<std::size_t>(kPhaseRows) * static_cast<std::size_t>(taps), 0.0f);
    result->stride = (taps + 7) / 8 * 8;
    result->reversed.assign(static_cast<std::size_t>(kPhaseRows - 1) * 2u * static_cast<std::size_t>(result->stride),
                            0.0f);
    std::vector<double> row(static_cast<std::size_t>(taps));
    for (int m = 0; m < kPhaseRows; ++m)
    {
        double sum = 0.0;
        for (int q = 0; q < taps; ++q)
        {
            const double v = re[static_cast<std::size_t>(m) + 256u * static_cast<std::size_t>(q)] * 256.0 / nd;
            row[static_cast<std::size_t>(q)] = v;
            sum += v;
        }
        if (!std::isfinite(sum) || sum == 0.0)
            throw std::runtime_error("SRC ratio");
        const float scale = 1.0f / static_cast<float>(sum);
        float* const out = result->table.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(taps);
        for (int q = 0; q < taps; ++q)
            out[q] = static_cast<float>(row[static_cast<std::size_t>(q)]) * scale;
    }
    // Reversed, in blocks of eight coefficients of row m followed by their differences to row m + 1
    // (the same float difference the interpolation takes).
    for (int m = 0; m + 1 < kPhaseRows; ++m)
    {
        const float* const a = result->table.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(taps);
        const float* const b = a + taps;
        float* const rev =
            result->reversed.data() + static_cast<std::size_t>(m) * 2u * static_cast<std::size_t>(result->stride);
        for (int q = 0; q < taps; ++q)
        {
            const int j = taps - 1 - q;
            rev[2 * (j / 8 * 8) + j % 8] = a[q];
            rev[2 * (j / 8 * 8) + 8 + j % 8] = b[q] - a[q];
        }
    }
    return result;
}

void designPhaseGroups(Resampler& rs, double sampleRate)
{
    rs.groupPeriod = 0;
    rs.groupStride = 0;
    rs.groupOffsets.clear();
    rs.groupTable.clear();
    // The internal rate is 625000 / 21 Hz, so at a whole fs the outputs advance by the fraction
    // Q / P = 625000 / (21 fs) of internal frames, and output n sits at the phase (n Q mod P) / P.
    if (!(sampleRate >= 1.0 && sampleRate <= 1.0e7) || std::floor(sampleRate) != sampleRate)
        return;
    const std::int64_t num = 625000, den = 21 * static_cast<std::int64_t>(sampleRate);
    const std::int64_t g = std::gcd(num, den);
    const std::int64_t q = num / g, p = den / g;
    const std::int64_t period = std::lcm<std::int64_t>(p, kGroupFrames);
    const std::int64_t groups = period / kGroupFrames;
    // The last output of a group lies at most this many frames after its first.
    const std::int64_t spread = (static_cast<std::int64_t>(kGroupFrames - 1) * q + p - 1) / p;
    const std::int64_t stride = rs.taps + spread;
    const std::int64_t bytes = groups * stride * kGroupFrames * static_cast<std::int64_t>(sizeof(float));
    if (bytes > static_cast<std::int64_t>(kMaxGroupBytes))
        return;

    std::vector<std::int32_t> offsets(static_cast<std::size_t>(groups * kGroupFrames));
    std::vector<float, AlignedAllocator<float, 64>> table(static_cast<std::size_t>(groups * stride * kGroupFrames),
                                                          0.0f);
    const int taps = rs.taps;
    for (std::int64_t k = 0; k < groups; ++k)
    {
        const std::int64_t first = k * kGroupFrames * q; // the group's first output times P
        float* const rows = table.data() + k * stride * kGroupFrames;
        for (int l = 0; l < kGroupFrames; ++l)
        {
            const std::int64_t at = first + l * q;
            const auto offset = static_cast<std::int32_t>(at / p - first / p);
            offsets[static_cast<std::size_t>(k * kGroupFrames + l)] = offset;
            // The row and fraction as the loop takes them from the read position.
            const double x = static_cast<double>(at % p) / static_cast<double>(p) * 256.0;
            const int m = std::min(static_cast<int>(x), 255);
            const auto r = static_cast<float>(x - m);
            const float* const a = rs.table.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(taps);
            const float* const b = a + taps;
            for (int j = 0; j < taps; ++j) // history frame first + offset - j
                rows[(offset + taps - 1 - j) * kGroupFrames + l] = a[j] + (b[j] - a[j]) * r;
        }
    }
    rs.groupOffsets = std::move(offsets);
    rs.groupTable = std::move(table);
    rs.groupStride = static_cast<int>(stride);
    rs.groupPeriod = static_cast<int>(period);
}

bool ResamplerState::prepare(double sampleRate) noexcept
{
    try
    {
        if (!std::isfinite(sampleRate) || !(sampleRate > 0.0))
            throw std::runtime_error("SRC ratio");
        const double newRatio = (1.0 / sampleRate) * kInternalRate;
        const bool passThrough = std::abs(newRatio - 1.0) < 1e-9;
        if (!passThrough && newRatio > kMaxRatio)
            throw std::runtime_error("SRC ratio");

        // Everything is built in locals and committed only once the design has succeeded.
        const int b = static_cast<int>(std::ceil(30476190.476190478 * (1.0 / sampleRate))) + 4;
        std::unique_ptr<Resampler> design = passThrough ? nullptr : designResampler(newRatio);
        if (design)
            designPhaseGroups(*design, sampleRate);
        const std::int64_t newHistoryLength = design ? design->taps - 1 : 0;
        const int tail = design ? design->stride : 8;
        const std::int64_t capacity = static_cast<std::int64_t>(b) + newHistoryLength + 8;
        std::vector<float> newLeft(static_cast<std::size_t>(b), 0.0f), newRight(static_cast<std::size_t>(b), 0.0f);
        std::vector<float> histL(static_cast<std::size_t>(capacity + tail), 0.0f);
        std::vector<float> histR(static_cast<std::size_t>(capacity + tail), 0.0f);

        internalLeft.swap(newLeft);
        internalRight.swap(newRight);
        resampler = std::move(design);
        historyLeft.swap(histL);
        historyRight.swap(histR);
        chunkFrames = b;
        ratio = passThrough ? 1.0 : newRatio;
        kernel = resamplerKernelAvailable(ResamplerKernel::avx2)    ? ResamplerKernel::avx2
                 : resamplerKernelAvailable(ResamplerKernel::sse41) ? ResamplerKernel::sse41
                                                                    : ResamplerKernel::generic;
        historyLength = newHistoryLength;
        historyFrames = newHistoryLength;
        historyCapacity = capacity;
        readPosition = static_cast<double>(newHistoryLength);
        outputPhase = 0;
        ready = true;
        return true;
    }
    catch (const std::exception&)
    {
        ready = false;
        return false;
    }
}

void ResamplerState::append(int frames) noexcept
{
    const auto at = static_cast<std::size_t>(historyFrames);
    const auto count = static_cast<std::size_t>(frames);
    std::memcpy(historyLeft.data() + at, internalLeft.data(), count * sizeof(float));
    std::memcpy(historyRight.data() + at, internalRight.data(), count * sizeof(float));
    historyFrames += frames;
    zeroTail();
}

void ResamplerState::zeroTail() noexcept
{
    // The dot product reads up to stride - taps frames past the newest one: keep those zero.
    const auto end = static_cast<std::size_t>(historyFrames);
    const std::size_t tail = resampler ? static_cast<std::size_t>(resampler->stride) : 8u;
    const std::size_t zeros = std::min(historyLeft.size() - end, tail);
    std::memset(historyLeft.data() + end, 0, zeros * sizeof(float));
    std::memset(historyRight.data() + end, 0, zeros * sizeof(float));
}

namespace {

// Fewer frames than taps behind the read position: only those contribute, with the row
// interpolated first. Never reached once the history holds its silent start; kept for the
// general case.
void filterShortWindow(const Resampler& rs, const float* hl, const float* hr, std::int64_t i, int m, float r,
                       float& outL, float& outR) noexcept
{
    const float* const a = rs.table.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(rs.taps);
    const float* const b = a + rs.taps;
    outL = outR = 0.0f;
    for (std::int64_t q = 0; q <= i; ++q)
    {
        const float c = a[q] + (b[q] - a[q]) * r;
        outL += c * hl[i - q];
        outR += c * hr[i - q];
    }
}

// One phase group: kGroupFrames outputs from the group's coefficients (one lane per output) times
// each history frame of the group's span, for both channels. The span is summed in runs of
// kGroupRun frames, each run's sums then added to the totals: long sums in one order drift from
// the loop's by more than float rounding.
inline constexpr int kGroupRun = 16;

template <typename F>
VEK_ALWAYS_INLINE void groupSums(const float* coefficients, int span, const float* xl, const float* xr, float* left,
                                 float* right) noexcept
{
    constexpr int w = sizeof(F) / sizeof(float);
    constexpr int v = kGroupFrames / w; // vectors per channel
    constexpr int sets = v < 4 ? 2 : 1; // enough sums in flight to keep the multiply-adds busy
    F totalL[v] = {}, totalR[v] = {};
    for (int run = 0; run < span; run += kGroupRun)
    {
        const int end = std::min(run + kGroupRun, span);
        F l[sets][v] = {}, r[sets][v] = {};
        int t = run;
        for (; t + sets <= end; t += sets)
            for (int s = 0; s < sets; ++s)
            {
                const F bl = splat<F>(xl + t + s), br = splat<F>(xr + t + s);
                const float* const c = coefficients + (t + s) * kGroupFrames;
                for (int j = 0; j < v; ++j)
                {
                    F cj = load<F>(c + j * w);
                    pin(cj); // loaded once for both channels
                    l[s][j] += cj * bl;
                    r[s][j] += cj * br;
                }
            }
        for (; t < end; ++t)
        {
            const F bl = splat<F>(xl + t), br = splat<F>(xr + t);
            const float* const c = coefficients + t * kGroupFrames;
            for (int j = 0; j < v; ++j)
            {
                const F cj = load<F>(c + j * w);
                l[0][j] += cj * bl;
                r[0][j] += cj * br;
            }
        }
        for (int j = 0; j < v; ++j)
            for (int s = 0; s < sets; ++s)
            {
                totalL[j] += l[s][j];
                totalR[j] += r[s][j];
            }
    }
    for (int j = 0; j < v; ++j)
    {
        std::memcpy(left + j * w, &totalL[j], sizeof(F));
        if (right != nullptr)
            std::memcpy(right + j * w, &totalR[j], sizeof(F));
    }
}

// The whole phase groups among `count` frames whose read positions are worked out, starting at
// output phase `phase` (advanced past them); each group's frames get row -1. A group is taken only
// when its outputs' frames lie as its pattern has them: the read position is a sum of rounded
// steps, so an output at a whole frame may fall just before it. Returns the frames written.
template <typename F>
VEK_ALWAYS_INLINE int convertGroups(const Resampler& rs, const float* hl, const float* hr, std::int64_t& phase,
                                    float* left, float* right, int count, ResamplerScratch& scratch) noexcept
{
    const int period = rs.groupPeriod;
    const auto start = static_cast<int>(phase);
    phase = (start + count) % period;
    int written = 0;
    for (int n = (kGroupFrames - start % kGroupFrames) % kGroupFrames; n + kGroupFrames <= count; n += kGroupFrames)
    {
        const int group = (start + n) % period / kGroupFrames;
        const std::int32_t* const offsets = rs.groupOffsets.data() + group * kGroupFrames;
        const std::int32_t w0 = scratch.window[n];
        bool fits = w0 >= 0;
        for (int l = 1; l < kGroupFrames; ++l)
            fits = fits && scratch.window[n + l] - w0 == offsets[l];
        if (!fits)
            continue;
        const float* const coefficients =
            rs.groupTable.data()
            + static_cast<std::size_t>(group) * static_cast<std::size_t>(rs.groupStride * kGroupFrames);
        groupSums<F>(coefficients, offsets[kGroupFrames - 1] + rs.taps, hl + w0, hr + w0, left + n,
                     right != nullptr ? right + n : nullptr);
        for (int l = 0; l < kGroupFrames; ++l)
            scratch.row[n + l] = -1;
        written += kGroupFrames;
    }
    return written;
}

// Converts up to k output frames, stopping at the first whose read position has no frame yet;
// returns how many it wrote. The frames' phases are worked out in order first; then whole phase
// groups are taken, and the other frames go through the filter row by row (a counting sort on m),
// two of the same row at a time.
template <typename F>
VEK_ALWAYS_INLINE int convertFrames(const Resampler& rs, const float* hl, const float* hr, std::int64_t avail,
                                    double ratio, double& readPosition, std::int64_t& phase, float* left, float* right,
                                    int k, ResamplerScratch& scratch) noexcept
{
    const int taps = rs.taps;
    const int stride = rs.stride;
    const float* const rows = rs.reversed.data();
    const auto write = [&](int n, float outL, float outR) {
        left[n] = outL;
        if (right != nullptr)
            right[n] = outR;
    };

    // The read positions in order (each one the sum of the one before and the ratio), then each
    // frame's first history frame, row and fraction from its position; the second loop has no
    // dependence between frames and runs in vector lanes.
    double p = readPosition;
    int count = 0;
    for (; count < k && static_cast<std::int64_t>(p) < avail; ++count)
    {
        scratch.position[count] = p;
        p += ratio;
    }
    readPosition = p;
    for (int n = 0; n < count; ++n)
    {
        const double position = scratch.position[n];
        const auto i = static_cast<std::int32_t>(position);
        const double x = (position - static_cast<double>(i)) * 256.0;
        const std::int32_t m = std::min(static_cast<std::int32_t>(x), 255);
        scratch.window[n] = i - (taps - 1);
        scratch.row[n] = m;
        scratch.fraction[n] = static_cast<float>(x - m);
    }

    // Whole phase groups first, where the rate has them; the rest go through the rows.
    const int grouped = rs.groupPeriod > 0 ? convertGroups<F>(rs, hl, hr, phase, left, right, count, scratch) : 0;
    if (grouped == count)
        return count;

    std::array<int, 257> first{};
    for (int n = 0; n < count; ++n)
    {
        if (scratch.row[n] < 0)
            continue;
        if (scratch.window[n] < 0)
        {
            const std::int64_t i = scratch.window[n] + (taps - 1);
            float outL, outR;
            filterShortWindow(rs, hl, hr, i, scratch.row[n], scratch.fraction[n], outL, outR);
            write(n, outL, outR);
            scratch.row[n] = -1;
            continue;
        }
        ++first[scratch.row[n] + 1];
    }
    for (int m = 0; m < 256; ++m)
        first[m + 1] += first[m];
    for (int j = 0; j < count; ++j)
        if (scratch.row[j] >= 0)
            scratch.order[first[scratch.row[j]]++] = static_cast<std::int16_t>(j);
    const int sorted = first[255]; // after the placing, each entry is its row's end

    for (int j = 0; j < sorted;)
    {
        const int n1 = scratch.order[j];
        const int m = scratch.row[n1];
        const float* const row = rows + static_cast<std::size_t>(m) * 2u * static_cast<std::size_t>(stride);
        if (j + 1 < sorted && scratch.row[scratch.order[j + 1]] == m)
        {
            const int n2 = scratch.order[j + 1];
            const F r[2] = {F{} + scratch.fraction[n1], F{} + scratch.fraction[n2]};
            const float* const xl[2] = {hl + scratch.window[n1], hl + scratch.window[n2]};
            const float* const xr[2] = {hr + scratch.window[n1], hr + scratch.window[n2]};
            FrameSums<F, 2> sums;
            sums.run(row, stride, r, xl, xr);
            const Floats4 out = sums.totals();
            write(n1, out[0], out[1]);
            write(n2, out[2], out[3]);
            j += 2;
        }
        else
        {
            const F r[1] = {F{} + scratch.fraction[n1]};
            const float* const xl[1] = {hl + scratch.window[n1]};
            const float* const xr[1] = {hr + scratch.window[n1]};
            FrameSums<F, 1> sums;
            sums.run(row, stride, r, xl, xr);
            const Floats4 out = sums.totals();
            write(n1, out[0], out[1]);
            j += 1;
        }
    }
    return count;
}

int convertGeneric(const Resampler& rs, const float* hl, const float* hr, std::int64_t avail, double ratio,
                   double& readPosition, std::int64_t& phase, float* left, float* right, int k,
                   ResamplerScratch& scratch) noexcept
{
    return convertFrames<Floats4>(rs, hl, hr, avail, ratio, readPosition, phase, left, right, k, scratch);
}

#if VEK_X86_DISPATCH
__attribute__((target("sse4.1"))) int convertSse41(const Resampler& rs, const float* hl, const float* hr,
                                                   std::int64_t avail, double ratio, double& readPosition,
                                                   std::int64_t& phase, float* left, float* right, int k,
                                                   ResamplerScratch& scratch) noexcept
{
    return convertFrames<Floats4>(rs, hl, hr, avail, ratio, readPosition, phase, left, right, k, scratch);
}

// Multiply-adds fused where the processor has them (C++20 mode does not contract on its own).
#if defined(__clang__)
__attribute__((target("avx2,fma")))
#else
__attribute__((target("avx2,fma"), optimize("fp-contract=fast")))
#endif
int convertAvx2(const Resampler& rs, const float* hl, const float* hr, std::int64_t avail, double ratio,
                double& readPosition, std::int64_t& phase, float* left, float* right, int k,
                ResamplerScratch& scratch) noexcept
{
    return convertFrames<Floats8>(rs, hl, hr, avail, ratio, readPosition, phase, left, right, k, scratch);
}
#endif

} // namespace

bool resamplerKernelAvailable(ResamplerKernel kernel) noexcept
{
#if VEK_X86_DISPATCH
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    switch (kernel)
    {
    case ResamplerKernel::generic: return true;
    case ResamplerKernel::sse41: return sse41;
    case ResamplerKernel::avx2: return avx2;
    }
    return false;
#else
    return kernel == ResamplerKernel::generic;
#endif
}

void ResamplerState::produce(float* left, float* right, int k) noexcept
{
    const std::int64_t avail = historyFrames;
    const float* const hl = historyLeft.data();
    const float* const hr = historyRight.data();

    int n = 0;
    if (resampler == nullptr)
    {
        for (; n < k; ++n)
        {
            const auto i = static_cast<std::int64_t>(readPosition);
            if (i >= avail)
                break;
            left[n] = hl[i];
            if (right != nullptr)
                right[n] = hr[i];
            readPosition += ratio;
        }
    }
    else
    {
        const Resampler& rs = *resampler;
#if VEK_X86_DISPATCH
        if (kernel == ResamplerKernel::avx2)
            n = convertAvx2(rs, hl, hr, avail, ratio, readPosition, outputPhase, left, right, k, scratch);
        else if (kernel == ResamplerKernel::sse41)
            n = convertSse41(rs, hl, hr, avail, ratio, readPosition, outputPhase, left, right, k, scratch);
        else
#endif
            n = convertGeneric(rs, hl, hr, avail, ratio, readPosition, outputPhase, left, right, k, scratch);
    }
    // No frame for the rest yet: silence, and the read position stays.
    for (; n < k; ++n)
    {
        left[n] = 0.0f;
        if (right != nullptr)
            right[n] = 0.0f;
    }

    const std::int64_t d = std::clamp<std::int64_t>(static_cast<std::int64_t>(readPosition) - historyLength, 0, avail);
    if (d > 0)
    {
        const auto keep = static_cast<std::size_t>(avail - d);
        std::memmove(historyLeft.data(), historyLeft.data() + d, keep * sizeof(float));
        std::memmove(historyRight.data(), historyRight.data() + d, keep * sizeof(float));
        historyFrames = avail - d;
        readPosition -= static_cast<double>(d);
    }
    zeroTail();
}

} // namespace vek
