// Runs one analyser over our resampler, libsoxr and libsamplerate, converting from the internal
// rate to 44.1 and 48 kHz (and to 22.05 kHz for aliasing), and prints the figures side by side:
// gain error at 1 kHz, the worst sine-fit residual up to 12 kHz, the -3 dB point, the worst alias
// of 12..14.5 kHz tones at 22.05 kHz and the cost in ns per stereo output frame. Then the
// engine's oscillator kernels at 128 voices, the whole chain's share of a core, and on the last
// lines the ratios the performance targets are stated in.
// Costs are thread CPU time, the best of several rounds that take every contender in turn, so
// that a busy machine slows them alike and a quiet moment counts for each.
// Built only with -DVEK_BUILD_SRC_COMPARISON=ON; never linked into Nuv.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <samplerate.h>
#include <soxr.h>

#include "bench/BenchEngine.h"
#include "engine/Render.h"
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

using vek::bench::threadCpuSeconds;
double since(double t0) { return threadCpuSeconds() - t0; }

std::vector<float> convertOurs(const std::vector<float>& in, double rate, int outFrames, double* seconds)
{
    vek::ResamplerState s;
    if (!s.prepare(rate))
        return {};
    std::size_t next = 0;
    const std::size_t inFrames = in.size() / 2;
    auto source = [&](float* l, float* r, int frames) {
        const auto n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frames), inFrames - next));
        const float* const x = in.data() + 2 * next;
        for (int j = 0; j < n; ++j)
        {
            l[j] = x[2 * j];
            r[j] = x[2 * j + 1];
        }
        std::fill(l + n, l + frames, 0.0f);
        std::fill(r + n, r + frames, 0.0f);
        next += static_cast<std::size_t>(n);
    };
    std::vector<float> out(static_cast<std::size_t>(outFrames) * 2);
    std::vector<float> l(kBlock), r(kBlock);
    const double t0 = threadCpuSeconds();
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
        const double t0 = threadCpuSeconds();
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
        const double t0 = threadCpuSeconds();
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

// Thread CPU time of one conversion of `in` to `outFrames` frames, in ns per output frame.
double nsPerFrame(const Converter& c, const std::vector<float>& in, double rate, int outFrames)
{
    double seconds = 0;
    if (c(in, rate, outFrames, &seconds).empty())
        return NAN;
    return seconds * 1e9 / outFrames;
}

// The whole audio path of one device block: the engine with `voices` voices playing ROM sound 2
// of the synthetic set (its effect running), its frames resampled to 48 kHz.
struct Chain
{
    vek::FirmwareImage image; // the engine reads it through a pointer: a Chain stays where it is made
    std::unique_ptr<vek::EngineSeam> engine;
    vek::ResamplerState resampler;
    int sounding = 0;

    explicit Chain(int voices)
    {
        const auto roms = vek::testrom::makeSyntheticRomSet();
        image = vek::interleaveFirmware(roms.upper.data(), roms.lower.data(), roms.upper.size());
        engine = vek::makeSynthEngine(&image, roms.u25, roms.u26);
        engine->setVoiceCount(voices);
        // Track 1 takes ROM sound 2 (three blocks, so three voices per key) and plays distinct
        // keys until every voice sounds.
        const std::uint8_t program[2] = {0xC0, 2};
        engine->handleMidiEvent(program, 2);
        for (int k = 0; k < (voices + 2) / 3; ++k)
        {
            const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(30 + k % 70), 100};
            engine->handleMidiEvent(on, 3);
        }
        resampler.prepare(48000.0);
        run(20 * kBlock);
        const auto* synth = vek::synthEngineOf(engine.get());
        sounding = synth != nullptr ? voices - synth->voices->freeList().count : 0;
    }

    // Renders `frames` host frames; returns the fraction of one core it took.
    double run(int frames)
    {
        auto source = [&](float* l, float* r, int n) { engine->renderInternalFrames(l, r, n); };
        std::vector<float> l(kBlock), r(kBlock);
        const double t0 = threadCpuSeconds();
        for (int done = 0; done < frames; done += kBlock)
            resampler.render(l.data(), r.data(), kBlock, source);
        return since(t0) / (frames / 48000.0);
    }
};

// The engine alone at 128 sounding voices with one build of the oscillator kernel (2 AVX2,
// 1 SSE4.1, 0 the generic x86-64 one): its rig and the best figures so far.
struct EngineKernel
{
    const char* name;
    int build;
    bool available;
    vek::bench::BenchEngine rig{128};
    double nsPerOscillatorSample = INFINITY;

    // Renders one second of internal-rate audio and keeps the best cost.
    void run()
    {
        vek::OscillatorBank::allowWide = build == 2;
        vek::OscillatorBank::allowSse41 = build >= 1;
        constexpr int kFrames = 1024;
        std::vector<float> l(kFrames), r(kFrames);
        const int calls = static_cast<int>(kInternalRate / kFrames);
        const double t0 = threadCpuSeconds();
        for (int c = 0; c < calls; ++c)
            vek::renderInternalFrames(*rig.engine, l.data(), r.data(), kFrames);
        nsPerOscillatorSample = std::min(nsPerOscillatorSample, since(t0) * 1e9 / (double(calls) * kFrames * 128));
        vek::OscillatorBank::allowWide = vek::OscillatorBank::allowSse41 = true;
    }
    double realtime() const { return 1e9 / (nsPerOscillatorSample * 128 * kInternalRate); }
};

