// Runs one analyser over our resampler, libsoxr and libsamplerate, converting from the internal
// rate to 44.1 and 48 kHz (and to 22.05 kHz for aliasing), and prints the figures side by side:
// gain error at 1 kHz, the worst sine-fit residual up to 12 kHz, the -3 dB point, the worst alias
// of 12..14.5 kHz tones at 22.05 kHz and the cost in ns per stereo output frame.
// Built only with -DVEK_BUILD_SRC_COMPARISON=ON; never linked into Nuv.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <samplerate.h>
#include <soxr.h>

#include "engine/SynthEngine.h"
#include "processor/EngineAdapter.h"
#include "processor/Resampler.h"
#include "testrom/SyntheticRomSet.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInternalRate = vek::kInternalRate;
constexpr int kBlock = 512; // output frames per call, as an audio device asks for them

// Converts interleaved stereo float input at the internal rate to `outFrames` interleaved stereo
// output frames at `rate`, in blocks of kBlock output frames.
// `seconds`, when given, receives the time spent converting (set-up excluded).
using Converter =
    std::function<std::vector<float>(const std::vector<float>& in, double rate, int outFrames, double* seconds)>;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::vector<float> convertOurs(const std::vector<float>& in, double rate, int outFrames, double* seconds)
{
    vek::ResamplerState s;
    if (!s.prepare(rate))
        return {};
    std::size_t next = 0;
    const std::size_t inFrames = in.size() / 2;
    auto source = [&](float* l, float* r, int frames) {
        for (int j = 0; j < frames; ++j, ++next)
        {
            l[j] = next < inFrames ? in[2 * next] : 0.0f;
            r[j] = next < inFrames ? in[2 * next + 1] : 0.0f;
        }
    };
    std::vector<float> out(static_cast<std::size_t>(outFrames) * 2);
    std::vector<float> l(kBlock), r(kBlock);
    const auto t0 = Clock::now();
    for (int done = 0; done < outFrames; done += kBlock)
    {
        const int n = std::min(kBlock, outFrames - done);
        s.render(l.data(), r.data(), n, source);
        for (int j = 0; j < n; ++j)
        {
            out[2 * static_cast<std::size_t>(done + j)] = l[static_cast<std::size_t>(j)];
            out[2 * static_cast<std::size_t>(done + j) + 1] = r[static_cast<std::size_t>(j)];
        }
    }
    if (seconds != nullptr)
        *seconds = since(t0);
    return out;
}

Converter soxrConverter(unsigned long recipe)
{
    return [recipe](const std::vector<float>& in, double rate, int outFrames, double* seconds) {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
        const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        soxr_t s = soxr_create(kInternalRate, rate, 2, &err, &io, &q, &rt);
        std::vector<float> out(static_cast<std::size_t>(outFrames) * 2);
        if (err != nullptr)
            return std::vector<float>{};
        const auto t0 = Clock::now();
        std::size_t inPos = 0, outPos = 0;
        const std::size_t inFrames = in.size() / 2;
        while (outPos < static_cast<std::size_t>(outFrames))
        {
            const std::size_t want = std::min<std::size_t>(kBlock, static_cast<std::size_t>(outFrames) - outPos);
            const std::size_t feed = std::min<std::size_t>(
                inFrames - inPos, static_cast<std::size_t>(std::ceil(want * kInternalRate / rate)) + 1);
            std::size_t idone = 0, odone = 0;
            soxr_process(s, feed > 0 ? in.data() + 2 * inPos : nullptr, feed, &idone, out.data() + 2 * outPos, want,
                         &odone);
            inPos += idone;
            outPos += odone;
            if (feed == 0 && odone == 0)
                break;
        }
        if (seconds != nullptr)
            *seconds = since(t0);
        soxr_delete(s);
        return out;
    };
}

