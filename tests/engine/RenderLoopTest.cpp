// The engine's render loop keeps a batch copy of the oscillators across samples and control
// ticks. Whatever the voices do to the oscillator records in a tick (starts, steals, deferred
// restarts, ends, zones, delayed starts, a new voice count), the loop must give exactly what a
// plain loop gives that plays every record with the reference kernel, sample by sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "engine/Effects.h"
#include "engine/Render.h"
#include "EngineRig.h"

using namespace vek;
using vek::test::EngineRig;
namespace tr = vek::testrom;

namespace {

// The render loop written out plainly: the tick when it is due, then every active record through
// the reference kernel, then the effect.
void renderPlainly(SynthEngine& e, std::int16_t* buses, std::int16_t* out, int frames)
{
    for (int n = 0; n < frames; ++n)
    {
        if (advanceTickSchedule(e.tickCountdown, e.tickRemainder))
            runControlTick(e);
        std::int32_t acc[8] = {};
        for (int i = 0; i < std::clamp(e.activeOscillatorCount, 0, kOscillatorCount); ++i)
            renderOscillatorSample(e.oscillators[static_cast<std::size_t>(i)], e.waveMemory.data(), e.waveMemory.size(),
                                   acc);
        finishBusMix(acc, buses + 8 * n);
        advanceEffectEvents(*e.effects);
        runEffect(*e.effects, buses + 8 * n, out + 2 * n);
    }
}

auto fields(const Oscillator& o)
{
    return std::tuple(o.position, o.step, o.loopStart, o.loopEnd, o.loopOn, o.alternate, o.backward, o.ended, o.halted,
                      o.cutoffA, o.cutoffB, o.filterMode, o.stage1, o.stage2, o.stage2Previous, o.stage3,
                      o.stage3Previous, o.stage4, o.bus, o.gainLeft, o.gainRight);
}

// A sound of one to three blocks with random waves (looping, alternating, one-shot, backward,
// scanning, no sample), filter modes, buses, modulation, start offsets, delays and play modes.
tr::SoundDescription randomSound(std::mt19937& rng)
{
    const auto u = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    constexpr std::uint8_t waves[] = {tr::kWaveSine,
                                      tr::kWaveSquare64,
                                      tr::kWaveRampLoop,
                                      tr::kWaveOneShot,
                                      tr::kWaveRampAlternate,
                                      tr::kWaveRampBackward,
                                      tr::kWaveRampBackwardLoop,
                                      100,
                                      112,
                                      125};
    constexpr std::uint8_t delays[] = {0, 0, 3, 10, 251};
    tr::SoundDescription s = tr::unityTestVoice();
    for (std::size_t b = 0; b < 3; ++b)
    {
        tr::VoiceBlockFields& v = s.voice[b];
        s.voiceEnabled[b] = b == 0 || u(2) == 0;
        v.wave = waves[u(std::size(waves))];
        v.filterMode = static_cast<std::uint8_t>(u(4));
        v.filterACutoff = static_cast<std::uint8_t>(30 + u(98));
        v.filterBCutoff = static_cast<std::uint8_t>(30 + u(98));
        v.filterModSource = u(2) == 0 ? 0 : 15;
        v.filterModDepth = static_cast<std::int8_t>(u(81) - 40);
        v.lfoDepth = static_cast<std::uint8_t>(u(128));
        v.lfoRate = static_cast<std::uint8_t>(u(60));
        v.lfoWave = static_cast<std::uint8_t>(u(16));
        v.lfoPitchDepth = static_cast<std::int8_t>(u(17) - 8);
        v.randomPeriod = static_cast<std::uint8_t>(u(16));
        v.outputBus = static_cast<std::uint8_t>(u(4));
        v.pan = static_cast<std::int8_t>(u(16) - 8);
        v.reverseStart = u(5) == 0;
        v.startOffset = static_cast<std::uint8_t>(u(3) == 0 ? u(120) : 0);
        v.startModDepth = static_cast<std::int8_t>(u(3) == 0 ? u(60) : 0);
        v.delay = delays[u(std::size(delays))];
        v.playMode = static_cast<std::uint8_t>(u(5) == 0 ? 2 : 0);
        v.stealPriority = static_cast<std::uint8_t>(u(4));
        v.level = static_cast<std::uint8_t>(u(3) == 0 ? 10 + u(40) : 127); // quiet voices are stolen at once
        v.levelBoost = static_cast<std::uint8_t>(u(2));
        tr::EnvelopeFields& amp = v.envelope[2];
        amp.time = {static_cast<std::uint8_t>(u(30)), static_cast<std::uint8_t>(u(30)), 0,
                    static_cast<std::uint8_t>(u(40))};
        amp.level = {127, static_cast<std::uint8_t>(u(128)), static_cast<std::uint8_t>(40 + u(88)), 0};
        amp.envFlags = static_cast<std::uint8_t>(u(4));
    }
    s.glideTime = static_cast<std::uint8_t>(u(3) == 0 ? 20 : 0);
    return s;
}

// One long random run with the render loop on the given build of the oscillator kernel.
void playAgainstPlainLoop(const char* build)
{
    SCOPED_TRACE(build);
    std::mt19937 rng(20240611);
    const auto u = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    EngineRig batch, plain;
    std::vector<float> left, right;
    std::vector<std::int16_t> buses, plainBuses, plainOut;
    int ticks = 0, mostSounding = 0;
    for (int step = 0; step < 1500; ++step)
    {
        // The same event to both engines between blocks.
        const int what = u(20);
        const auto both = [&](auto&& f) {
            f(batch);
            f(plain);
        };
        if (what < 8)
        {
            const int key = 24 + u(80), velocity = 1 + u(127);
            both([&](EngineRig& r) { r.noteOn(key, velocity); });
        }
        else if (what < 13)
        {
            const int key = 24 + u(80);
            both([&](EngineRig& r) { r.noteOff(key); });
        }
        else if (what < 15)
        {
            const tr::SoundDescription s = randomSound(rng);
            const int id = 600 + u(8);
            both([&](EngineRig& r) { r.install(1, id, s); });
        }
        else if (what < 16)
        {
            const int program = u(8);
            both([&](EngineRig& r) { r.midi({0xC0, program}); });
        }
        else if (what < 17)
        {
            const int value = u(2) * 127;
            both([&](EngineRig& r) { r.cc(64, value); });
        }
        else if (what < 18)
        {
            const int value = u(128);
            both([&](EngineRig& r) { r.cc(1, value); });
        }
        else if (what < 19)
        {
            constexpr int counts[] = {1, 2, 3, 6, 12, 32, 77, kVoiceCount};
            const int count = counts[u(std::size(counts))];
            both([&](EngineRig& r) { r.engine->voices->setVoiceCount(count); });
        }

        // A block of any length, often across several control ticks.
        const int frames = 1 + u(u(4) == 0 ? 1000 : 120);
        const std::int64_t ticksBefore = batch.engine->tickCount;
        left.resize(static_cast<std::size_t>(frames));
        right.resize(left.size());
        buses.resize(8 * left.size());
        plainBuses.resize(buses.size());
        plainOut.resize(2 * left.size());
        renderInternalFramesWithBuses(*batch.engine, left.data(), right.data(), buses.data(), frames);
        renderPlainly(*plain.engine, plainBuses.data(), plainOut.data(), frames);
        ticks += static_cast<int>(batch.engine->tickCount - ticksBefore);
        for (int n = 0; n < frames; ++n)
        {
            for (int k = 0; k < 8; ++k)
                ASSERT_EQ(buses[static_cast<std::size_t>(8 * n + k)], plainBuses[static_cast<std::size_t>(8 * n + k)])
                    << "step " << step << " sample " << n << " bus slot " << k;
            ASSERT_EQ(left[static_cast<std::size_t>(n)], plainOut[static_cast<std::size_t>(2 * n)] / 32768.0f)
                << "step " << step << " sample " << n;
            ASSERT_EQ(right[static_cast<std::size_t>(n)], plainOut[static_cast<std::size_t>(2 * n + 1)] / 32768.0f)
                << "step " << step << " sample " << n;
        }
        mostSounding = std::max(mostSounding, batch.voicesSounding());
        for (int i = 0; i < kOscillatorCount; ++i)
        {
            const Oscillator& a = batch.engine->oscillators[static_cast<std::size_t>(i)];
            const Oscillator& b = plain.engine->oscillators[static_cast<std::size_t>(i)];
            ASSERT_TRUE(fields(a) == fields(b)) << "step " << step << " oscillator " << i;
        }
    }
    // The run went through many ticks with many voices sounding.
    EXPECT_GT(ticks, 1000);
    EXPECT_GT(mostSounding, 16);
}

} // namespace

TEST(RenderLoop, MatchesAPlainLoopOverTheOscillatorRecords)
{
    struct Build
    {
        const char* name;
        bool wide, sse41;
    };
    for (const Build b : {Build{"generic", false, false}, Build{"sse4.1", false, true}, Build{"avx2", true, true}})
    {
        // A build the processor lacks falls back to the next narrower one.
        OscillatorBank::allowWide = b.wide;
        OscillatorBank::allowSse41 = b.sse41;
        playAgainstPlainLoop(b.name);
        OscillatorBank::allowWide = OscillatorBank::allowSse41 = true;
    }
}
