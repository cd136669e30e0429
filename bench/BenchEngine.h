#pragma once
// The engine set up for the render benchmarks: `voices` sounding voices of a two-block sound with
// filters and LFOs active (filter modes 3 and 0), on the synthetic ROM set's tables and waves; and
// the clock the benchmarks time with.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/ControlTick.h"
#include "engine/SynthEngine.h"
#include "engine/Tracks.h"
#include "engine/VoiceManager.h"
#include "testrom/EngineTables.h"
#include "testrom/RomSounds.h"
#include "testrom/SoundRecordEncoder.h"
#include "testrom/WaveRom.h"

namespace vek::bench {

namespace tr = vek::testrom;

// The CPU time of the calling thread: what a benchmark costs, whatever else the machine runs.
inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct BenchEngine
{
    FirmwareImage image;
    std::vector<std::uint8_t> u25, u26;
    std::unique_ptr<SynthEngine> engine;

    explicit BenchEngine(int voices)
    {
        tr::FirmwareBuilder b;
        tr::addEngineTables(b, tr::TableVariant::ramp);
        tr::addRomSounds(b);
        image = b.image();
        u25 = tr::makeWaveRomU25();
        u26 = tr::makeWaveRomU26();
        engine = std::make_unique<SynthEngine>(&image, u25, u26);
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
        SoundUpdate u;
        u.track = 1;
        u.programId = 900;
        const auto bytes = tr::encodeSound(s);
        std::copy(bytes.begin(), bytes.end(), u.sound.begin());
        installTrackSound(*engine, u);

        const int notes = (voices + blocks - 1) / blocks;
        for (int n = 0; n < notes; ++n)
        {
            const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(21 + n), 100};
            handleMidiEvent(*engine, on, 3);
        }
    }

    int sounding() const
    {
        int n = 0;
        for (const auto& v : engine->voices->voiceRecords)
            n += v.state != voiceFree;
        return n;
    }
};

} // namespace vek::bench
