/*
 * Tests the conversion from the internal rate to the host rate: the FFT used in the design, the
 * filter tables, the rendering loop and the handling of bad rates. Synthetic sources feed
 * ResamplerState frame by frame and count what it pulls, and renderInPieces joins the output of
 * several calls. The audio is then judged by a sine fit, by its level, or against
 * ReferenceResampler, a slow loop that reads the same coefficient table. Sources and converters
 * both carry state from call to call, so a comparison needs a fresh, equal pair of each. Comparing
 * the pulled counts matters as much as comparing samples, since a wrong count would shift the
 * engine's timing against the host.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "processor/Resampler.h"

using vek::ResamplerState;

namespace {

constexpr double kPi = std::numbers::pi;
// 625000 / 21 Hz, about 29761.9, so the source's own Nyquist limit is near 14881 Hz. The test
// tones stay below that.
constexpr double kInternalRate = vek::kInternalRate;

// A double-precision tone at the internal rate, so quantisation does not hide the filter's errors.
struct ToneSource
{
    double frequency = 1000.0;
    double amplitude = 0.5;
    // Frames delivered so far. It keeps the phase continuous across calls, so a source has to be
    // passed by reference and not copied between renders.
    std::int64_t pulled = 0;
    void operator()(float* l, float* r, int frames)
    {
        for (int j = 0; j < frames; ++j, ++pulled)
        {
            // The phase is computed from the absolute frame index and not accumulated, so a long
            // run gathers no rounding drift.
            const double v = amplitude * std::sin(2.0 * kPi * frequency * static_cast<double>(pulled) / kInternalRate);
            l[j] = static_cast<float>(v);
            r[j] = static_cast<float>(-0.5 * v);
        }
    }
};

// Frames that carry their own index, so every output sample says which frame it came from.
struct CountingSource
{
    std::int64_t pulled = 0;
    void operator()(float* l, float* r, int frames)
    {
        for (int j = 0; j < frames; ++j, ++pulled)
        {
            // Counting from 1 keeps the first frame distinct from the zeros of an empty history. A
            // float holds whole numbers exactly up to 2^24, far more than these tests pull.
            l[j] = static_cast<float>(pulled + 1);
            r[j] = -static_cast<float>(pulled + 1);
        }
    }
};

// Deterministic noise; the same seed gives the same frames whatever the chunking.
struct NoiseSource
{
    std::mt19937 rng{1234};
    std::int64_t pulled = 0;
    void operator()(float* l, float* r, int frames)
    {
        std::uniform_real_distribution<float> d(-0.9f, 0.9f);
        for (int j = 0; j < frames; ++j, ++pulled)
        {
            // Left and right are drawn alternately, frame by frame. Drawing a whole block of left
            // first would make the sequence depend on the chunk size.
            l[j] = d(rng);
            r[j] = d(rng);
        }
    }
};

// Left (and right) output of `pieces` calls in a row, from the resampler or the reference.
template <typename Converter, typename Source>
std::vector<float> renderInPieces(Converter& s, Source& src, const std::vector<int>& pieces,
                                  std::vector<float>* rightOut = nullptr)
{
    // Converter needs a render(left, right, count, source) method, which is what lets
    // ResamplerState and ReferenceResampler share this helper. Both converter and source are taken
    // by reference and go on from where the previous piece ended.
    std::vector<float> left, right;
    for (int n : pieces)
    {
        std::vector<float> l(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n));
        s.render(l.data(), r.data(), n, src);
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
    if (rightOut != nullptr)
        *rightOut = right;
    return left;
}

// For amplitudes, not powers: a factor of 10 is 20 dB. Zero gives minus infinity, which still
// passes an upper limit.
double dB(double v) { return 20.0 * std::log10(v); }

// Least-squares fit of a sine (with offset) at a known frequency; returns amplitude and the
// residual's rms relative to the fitted sine's rms.
struct SineFit
{
    double amplitude, residualDb;
};

// Samples before `first` are skipped so that the filter's start from silence doesn't count as
// error. The model is x0 * cos + x1 * sin + x2, which is linear in its unknowns, so amplitude,
// phase and offset come from one 3 x 3 system without a search. The frequency must not be 0, as
// the sine column would vanish and leave a zero pivot.
SineFit fitSine(const std::vector<float>& y, std::size_t first, double frequency, double rate)
{
    const double w = 2.0 * kPi * frequency / rate;
    // Sums for the normal equations: `a` collects the products of the basis functions, `b` their
    // products with the signal.
    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> b{};
    for (std::size_t n = first; n < y.size(); ++n)
    {
        const double bn[3] = {std::cos(w * static_cast<double>(n)), std::sin(w * static_cast<double>(n)), 1.0};
        for (int i = 0; i < 3; ++i)
        {
            b[static_cast<std::size_t>(i)] += bn[i] * y[n];
            for (int j = 0; j < 3; ++j)
                a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] += bn[i] * bn[j];
        }
    }
    // Gaussian elimination on the 3 x 3 normal equations.
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = c + 1; r < 3; ++r)
        {
            // No row exchange is needed: with independent basis functions the matrix is positive
            // definite, so the pivots stay above zero.
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k < 3; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    std::array<double, 3> x{};
    // Back substitution from the last unknown. The test-then-decrement form visits 2, 1, 0 and
    // stops without the unsigned index wrapping inside the body.
    for (std::size_t r = 3; r-- > 0;)
    {
        double s = b[r];
        for (std::size_t k = r + 1; k < 3; ++k)
            s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    double res = 0.0;
    for (std::size_t n = first; n < y.size(); ++n)
    {
        const double fitted =
            x[0] * std::cos(w * static_cast<double>(n)) + x[1] * std::sin(w * static_cast<double>(n)) + x[2];
        res += (y[n] - fitted) * (y[n] - fitted);
    }
    // A cosine and a sine part at the same frequency add up to one sine of amplitude sqrt(x0^2 +
    // x1^2), whatever its phase.
    const double amp = std::hypot(x[0], x[1]);
    const double resRms = std::sqrt(res / static_cast<double>(y.size() - first));
    // A sine's rms is its amplitude divided by the square root of 2, so 0 dB would mean an error
    // as strong as the tone itself.
    return {amp, dB(resRms / (amp / std::sqrt(2.0)))};
}

// The literal per-sample algorithm on interleaved history, as the reference for the vectorised one.
// Its coefficients are the float ones; its sums are kept in double, so that the reference is the
// exact sum and every build of the loop, in whatever order it adds, must be within float rounding
// of it (a float sum in the plain order is itself up to 1e-6 away on this noise).
struct ReferenceResampler
{
    // Borrowed from the ResamplerState under test, which must outlive this object and must not be
    // prepared again while it is in use.
    const vek::Resampler* rs;
    double ratio;
    // Declared ahead of `history` because members are initialised in declaration order and the
    // size of `history` is computed from historyLength.
    std::int64_t historyLength, b;
    std::vector<float> internalL, internalR, history;
    // Position of the next output in frames, counted from the start of `history`. The whole part
    // selects the newest frame in the window, the fraction selects the filter phase.
    double readPosition;

    // Starts with taps - 1 silent frames and reads at the first frame after them, so even the
    // first output has a full window behind it. ResamplerState is expected to start in the same
    // position.
    ReferenceResampler(const vek::Resampler* r, double ra, int chunkFrames)
        : rs(r), ratio(ra), historyLength(r->taps - 1), b(chunkFrames),
          internalL(static_cast<std::size_t>(chunkFrames)), internalR(static_cast<std::size_t>(chunkFrames)),
          history(static_cast<std::size_t>(2 * historyLength), 0.0f), readPosition(static_cast<double>(historyLength))
    {}

    template <typename Source>
    void render(float* left, float* right, int count, Source& src)
    {
        while (count > 0)
        {
            const int k = std::min(count, 1024);
            // Index of the newest frame that the last output of this block needs. At 44.1 kHz the
            // ratio is about 0.674873, so a first block of 512 gives 511 * 0.674873 + 144 =
            // 488.86, hence 488.
            const auto need = static_cast<std::int64_t>((k - 1) * ratio + readPosition);
            auto avail = static_cast<std::int64_t>(history.size() / 2);
            if (avail < need + 2)
            {
                // Fetches up to index need + 1, but never more than the buffers hold. In the
                // example 144 frames are present, so 490 - 144 = 346 are pulled. Requesting a
                // different amount here would break the comparisons of pulled counts.
                const std::int64_t g = std::min(b, need + 2 - avail);
                src(internalL.data(), internalR.data(), static_cast<int>(g));
                for (std::int64_t j = 0; j < g; ++j)
                {
                    history.push_back(internalL[static_cast<std::size_t>(j)]);
                    history.push_back(internalR[static_cast<std::size_t>(j)]);
                }
                avail += g;
            }
            const int taps = rs->taps;
            for (int n = 0; n < k; ++n)
            {
                const double p = readPosition;
                const auto i = static_cast<std::int64_t>(p);
                double l = 0, r = 0;
                // An output whose frame has not arrived becomes silence and leaves the read
                // position where it is.
                if (i < avail)
                {
                    // The fraction of a frame is measured in 256ths. At position 144.674873 x is
                    // about 172.77, so row 172 is blended with row 173 by a weight of 0.77.
                    const double x = (p - static_cast<double>(i)) * 256.0;
                    const int m = std::min(static_cast<int>(x), 255);
                    const float fr = static_cast<float>(x - m);
                    const float* t0 = rs->table.data() + m * taps;
                    // The row after m exists even for m = 255, because the table has 257 rows.
                    const float* t1 = t0 + taps;
                    // Tap q weighs the frame q steps before the newest one. The limit i keeps the
                    // index from going below the start of the history.
                    for (std::int64_t q = 0; q <= std::min<std::int64_t>(taps - 1, i); ++q)
                    {
                        const float c = t0[q] + (t1[q] - t0[q]) * fr;
                        l += static_cast<double>(c) * history[static_cast<std::size_t>(2 * (i - q))];
                        r += static_cast<double>(c) * history[static_cast<std::size_t>(2 * (i - q) + 1)];
                    }
                    readPosition += ratio;
                }
                left[n] = static_cast<float>(l);
                right[n] = static_cast<float>(r);
            }
            // Frames older than taps - 1 before the read position can't be reached any more. After
            // 512 outputs at 44.1 kHz the position is 489.54, so 345 frames are dropped and the
            // position becomes 144.54. The upper limit keeps the erase within the frames present.
            const std::int64_t d =
                std::clamp<std::int64_t>(static_cast<std::int64_t>(readPosition) - historyLength, 0, avail);
            // Two floats per frame, as left and right are interleaved.
            history.erase(history.begin(), history.begin() + 2 * d);
            readPosition -= static_cast<double>(d);
            left += k;
            right += k;
            count -= k;
        }
    }
};

} // namespace

TEST(Fft, MatchesTheUnscaledDiscreteTransformInBothDirections)
{
    // The fixed seed makes the input the same in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (std::size_t n : {2u, 4u, 8u, 16u, 64u, 256u})
    {
        std::vector<double> re(n), im(n);
        for (std::size_t k = 0; k < n; ++k)
        {
            re[k] = d(rng);
            im[k] = d(rng);
        }
        for (bool inverse : {false, true})
        {
            // The transform works in place, so each direction gets its own copy and the originals
            // stay available for the direct sum.
            std::vector<double> r = re, i = im;
            vek::fft(r, i, inverse);
            // Forward uses the negative exponent, inverse the positive one. Neither divides by n,
            // so a forward transform followed by an inverse one returns the input multiplied by n.
            const double sign = inverse ? 1.0 : -1.0;
            for (std::size_t k = 0; k < n; ++k)
            {
                // Direct evaluation of the definition. Since the angle repeats every n steps, j *
                // k is reduced modulo n, which keeps it small and accurate.
                std::complex<double> sum = 0;
                for (std::size_t j = 0; j < n; ++j)
                    sum +=
                        std::complex<double>(re[j], im[j])
                        * std::polar(1.0, sign * 2.0 * kPi * static_cast<double>(j * k % n) / static_cast<double>(n));
                EXPECT_NEAR(r[k], sum.real(), 1e-12) << "n " << n << " bin " << k << " inverse " << inverse;
                EXPECT_NEAR(i[k], sum.imag(), 1e-12) << "n " << n << " bin " << k << " inverse " << inverse;
            }
        }
    }
    // Length 1 and lengths that are not a power of two are left alone.
    for (std::size_t n : {1u, 3u, 12u})
    {
        std::vector<double> re(n, 0.25), im(n, -0.5);
        vek::fft(re, im, false);
        EXPECT_EQ(re, std::vector<double>(n, 0.25));
        EXPECT_EQ(im, std::vector<double>(n, -0.5));
    }
}

TEST(ResamplerDesign, SizesFollowTheRate)
{
    struct Case
    {
        double rate;
        int taps;
        std::size_t fftLength;
        int chunkFrames;
    };
    // The expected chunk sizes are the internal frames for 1024 outputs, rounded up, plus 4. At
    // 44.1 kHz 1024 * 0.674873 = 691.07, which gives 692 + 4 = 696. The tap count is 145 for the
    // three rates from 44.1 kHz up and larger for the two lower ones.
    const Case cases[] = {
        {44100.0, 145, 262144, 696},  {48000.0, 145, 262144, 639},  {96000.0, 145, 262144, 322},
        {22050.0, 196, 262144, 1387}, {16000.0, 271, 524288, 1909},
    };
    for (const auto& c : cases)
    {
        ResamplerState s;
        ASSERT_TRUE(s.prepare(c.rate)) << c.rate;
        const auto* rs = s.getResampler();
        ASSERT_NE(rs, nullptr);
        EXPECT_EQ(rs->taps, c.taps) << c.rate;
        EXPECT_EQ(rs->fftLength, c.fftLength) << c.rate;
        EXPECT_EQ(s.getChunkFrames(), c.chunkFrames) << c.rate;
        // 256 phases plus one closing row for the interpolation. With 145 taps that is 257 * 145 =
        // 37265 coefficients.
        EXPECT_EQ(rs->table.size(), static_cast<std::size_t>(257 * c.taps)) << c.rate;
        EXPECT_DOUBLE_EQ(s.getRatio(), kInternalRate / c.rate);
        EXPECT_EQ(s.getHistoryLength(), c.taps - 1);
        // The history is already filled with taps - 1 frames after prepare(), before any source
        // has been asked for data.
        EXPECT_EQ(s.getHistoryFrames(), c.taps - 1);
        EXPECT_EQ(s.getReadPosition(), static_cast<double>(c.taps - 1));
        EXPECT_TRUE(s.isReady());
    }
}

TEST(ResamplerDesign, PhaseGroupsOnlyWhereThePeriodIsShort)
{
    // Outputs per period: 21 fs / gcd(625000, 21 fs), made a multiple of 16. 44.1 and 22.05 kHz
    // have 9261 phases, 96 kHz's 126 groups would take 1.2 MB.
    const std::pair<double, int> cases[] = {{48000.0, 1008}, {32000.0, 672}, {64000.0, 1344}, {8000.0, 336},
                                            {44100.0, 0},    {96000.0, 0},   {22050.0, 0},    {48000.5, 0}};
    // At 8 kHz 21 * 8000 / gcd(625000, 168000) is 168. That is no multiple of 16, so the period is
    // doubled to 336. A period of 0 means the rate has no phase groups, as for the fractional rate
    // 48000.5.
    for (const auto& [rate, period] : cases)
    {
        ResamplerState s;
        ASSERT_TRUE(s.prepare(rate)) << rate;
        const auto& rs = *s.getResampler();
        EXPECT_EQ(rs.groupPeriod, period) << rate;
        // 1008 outputs at 48 kHz make 63 groups of 16. For a period of 0 the count is 0 as well,
        // so the checks below also require both group tables to be empty.
        const std::size_t groups = static_cast<std::size_t>(period / vek::kGroupFrames);
        EXPECT_EQ(rs.groupOffsets.size(), groups * vek::kGroupFrames) << rate;
        EXPECT_EQ(rs.groupTable.size(), groups * static_cast<std::size_t>(rs.groupStride) * vek::kGroupFrames) << rate;
        EXPECT_LE(rs.groupTable.size() * sizeof(float), vek::kMaxGroupBytes) << rate;
    }

    // At 48 kHz output n lies 625 n / 1008 frames after the first: group 0 holds outputs 0..15,
    // group 1 outputs 16..31 (the first of them at 9.92).
    ResamplerState s;
    ASSERT_TRUE(s.prepare(48000.0));
    const auto& rs = *s.getResampler();
    // Offsets are whole frames relative to the group's own first window. Output 17 lies at 625 *
    // 17 / 1008 = 10.54 and its group starts at frame 9, so its offset is 1.
    const std::vector<std::int32_t> group0(rs.groupOffsets.begin(), rs.groupOffsets.begin() + 16);
    const std::vector<std::int32_t> group1(rs.groupOffsets.begin() + 16, rs.groupOffsets.begin() + 32);
    EXPECT_EQ(group0, (std::vector<std::int32_t>{0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9}));
    EXPECT_EQ(group1, (std::vector<std::int32_t>{0, 1, 2, 2, 3, 4, 4, 5, 5, 6, 7, 7, 8, 8, 9, 10}));
    // 145 taps plus the largest offset, 10. With this length the windows of all sixteen outputs
    // fit into one common stretch of frames.
    EXPECT_EQ(rs.groupStride, 145 + 10);
    // Output 0 sits on a whole frame: its lane is row 0, oldest frame first, then zeros.
    for (int t = 0; t < rs.groupStride; ++t)
    {
        // The table rows run from the newest frame to the oldest while a lane runs the other way,
        // hence the index taps - 1 - t.
        const float expected = t < rs.taps ? rs.table[static_cast<std::size_t>(rs.taps - 1 - t)] : 0.0f;
        ASSERT_EQ(rs.groupTable[static_cast<std::size_t>(t) * vek::kGroupFrames], expected) << t;
    }
    // Output 2's window starts a frame later than output 0's.
    EXPECT_EQ(rs.groupTable[2], 0.0f);
    // The coefficients of sixteen outputs are interleaved, so this is lane 2 one frame further on,
    // where the window of output 2 begins.
    EXPECT_NE(rs.groupTable[vek::kGroupFrames + 2], 0.0f);
}

TEST(ResamplerDesign, RowsSumToOneAndTheFilterIsMinimumPhase)
{
    ResamplerState s;
    ASSERT_TRUE(s.prepare(44100.0));
    const auto& rs = *s.getResampler();
    const int taps = rs.taps;
    // Each row is the filter for one phase. If the sums differed, a constant input would come out
    // with a ripple that follows the phase.
    for (int m = 0; m < 257; ++m)
    {
        double sum = 0;
        for (int q = 0; q < taps; ++q)
            sum += rs.table[static_cast<std::size_t>(m * taps + q)];
        EXPECT_NEAR(sum, 1.0, 1e-6) << "row " << m;
    }
    // Row 256 is row 0 one tap later, which is what lets row 255 interpolate towards it.
    for (int q = 1; q < taps; ++q)
        EXPECT_NEAR(rs.table[static_cast<std::size_t>(256 * taps + q - 1)], rs.table[static_cast<std::size_t>(q)],
                    1e-6);

    // Minimum phase: the energy sits at the start and the peak comes within a few samples.
    double total = 0, firstThird = 0, peak = 0;
    // The loops below visit tap q in all of its 256 phases, so energy and peak belong to the
    // finely sampled response and not to a single row.
    int peakAt = 0;
    for (int q = 0; q < taps; ++q)
        for (int m = 0; m < 256; ++m)
        {
            const double v = rs.table[static_cast<std::size_t>(m * taps + q)];
            total += v * v;
            if (q < taps / 3)
                firstThird += v * v;
            if (std::abs(v) > peak)
            {
                peak = std::abs(v);
                peakAt = q;
            }
        }
    // The first third is taps 0 to 47 of 145.
    EXPECT_GT(firstThird / total, 0.9999);
    // An early peak means little delay. A symmetrical filter of this length would peak near tap
    // 72.
    EXPECT_LT(peakAt, 8);
}

TEST(ResamplerDesign, FrequencyResponseAt44100)
{
    ResamplerState s;
    ASSERT_TRUE(s.prepare(44100.0));
    const auto& rs = *s.getResampler();
    const int taps = rs.taps;
    // The impulse response at 256 times the internal rate, from rows 0..255.
    const std::size_t n = 1u << 20;
    // The response has 145 * 256 = 37120 points. The zeros up to 2^20 narrow the bin spacing to
    // about 7.27 Hz, fine enough to locate the band edges.
    std::vector<double> re(n, 0.0), im(n, 0.0);
    for (int q = 0; q < taps; ++q)
        for (int m = 0; m < 256; ++m)
            re[static_cast<std::size_t>(m + 256 * q)] = rs.table[static_cast<std::size_t>(m * taps + q)];
    vek::fft(re, im, false);
    const double binHz = 256.0 * kInternalRate / static_cast<double>(n);
    // Each of the 256 rows sums to 1, so the whole response sums to 256. Dividing by that puts 0
    // Hz at 0 dB.
    auto levelDb = [&](std::size_t k) { return dB(std::hypot(re[k], im[k]) / 256.0); };

    double worstPassband = 0;
    for (std::size_t k = 0; k * binHz <= 10000.0; ++k)
        worstPassband = std::max(worstPassband, std::abs(levelDb(k)));
    EXPECT_LE(worstPassband, 0.001);

    // Stays 0 if the level never falls below -3 dB, and the lower limit then fails.
    double minus3 = 0;
    for (std::size_t k = 1; k < n / 2; ++k)
        if (levelDb(k) < -3.0)
        {
            // Interpolates linearly between the last bin at or above -3 dB and the first one below
            // it. With -2.9 and -3.1 the crossing is (0.1 / 0.2) = 0.5 of a bin past k - 1.
            const double a = levelDb(k - 1), b = levelDb(k);
            minus3 = (static_cast<double>(k - 1) + (a + 3.0) / (a - b)) * binHz;
            break;
        }
    EXPECT_GE(minus3, 13100.0);
    EXPECT_LE(minus3, 13300.0);

    // The starting value lies far below any level expected here, so the first bin replaces it. The
    // scan goes up to half of the 256-fold rate and so includes the images of the internal rate as
    // well.
    double worstStop = -400;
    for (auto k = static_cast<std::size_t>(std::ceil(14650.0 / binHz)); k <= n / 2; ++k)
        worstStop = std::max(worstStop, levelDb(k));
    EXPECT_LE(worstStop, -105.0);
}

TEST(ResamplerRender, SinesPassWithATinyResidual)
{
    struct Case
    {
        double rate, frequency;
    };
    const Case cases[] = {{44100, 1000}, {44100, 5000}, {44100, 10000}, {44100, 12000},
                          {48000, 1000}, {48000, 5000}, {48000, 10000}, {48000, 12000}};
    for (const auto& c : cases)
    {
        ResamplerState s;
        ASSERT_TRUE(s.prepare(c.rate));
        ToneSource tone{c.frequency};
        // 40 blocks of 512 give 20480 samples, of which the fit uses those from 4000 on.
        const auto y = renderInPieces(s, tone, std::vector<int>(40, 512));
        const auto fit = fitSine(y, 4000, c.frequency, c.rate);
        EXPECT_LE(fit.residualDb, -105.0) << c.rate << " Hz rate, tone " << c.frequency;
        // Exact gain is demanded only at the 1 kHz tones. The others are judged by their residual,
        // which is relative to the fitted amplitude and so ignores a small loss of level.
        if (c.frequency <= 1000)
        {
            EXPECT_LE(std::abs(dB(fit.amplitude / 0.5)), 0.001) << c.rate;
        }
    }
}

TEST(ResamplerRender, TonesAboveTheHostNyquistDoNotAlias)
{
    // These tones exist at the internal rate but lie above 11025 Hz, half the host rate.
    // Unfiltered, 12000 Hz would fold to 22050 - 12000 = 10050 Hz.
    for (double frequency : {12000.0, 13000.0, 14000.0, 14500.0})
    {
        ResamplerState s;
        ASSERT_TRUE(s.prepare(22050.0));
        ToneSource tone{frequency};
        const auto y = renderInPieces(s, tone, std::vector<int>(40, 512));
        double sq = 0;
        for (std::size_t n = 4000; n < y.size(); ++n)
            sq += static_cast<double>(y[n]) * y[n];
        const double rms = std::sqrt(sq / static_cast<double>(y.size() - 4000));
        // The reference is the rms of the input tone with amplitude 0.5, so whatever is left must
        // be 110 dB below what went in.
        EXPECT_LE(dB(rms / (0.5 / std::sqrt(2.0))), -110.0) << frequency;
    }
}

TEST(ResamplerRender, ChunkingDoesNotChangeTheOutputOrTheFramesPulled)
{
    struct Case
    {
        double rate;
        std::vector<int> whole, pieces;
    };
    // Within a case both lists add up to the same number of samples, for example 1024 + 1024 + 452
    // = 2500. Pieces of 1 and 7 samples are shorter than a group of sixteen.
    const std::vector<Case> cases = {
        {44100, {2500}, {1024, 1024, 452}}, {44100, {2500}, {500, 500, 500, 500, 500}},
        {44100, {512}, {1, 100, 411}},      {48000, {2500}, {500, 500, 500, 500, 500}},
        {48000, {512}, {1, 100, 411}},      {22050, {2500}, {1, 7, 1024, 999, 469}},
        {96000, {3000}, {1000, 1, 1999}},
    };
    for (const auto& c : cases)
    {
        ResamplerState a, b;
        ASSERT_TRUE(a.prepare(c.rate));
        ASSERT_TRUE(b.prepare(c.rate));
        // Both sources start from the same seed, so any difference comes from how the output was
        // divided.
        NoiseSource na, nb;
        std::vector<float> ra, rb;
        const auto la = renderInPieces(a, na, c.whole, &ra);
        const auto lb = renderInPieces(b, nb, c.pieces, &rb);
        ASSERT_EQ(la.size(), lb.size());
        // The total pulled must match too: a converter that fetched ahead by a different amount
        // would move the engine's position in time.
        EXPECT_EQ(na.pulled, nb.pulled) << c.rate;
        for (std::size_t i = 0; i < la.size(); ++i)
        {
            ASSERT_NEAR(la[i], lb[i], 1e-6) << c.rate << " sample " << i;
            ASSERT_NEAR(ra[i], rb[i], 1e-6) << c.rate << " sample " << i;
        }
    }
}

TEST(ResamplerRender, AgreesWithThePlainPerSampleAlgorithm)
{
    // Every build of the conversion loop this processor has.
    std::vector<vek::ResamplerKernel> kernels;
    // Builds the processor can't run are left out, so the test covers whatever this machine
    // supports.
    for (auto k : {vek::ResamplerKernel::generic, vek::ResamplerKernel::sse41, vek::ResamplerKernel::avx2})
        if (vek::resamplerKernelAvailable(k))
            kernels.push_back(k);
    for (const auto kernel : kernels)
        for (double rate : {44100.0, 48000.0, 32000.0, 22050.0, 8000.0})
        {
            ResamplerState s;
            ASSERT_TRUE(s.prepare(rate));
            // Chosen after prepare(), and read back in the next line so that a silent fallback to
            // another build can't pass as tested.
            s.setKernel(kernel);
            ASSERT_EQ(s.getKernel(), kernel);
            // Takes the table, ratio and chunk size from the state under test, so only the loop is
            // compared and not the filter design. It must be built after prepare(), which is when
            // the table exists.
            ReferenceResampler ref(s.getResampler(), s.getRatio(), s.getChunkFrames());
            NoiseSource na, nb;
            // 1500 and 2048 exceed the reference's inner limit of 1024 and are split there, while
            // 3 is shorter than one group.
            const std::vector<int> pieces = {3, 512, 1500, 64, 2048};
            std::vector<float> rOut;
            const auto l = renderInPieces(s, na, pieces, &rOut);
            std::vector<float> refR;
            const auto refL = renderInPieces(ref, nb, pieces, &refR);
            EXPECT_EQ(na.pulled, nb.pulled) << rate;
            for (std::size_t i = 0; i < l.size(); ++i)
            {
                ASSERT_NEAR(l[i], refL[i], 1e-6) << rate << " kernel " << int(kernel) << " sample " << i;
                ASSERT_NEAR(rOut[i], refR[i], 1e-6) << rate << " kernel " << int(kernel) << " sample " << i;
            }
        }
}

TEST(ResamplerRender, PhaseGroupsKeepStepWithTheReadPositionOverALongRun)
{
    // 48 kHz, outputs in host blocks of many sizes (groups cut at both ends, blocks shorter than a
    // group, outputs on whole frames every 1008), against the plain loop and its frames pulled.
    ResamplerState s;
    ASSERT_TRUE(s.prepare(48000.0));
    ReferenceResampler ref(s.getResampler(), s.getRatio(), s.getChunkFrames());
    NoiseSource na, nb;
    const int sizes[] = {512, 1, 15, 16, 17, 100, 1024, 4096, 333, 8};
    std::vector<float> l, r, x, y;
    std::int64_t outputs = 0;
    // One cycle through the ten sizes is 6122 outputs, so the run passes 300000 after 49 cycles
    // and covers about 298 periods of 1008.
    for (int round = 0; outputs < 300000; ++round)
    {
        const int n = sizes[round % 10];
        l.resize(static_cast<std::size_t>(n));
        r.resize(static_cast<std::size_t>(n));
        x.resize(static_cast<std::size_t>(n));
        y.resize(static_cast<std::size_t>(n));
        s.render(l.data(), r.data(), n, na);
        ref.render(x.data(), y.data(), n, nb);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR(l[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)], 1e-6) << outputs + i;
            ASSERT_NEAR(r[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)], 1e-6) << outputs + i;
        }
        outputs += n;
        ASSERT_EQ(na.pulled, nb.pulled) << outputs;
        // The phase counter must wrap with the period whatever the block sizes. After the first
        // seven blocks 1685 outputs are done and the phase is 1685 - 1008 = 677.
        ASSERT_EQ(s.getOutputPhase(), outputs % 1008);
    }
}

TEST(ResamplerRender, InternalRateIsBitExactPassThroughEvenAfterAnotherRate)
{
    // The second round leaves a used filter and history behind, to show that prepare() at the
    // internal rate clears their influence.
    for (bool resampledBefore : {false, true})
    {
        ResamplerState s;
        CountingSource src;
        if (resampledBefore)
        {
            ASSERT_TRUE(s.prepare(44100.0));
            renderInPieces(s, src, {700});
        }
        ASSERT_TRUE(s.prepare(kInternalRate));
        EXPECT_EQ(s.getResampler(), nullptr);
        EXPECT_EQ(s.getRatio(), 1.0);
        EXPECT_EQ(s.getHistoryLength(), 0);
        // The source goes on counting after the first conversion, so the expected values start at
        // the next frame it will deliver and not at 1.
        const std::int64_t first = src.pulled;
        std::vector<float> right;
        const auto left = renderInPieces(s, src, {1, 100, 411, 2500}, &right);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // Exact equality, since pass-through does no arithmetic. A single leftover history
            // frame would shift the whole sequence and fail at index 0.
            ASSERT_EQ(left[i], static_cast<float>(first + 1 + static_cast<std::int64_t>(i))) << i;
            ASSERT_EQ(right[i], -left[i]) << i;
        }
    }
}

TEST(ResamplerRender, ZeroSamplesPullNothingAndWriteNothing)
{
    ResamplerState s;
    ASSERT_TRUE(s.prepare(48000.0));
    CountingSource src;
    // Marker values that the source can't produce at its first frame, so any write would show.
    float l = 7.0f, r = 7.0f;
    s.render(&l, &r, 0, src);
    s.render(&l, &r, -5, src);
    EXPECT_EQ(src.pulled, 0);
    EXPECT_EQ(l, 7.0f);
    EXPECT_EQ(r, 7.0f);
}

TEST(ResamplerRender, RightChannelIsOptional)
{
    ResamplerState a, b;
    ASSERT_TRUE(a.prepare(44100.0));
    ASSERT_TRUE(b.prepare(44100.0));
    NoiseSource na, nb;
    std::vector<float> la(800), lb(800), rb(800);
    a.render(la.data(), nullptr, 800, na);
    b.render(lb.data(), rb.data(), 800, nb);
    // Compared exactly and not within a tolerance: leaving out the right channel must not alter
    // the left one or the frames pulled.
    EXPECT_EQ(la, lb);
    EXPECT_EQ(na.pulled, nb.pulled);
}

TEST(ResamplerPrepare, BadRatesFailAndLeaveThePreviousFilterSilent)
{
    EXPECT_THROW(
        {
            try
            {
                // The design function takes the ratio of internal to host rate. For 1000 Hz that
                // is about 29.8, which it refuses.
                vek::designResampler(kInternalRate / 1000.0);
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ(e.what(), "SRC ratio");
                // Rethrown so that EXPECT_THROW still sees the exception after its text has been
                // checked.
                throw;
            }
        },
        std::runtime_error);

    for (double bad : {1000.0, 0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        ResamplerState s;
        ASSERT_TRUE(s.prepare(44100.0));
        CountingSource src;
        // Running the filter first moves the read position and history on, so the checks below can
        // tell kept state from freshly reset state.
        renderInPieces(s, src, {300});
        const auto* before = s.getResampler();
        const double position = s.getReadPosition();
        const std::int64_t frames = s.getHistoryFrames();

        // A refused rate is reported by the return value and doesn't throw. The old filter, ratio
        // and positions stay in place, but the state is no longer ready.
        EXPECT_FALSE(s.prepare(bad)) << bad;
        EXPECT_FALSE(s.isReady());
        EXPECT_EQ(s.getResampler(), before);
        EXPECT_DOUBLE_EQ(s.getRatio(), kInternalRate / 44100.0);
        EXPECT_EQ(s.getReadPosition(), position);
        EXPECT_EQ(s.getHistoryFrames(), frames);
        // Still the chunk size for 44.1 kHz.
        EXPECT_EQ(s.getChunkFrames(), 696);

        const std::int64_t pulled = src.pulled;
        std::vector<float> l(256, 3.0f), r(256, 3.0f);
        // While not ready, render() returns without touching the buffers, so the caller has to
        // clear them itself if it wants silence.
        s.render(l.data(), r.data(), 256, src);
        EXPECT_EQ(l, std::vector<float>(256, 3.0f)) << "nothing is written while not ready";
        EXPECT_EQ(src.pulled, pulled);

        // A failure is not final: the same object works again after the next valid rate.
        ASSERT_TRUE(s.prepare(48000.0));
        EXPECT_TRUE(s.isReady());
    }

    // The same refusal on an object that never had a filter, where render() has no resampler to
    // fall back on.
    ResamplerState fresh;
    EXPECT_FALSE(fresh.prepare(1000.0));
    CountingSource src;
    float l = 9.0f;
    fresh.render(&l, nullptr, 1, src);
    EXPECT_EQ(l, 9.0f);
}
