// The resampler's cost per stereo output frame and the design's time in prepareToPlay.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "processor/Resampler.h"

namespace {

// A 1 kHz tone by rotation, so that the figure is the resampler's and not the sine's.
struct Tone
{
    double c = 0.5, s = 0.0;
    const double cs = std::cos(2.0 * 3.141592653589793 * 1000.0 / vek::kInternalRate);
    const double sn = std::sin(2.0 * 3.141592653589793 * 1000.0 / vek::kInternalRate);
    void operator()(float* l, float* r, int frames)
    {
        for (int j = 0; j < frames; ++j)
        {
            const double c2 = c * cs - s * sn;
            s = s * cs + c * sn;
            c = c2;
            l[j] = static_cast<float>(s);
            r[j] = static_cast<float>(-s);
        }
    }
};

void BM_RenderStereo(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    vek::ResamplerState s;
    if (!s.prepare(rate))
    {
        state.SkipWithError("design failed");
        return;
    }
    Tone tone;
    std::vector<float> l(512), r(512);
    for (auto _ : state)
    {
        s.render(l.data(), r.data(), 512, tone);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    // Stereo output frames per second; 1e9 / items_per_second is the cost per frame in ns.
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_RenderStereo)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(22050);

void BM_Design(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    for (auto _ : state)
    {
        vek::ResamplerState s;
        benchmark::DoNotOptimize(s.prepare(rate));
    }
}
BENCHMARK(BM_Design)->Arg(44100)->Arg(48000)->Arg(22050)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
