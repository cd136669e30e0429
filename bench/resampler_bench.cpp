// The resampler's cost per stereo output frame and the design's time in prepareToPlay.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "processor/Resampler.h"

namespace {

struct Tone
{
    double phase = 0.0, step = 2.0 * 3.141592653589793 * 1000.0 / vek::kInternalRate;
    void operator()(float* l, float* r, int frames)
    {
        for (int j = 0; j < frames; ++j)
        {
            const float v = static_cast<float>(0.5 * std::sin(phase));
            l[j] = v;
            r[j] = -v;
            phase += step;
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