std::string loadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    if (!(f >> a >> b >> c))
        return "unknown";
    return a + " " + b + " " + c;
}

} // namespace

int main()
{
    std::printf("load average at the start: %s\n\n", loadAverage().c_str());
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
    constexpr double kRates[2] = {44100.0, 48000.0};
    struct Row
    {
        double gain, residual, minus3, ns, alias;
    };
    std::vector<std::array<Row, 2>> rows(impls.size());
    for (std::size_t k = 0; k < impls.size(); ++k)
    {
        double alias = -400;
        for (double f : {12000.0, 13000.0, 14000.0, 14500.0})
            alias = std::max(alias, aliasDb(impls[k].convert, f));
        for (int r = 0; r < 2; ++r)
        {
            Row& row = rows[k][static_cast<std::size_t>(r)];
            row.gain = measure(impls[k].convert, kRates[r], 1000.0).gainDb;
            row.residual = -400;
            for (double f : {1000.0, 5000.0, 10000.0, 12000.0})
                row.residual = std::max(row.residual, measure(impls[k].convert, kRates[r], f).residualDb);
            row.minus3 = minus3dB(impls[k].convert, kRates[r]);
            row.ns = INFINITY;
            row.alias = alias;
        }
    }

    // Costs: rounds that take every contender in turn, 4 s of output each; the best round counts.
    constexpr int kRounds = 7;
    const std::vector<float> input = tone(997.0, static_cast<int>(4.0 * kInternalRate) + 4096);
    std::array<std::unique_ptr<Chain>, 2> chains = {std::make_unique<Chain>(32), std::make_unique<Chain>(128)};
    std::array<double, 2> chainLoad = {INFINITY, INFINITY};
    std::vector<std::unique_ptr<EngineKernel>> kernels;
    kernels.push_back(std::make_unique<EngineKernel>("AVX2", 2, vek::OscillatorBank::wideKernelAvailable()));
    kernels.push_back(std::make_unique<EngineKernel>("SSE4.1", 1, vek::OscillatorBank::sse41KernelAvailable()));
    kernels.push_back(std::make_unique<EngineKernel>("generic", 0, true));
    for (int round = 0; round < kRounds; ++round)
    {
        for (std::size_t k = 0; k < impls.size(); ++k)
            for (int r = 0; r < 2; ++r)
            {
                double& ns = rows[k][static_cast<std::size_t>(r)].ns;
                ns = std::min(ns, nsPerFrame(impls[k].convert, input, kRates[r], static_cast<int>(4.0 * kRates[r])));
            }
        for (auto& kernel : kernels)
            if (kernel->available)
                kernel->run();
        for (std::size_t c = 0; c < chains.size(); ++c)
            chainLoad[c] = std::min(chainLoad[c], chains[c]->run(static_cast<int>(5.0 * 48000.0)));
    }

    std::printf("%-22s %6s | %9s %12s %9s %8s | %10s\n", "implementation", "rate", "gain 1k", "resid <=12k", "-3 dB Hz",
                "ns/frame", "alias 22k");
    for (std::size_t k = 0; k < impls.size(); ++k)
        for (int r = 0; r < 2; ++r)
        {
            const Row& row = rows[k][static_cast<std::size_t>(r)];
            std::printf("%-22s %6.0f | %+9.5f %12.1f %9.0f %8.1f | %10.1f\n", impls[k].name, kRates[r], row.gain,
                        row.residual, row.minus3, row.ns, row.alias);
        }

    std::printf("\nengine at 128 sounding voices (control ticks and effect included), by oscillator kernel:\n");
    for (const auto& kernel : kernels)
        if (kernel->available)
            std::printf("  %-8s %6.2f ns per oscillator-sample, %6.1f x realtime\n", kernel->name,
                        kernel->nsPerOscillatorSample, kernel->realtime());
        else
            std::printf("  %-8s not available on this processor\n", kernel->name);

    std::printf("\nwhole chain at 48 kHz (engine + effect + resampler), fraction of one core:\n");
    for (std::size_t c = 0; c < chains.size(); ++c)
        std::printf("  %3d voices (%3d sounding): %.2f %%\n", c == 0 ? 32 : 128, chains[c]->sounding,
                    100.0 * chainLoad[c]);

    std::printf("\ntargets (load average now: %s):\n", loadAverage().c_str());
    for (int r = 0; r < 2; ++r)
        std::printf("  resampler / soxr HQ at %5.0f Hz:     %5.2f   (at most 1.5)\n", kRates[r],
                    rows[0][static_cast<std::size_t>(r)].ns / rows[1][static_cast<std::size_t>(r)].ns);
    if (kernels[0]->available)
        std::printf("  engine AVX2 at 128 voices:           %5.2f   ns per oscillator-sample (at most 3.0)\n",
                    kernels[0]->nsPerOscillatorSample);
    for (std::size_t k = 1; k < kernels.size(); ++k)
        if (kernels[k]->available)
            std::printf("  engine %-7s at 128 voices:        %5.1f   x realtime (at least 45)\n", kernels[k]->name,
                        kernels[k]->realtime());
    std::printf("  chain at 128 voices, 48 kHz:         %5.2f   %% of a core (at most 1.5)\n", 100.0 * chainLoad[1]);
    return 0;
}