Converter srcConverter(int type)
{
    return [type](const std::vector<float>& in, double rate, int outFrames, double* seconds) {
        int err = 0;
        SRC_STATE* s = src_new(type, 2, &err);
        std::vector<float> out(static_cast<std::size_t>(outFrames) * 2);
        if (s == nullptr)
            return std::vector<float>{};
        const auto t0 = Clock::now();
        long inPos = 0, outPos = 0;
        const long inFrames = static_cast<long>(in.size() / 2);
        while (outPos < outFrames)
        {
            SRC_DATA d{};
            const long want = std::min<long>(kBlock, outFrames - outPos);
            d.data_in = in.data() + 2 * inPos;
            d.input_frames =
                std::min<long>(inFrames - inPos, static_cast<long>(std::ceil(want * kInternalRate / rate)) + 2);
            d.data_out = out.data() + 2 * outPos;
            d.output_frames = want;
            d.src_ratio = rate / kInternalRate;
            d.end_of_input = 0;
            if (src_process(s, &d) != 0)
                break;
            inPos += d.input_frames_used;
            outPos += d.output_frames_gen;
            if (d.input_frames_used == 0 && d.output_frames_gen == 0)
                break;
        }
        if (seconds != nullptr)
            *seconds = since(t0);
        src_delete(s);
        return out;
    };
}

std::vector<float> tone(double frequency, int frames)
{
    std::vector<float> x(static_cast<std::size_t>(frames) * 2);
    for (int n = 0; n < frames; ++n)
    {
        const double v = 0.5 * std::sin(2.0 * kPi * frequency * n / kInternalRate);
        x[2 * static_cast<std::size_t>(n)] = static_cast<float>(v);
        x[2 * static_cast<std::size_t>(n) + 1] = static_cast<float>(v);
    }
    return x;
}

struct Fit
{
    double gainDb, residualDb;
};

