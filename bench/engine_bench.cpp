// The engine's render cost at 1, 32, 64 and 128 sounding voices with filters and LFOs active:
// realtime factor (seconds of internal-rate audio per CPU second) and ns per oscillator-sample.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchEngine.h"
#include "engine/Render.h"

namespace {

using vek::bench::BenchEngine;
using vek::bench::threadCpuSeconds;

void BM_Render(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    vek::OscillatorBank::allowWide = state.range(1) == 2;
    vek::OscillatorBank::allowSse41 = state.range(1) >= 1;
    BenchEngine rig(voices);
    constexpr int kFrames = 1024;
    std::vector<float> left(kFrames), right(kFrames);
    vek::renderInternalFrames(*rig.engine, left.data(), right.data(), kFrames);
    if (rig.sounding() != voices)
    {
        state.SkipWithError("the voices do not all sound");
        return;
    }
    long frames = 0;
    const double cpu0 = threadCpuSeconds();
    for (auto _ : state)
    {
        vek::renderInternalFrames(*rig.engine, left.data(), right.data(), kFrames);
        benchmark::DoNotOptimize(left.data());
        frames += kFrames;
    }
    const double cpu = threadCpuSeconds() - cpu0;
    const double audioSeconds = double(frames) / 29761.904761904763;
    state.counters["realtime_factor"] = audioSeconds / cpu;
    state.counters["ns_per_osc_sample"] = cpu * 1e9 / (double(frames) * voices);
    state.counters["voices_at_end"] = rig.sounding();
    const double engineBytes = double(sizeof(vek::SynthEngine)) + double(rig.engine->waveMemory.capacity() * 2)
                               + double(sizeof(vek::VoiceManager)) + double(sizeof(vek::EffectsHolder));
    state.counters["engine_MB"] = engineBytes / (1024.0 * 1024.0);
}
// Second argument: the build of the oscillator kernel: 2 AVX2 (where available), 1 SSE4.1,
// 0 the generic x86-64 one.
BENCHMARK(BM_Render)
    ->ArgNames({"voices", "kernel"})
    ->ArgsProduct({{1, 32, 64, 128}, {2, 1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
