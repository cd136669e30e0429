#include "processor/Resampler.h"

#include <numbers>
#include <stdexcept>

namespace vek {

namespace {

bool isPowerOfTwo(std::size_t n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

// Four floats; GCC and Clang map it to the target's vector registers.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p) noexcept
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float sum4(Float4 a, Float4 b) noexcept
{
    const Float4 v = a + b;
    return (v[0] + v[2]) + (v[1] + v[3]);
}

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
    result->reversed.assign(static_cast<std::size_t>(kPhaseRows) * static_cast<std::size_t>(result->stride), 0.0f);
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
        float* const rev =
            result->reversed.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(result->stride);
        for (int q = 0; q < taps; ++q)
        {
            out[q] = static_cast<float>(row[static_cast<std::size_t>(q)]) * scale;
            rev[taps - 1 - q] = out[q];
        }
    }
    return result;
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
        historyLength = newHistoryLength;
        historyFrames = newHistoryLength;
        historyCapacity = capacity;
        readPosition = static_cast<double>(newHistoryLength);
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

void ResamplerState::produce(float* left, float* right, int k) noexcept
{
    const std::int64_t avail = historyFrames;
    const float* const hl = historyLeft.data();
    const float* const hr = historyRight.data();
    const Resampler* const rs = resampler.get();
    const int taps = rs ? rs->taps : 0;
    const int stride = rs ? rs->stride : 0;

    for (int n = 0; n < k; ++n)
    {
        const double p = readPosition;
        const auto i = static_cast<std::int64_t>(p);
        float outL = 0.0f, outR = 0.0f;
        if (i < avail)
        {
            if (rs == nullptr)
            {
                outL = hl[i];
                outR = hr[i];
            }
            else
            {
                const double x = (p - static_cast<double>(i)) * 256.0;
                const int m = std::min(static_cast<int>(x), 255);
                const float r = static_cast<float>(x - m);
                if (i >= taps - 1)
                {
                    // Interpolate the row and take the dot product over history[i - taps + 1 .. i];
                    // the padded tail of the reversed rows is zero.
                    const float* const a =
                        rs->reversed.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(stride);
                    const float* const b = a + stride;
                    const float* const xl = hl + (i - (taps - 1));
                    const float* const xr = hr + (i - (taps - 1));
                    Float4 accL0 = {}, accL1 = {}, accR0 = {}, accR1 = {};
                    for (int j = 0; j < stride; j += 8)
                    {
                        const Float4 a0 = load4(a + j), a1 = load4(a + j + 4);
                        const Float4 c0 = a0 + (load4(b + j) - a0) * r;
                        const Float4 c1 = a1 + (load4(b + j + 4) - a1) * r;
                        accL0 += c0 * load4(xl + j);
                        accL1 += c1 * load4(xl + j + 4);
                        accR0 += c0 * load4(xr + j);
                        accR1 += c1 * load4(xr + j + 4);
                    }
                    outL = sum4(accL0, accL1);
                    outR = sum4(accR0, accR1);
                }
                else
                {
                    // Fewer frames than taps behind the read position: only those contribute.
                    const float* const a =
                        rs->table.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(taps);
                    const float* const b = a + taps;
                    for (std::int64_t q = 0; q <= i; ++q)
                    {
                        const float c = a[q] + (b[q] - a[q]) * r;
                        outL += c * hl[i - q];
                        outR += c * hr[i - q];
                    }
                }
            }
            readPosition += ratio;
        }
        left[n] = outL;
        if (right != nullptr)
            right[n] = outR;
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
