// The effects processor's costs: one sample of the output stage per algorithm, the silence
// hold, selecting an algorithm (clearing its 128 KB), building a parameter block and a whole
// type change from the schedule to its last event.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "engine/Effects.h"
#include "testrom/SyntheticRomSet.h"

namespace {

const vek::FirmwareImage& image()
{
    static const vek::FirmwareImage img = vek::testrom::canonicalFirmware().image();
    return img;
}

void runSample(benchmark::State& state)
{
    auto fx = std::make_unique<vek::EffectsHolder>(&image(), static_cast<int>(state.range(0)), vek::EffectParams{});
    std::mt19937 rng(1);
    std::int16_t in[4096][8];
    for (auto& frame : in)
        for (auto& v : frame)
            v = static_cast<std::int16_t>(static_cast<int>(rng() % 2001) - 1000);
    std::size_t n = 0;
    std::int16_t out[2];
    for (auto _ : state)
    {
        vek::advanceEffectEvents(*fx);
        vek::runEffect(*fx, in[n++ & 4095], out);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel("type " + std::to_string(state.range(0)) + ", algorithm " + std::to_string(fx->unit.algorithm));
}
BENCHMARK(runSample)->DenseRange(0, 12);

void heldSample(benchmark::State& state)
{
    auto fx = std::make_unique<vek::EffectsHolder>(&image(), 0, vek::EffectParams{});
    const std::int16_t in[8] = {};
    std::int16_t out[2];
    for (int i = 0; i < vek::kIdleThreshold + 1; ++i)
        vek::runEffect(*fx, in, out);
    for (auto _ : state)
    {
        vek::runEffect(*fx, in, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(heldSample);

void selectAlgorithm(benchmark::State& state)
{
    auto unit = std::make_unique<vek::EffectsUnit>();
    for (auto _ : state)
    {
        vek::setEffectAlgorithm(*unit, 2);
        benchmark::DoNotOptimize(unit->states[1].memory.data());
    }
}
BENCHMARK(selectAlgorithm);

void buildBlock(benchmark::State& state)
{
    auto fx = std::make_unique<vek::EffectsHolder>(&image(), 0, vek::EffectParams{});
    vek::EffectSetup setup;
    const vek::EffectParams p{20, 3, 40, 50, 0x12, 0x20, 0x35, 70, 100, 30};
    int type = 0;
    for (auto _ : state)
    {
        vek::buildEffectParameters(setup, *fx, type, p, 127, 1);
        type = type == 12 ? 0 : type + 1;
        benchmark::DoNotOptimize(setup.block.data());
    }
}
BENCHMARK(buildBlock);

// A whole change: the schedule, then every sample's event step until the last event.
void typeChange(benchmark::State& state)
{
    auto fx = std::make_unique<vek::EffectsHolder>(&image(), 0, vek::EffectParams{});
    int type = 1;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        vek::buildEffectParameters(fx->nextSetup, *fx, type, vek::EffectParams{}, 127, fx->currentType);
        fx->nextSetup.type = type;
        fx->events.clear();
        fx->eventIndex = 0;
        fx->eventClock = 0;
        // The schedule itself is private to changeEffect; the event walk is what a change costs.
        vek::scheduleEffectWrite(*fx, 1024, -1, 0);
        for (int i = 0; i < 800; ++i)
            vek::scheduleEffectWrite(*fx, 2048 + 7 * 1024LL * i, 124, i << 8);
        while (fx->eventsPending())
        {
            vek::advanceEffectEvents(*fx);
            ++samples;
        }
        type = type == 12 ? 1 : type + 1;
    }
    state.counters["samples"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kAvgIterations);
}
BENCHMARK(typeChange);

} // namespace

BENCHMARK_MAIN();
