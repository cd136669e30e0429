// The engine's render cost at 1, 32, 64 and 128 sounding voices with filters and LFOs active:
// realtime factor (seconds of internal-rate audio per CPU second) and ns per oscillator-sample.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

#include "engine/ControlTick.h"
#include "engine/Render.h"
#include "engine/SynthEngine.h"
#include "engine/Tracks.h"
#include "engine/VoiceManager.h"
#include "testrom/EngineTables.h"
#include "testrom/RomSounds.h"
#include "testrom/SoundRecordEncoder.h"
#include "testrom/WaveRom.h"

namespace {

namespace tr = vek::testrom;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct BenchEngine
{
    vek::FirmwareImage image;
    std::vector<std::uint8_t> u25, u26;
    std::unique_ptr<vek::SynthEngine> engine;

    explicit BenchEngine(int voices)
    {
        tr::FirmwareBuilder b;
        tr::addEngineTables(b, tr::TableVariant::ramp);
        tr::addRomSounds(b);
        image = b.image();
        u25 = tr::makeWaveRomU25();
        u26 = tr::makeWaveRomU26();
        engine = std::make_unique<vek::SynthEngine>(&image, u25, u26);
        engine->voices->setVoiceCount(voices);

        // Two blocks per note, both modulated: LFO on pitch and filter, filter modes 0 and 3.
        tr::SoundDescription s = tr::unityTestVoice();
        const int blocks = voices == 1 ? 1 : 2;
        for (int i = 0; i < blocks; ++i)
        {
            tr::VoiceBlockFields& v = s.voice[static_cast<std::size_t>(i)];
            v = tr::unityTestVoice().voice[0];
            v.wave = i == 0 ? tr::kWaveSine : tr::kWaveSquare64;
            v.filterMode = i == 0 ? 3 : 0;
            v.filterACutoff = 80;
            v.filterBCutoff = 60;
            v.filterModSource = 0;
            v.filterModDepth = 40;
            v.lfoDepth = 60;
            v.lfoRate = 30;
            v.lfoWave = tr::kLfoTriangle;
            v.lfoPitchDepth = 8;
            v.randomPeriod = 7;
            v.levelBoost = 0;
            v.level = 100;
            s.voiceEnabled[static_cast<std::size_t>(i)] = 1;
        }
        vek::SoundUpdate u;
        u.track = 1;
        u.programId = 900;
        const auto bytes = tr::encodeSound(s);
        std::copy(bytes.begin(), bytes.end(), u.sound.begin());
        vek::installTrackSound(*engine, u);

        const int notes = (voices + blocks - 1) / blocks;
        for (int n = 0; n < notes; ++n)
        {
            const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(21 + n), 100};
            vek::handleMidiEvent(*engine, on, 3);
        }
    }

    int sounding() const
    {
        int n = 0;
        for (const auto& v : engine->voices->voiceRecords)
            n += v.state != vek::voiceFree;
        return n;
    }
};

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