// Least-squares sine at the known frequency (with offset) over the left channel after `skip`.
Fit fitSine(const std::vector<float>& y, std::size_t skip, double frequency, double rate)
{
    const double w = 2.0 * kPi * frequency / rate;
    double a[3][3] = {}, b[3] = {};
    const std::size_t frames = y.size() / 2;
    for (std::size_t n = skip; n < frames; ++n)
    {
        const double v[3] = {std::cos(w * n), std::sin(w * n), 1.0};
        for (int i = 0; i < 3; ++i)
        {
            b[i] += v[i] * y[2 * n];
            for (int j = 0; j < 3; ++j)
                a[i][j] += v[i] * v[j];
        }
    }
    for (int c = 0; c < 3; ++c)
        for (int r = c + 1; r < 3; ++r)
        {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 3; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    double x[3];
    for (int r = 2; r >= 0; --r)
    {
        double s = b[r];
        for (int k = r + 1; k < 3; ++k)
            s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    double res = 0;
    for (std::size_t n = skip; n < frames; ++n)
    {
        const double e = y[2 * n] - (x[0] * std::cos(w * n) + x[1] * std::sin(w * n) + x[2]);
        res += e * e;
    }
    const double amp = std::hypot(x[0], x[1]);
    const double rms = std::sqrt(res / static_cast<double>(frames - skip));
    return {20.0 * std::log10(amp / 0.5), 20.0 * std::log10(rms / (amp / std::sqrt(2.0)))};
}

constexpr int kOutFrames = 20000;
constexpr std::size_t kSkip = 4000;

Fit measure(const Converter& c, double rate, double frequency)
{
    const int inFrames = static_cast<int>(kOutFrames * kInternalRate / rate) + 4096;
    return fitSine(c(tone(frequency, inFrames), rate, kOutFrames, nullptr), kSkip, frequency, rate);
}

double aliasDb(const Converter& c, double frequency)
{
    const double rate = 22050.0;
    const int inFrames = static_cast<int>(kOutFrames * kInternalRate / rate) + 4096;
    const auto y = c(tone(frequency, inFrames), rate, kOutFrames, nullptr);
    double sq = 0;
    for (std::size_t n = kSkip; n < y.size() / 2; ++n)
        sq += static_cast<double>(y[2 * n]) * y[2 * n];
    const double rms = std::sqrt(sq / static_cast<double>(y.size() / 2 - kSkip));
    return 20.0 * std::log10(std::max(rms, 1e-30) / (0.5 / std::sqrt(2.0)));
}

double minus3dB(const Converter& c, double rate)
{
    double lo = 11000.0, hi = 14800.0;
    for (int i = 0; i < 14; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (measure(c, rate, mid).gainDb > -3.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

double nsPerFrame(const Converter& c, double rate)
{
    const int outFrames = static_cast<int>(rate * 20.0); // 20 s of output
    const auto in = tone(997.0, static_cast<int>(outFrames * kInternalRate / rate) + 4096);
    double best = 1e300;
    for (int run = 0; run < 3; ++run)
    {
        double seconds = 0;
        if (c(in, rate, outFrames, &seconds).empty())
            return NAN;
        best = std::min(best, seconds * 1e9 / outFrames);
    }
    return best;
}

// The whole audio path of one device block: the engine with `voices` voices playing, its frames
// resampled to 48 kHz. Returns the fraction of one core it takes and the voices that sounded.
std::pair<double, int> chainLoad(int voices)
{
    const auto roms = vek::testrom::makeSyntheticRomSet();
    const vek::FirmwareImage image = vek::interleaveFirmware(roms.upper.data(), roms.lower.data(), roms.upper.size());
    auto engine = vek::makeSynthEngine(&image, roms.u25, roms.u26);
    engine->setVoiceCount(voices);
    // Track 1 takes ROM sound 2 (three blocks, so three voices per key) and plays distinct keys
    // until every voice sounds.
    const std::uint8_t program[2] = {0xC0, 2};
    engine->handleMidiEvent(program, 2);
    for (int k = 0; k < (voices + 2) / 3; ++k)
    {
        const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(30 + k % 70), 100};
        engine->handleMidiEvent(on, 3);
    }
    vek::ResamplerState s;
    s.prepare(48000.0);
    auto source = [&](float* l, float* r, int frames) { engine->renderInternalFrames(l, r, frames); };
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < 20; ++b)
        s.render(l.data(), r.data(), kBlock, source);
    const auto* synth = vek::synthEngineOf(engine.get());
    const int sounding = synth != nullptr ? voices - synth->voices->freeList().count : 0;
    const int blocks = static_cast<int>(10.0 * 48000.0 / kBlock); // 10 s of audio
    const auto t0 = Clock::now();
    for (int b = 0; b < blocks; ++b)
        s.render(l.data(), r.data(), kBlock, source);
    return {since(t0) / (blocks * kBlock / 48000.0), sounding};
}

} // namespace

int main()
{
    struct Impl
    {
        const char* name;
        Converter convert;
    };
    const std::vector<Impl> impls = {
        {"ours (min phase)", convertOurs},
        {"soxr HQ", soxrConverter(SOXR_HQ)},
        {"soxr VHQ min phase", soxrConverter(SOXR_VHQ | SOXR_MINIMUM_PHASE)},
        {"libsamplerate best", srcConverter(SRC_SINC_BEST_QUALITY)},
        {"libsamplerate medium", srcConverter(SRC_SINC_MEDIUM_QUALITY)},
        {"libsamplerate fastest", srcConverter(SRC_SINC_FASTEST)},
    };
    std::printf("%-22s %6s | %9s %12s %9s %8s | %10s\n", "implementation", "rate", "gain 1k", "resid <=12k", "-3 dB Hz",
                "ns/frame", "alias 22k");
    for (const auto& impl : impls)
    {
        double alias = -400;
        for (double f : {12000.0, 13000.0, 14000.0, 14500.0})
            alias = std::max(alias, aliasDb(impl.convert, f));
        for (double rate : {44100.0, 48000.0})
        {
            const double gain = measure(impl.convert, rate, 1000.0).gainDb;
            double residual = -400;
            for (double f : {1000.0, 5000.0, 10000.0, 12000.0})
                residual = std::max(residual, measure(impl.convert, rate, f).residualDb);
            std::printf("%-22s %6.0f | %+9.5f %12.1f %9.0f %8.1f | %10.1f\n", impl.name, rate, gain, residual,
                        minus3dB(impl.convert, rate), nsPerFrame(impl.convert, rate), alias);
        }
    }
    std::printf("\nwhole chain at 48 kHz (engine + resampler), fraction of one core:\n");
    for (int voices : {32, 128})
    {
        const auto [load, sounding] = chainLoad(voices);
        std::printf("  %3d voices (%3d sounding): %.2f %%\n", voices, sounding, 100.0 * load);
    }
    return 0;
}
