#pragma once
// An engine on the synthetic ROM set, driven by raw MIDI bytes and settings records, with its
// output at the internal rate and simple measurements of it.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "common/Records.h"
#include "engine/ControlTick.h"
#include "engine/SynthEngine.h"
#include "engine/Tracks.h"
#include "testrom/EngineTables.h"
#include "testrom/RomSounds.h"
#include "testrom/SoundRecordEncoder.h"
#include "testrom/WaveRom.h"

namespace vek::test {

inline FirmwareImage syntheticFirmware(testrom::TableVariant variant = testrom::TableVariant::exact)
{
    testrom::FirmwareBuilder b;
    testrom::addEngineTables(b, variant);
    testrom::addRomSounds(b);
    return b.image();
}

// A settings record with the values a fresh engine has (mode 0, layer list {1}).
inline GlobalsUpdate defaultSettings()
{
    GlobalsUpdate g;
    std::memset(&g, 0, sizeof g);
    g.controllersEnabled = 1;
    g.programChangeEnabled = 1;
    g.bendRange = 2;
    g.currentTrack = 1;
    g.layerBase = 1;
    g.layerCount = 1;
    g.layerTracks[0] = 1;
    for (auto& t : g.tracks)
    {
        t.statusAndMode = 0x50; // status 1, pressure mode 1
        t.sustainEnabled = 1;
        t.lowKey = 21;
        t.highKey = 108;
        t.trackVolume = 127;
        t.trackPan = 0x80;
        t.busSetting = 4;
        t.playsInternally = 1;
    }
    g.effectType = 0;
    return g;
}

// A one-block sound on the canonical tables: the unity voice's settings on another wave.
inline testrom::SoundDescription oneBlockSound(int wave)
{
    testrom::SoundDescription s = testrom::unityTestVoice();
    s.voice[0].wave = static_cast<std::uint8_t>(wave);
    return s;
}

struct EngineRig
{
    FirmwareImage image;
    std::vector<std::uint8_t> u25, u26;
    std::unique_ptr<SynthEngine> engine;
    std::vector<float> left, right;

    explicit EngineRig(testrom::TableVariant variant = testrom::TableVariant::exact)
        : image(syntheticFirmware(variant)), u25(testrom::makeWaveRomU25()), u26(testrom::makeWaveRomU26()),
          engine(std::make_unique<SynthEngine>(&image, u25, u26))
    {}

    VoiceManager& vm() { return *engine->voices; }

    void midi(std::initializer_list<int> bytes)
    {
        std::uint8_t b[3] = {};
        int n = 0;
        for (int x : bytes)
            b[n++] = static_cast<std::uint8_t>(x);
        handleMidiEvent(*engine, b, n);
    }
    void noteOn(int key, int velocity = 100, int channel = 0) { midi({0x90 | channel, key, velocity}); }
    void noteOff(int key, int channel = 0) { midi({0x80 | channel, key, 0}); }
    void cc(int controller, int value, int channel = 0) { midi({0xB0 | channel, controller, value}); }

    void install(int track, std::int32_t id, const testrom::SoundDescription& s)
    {
        SoundUpdate u;
        u.track = track;
        u.programId = id;
        const auto bytes = testrom::encodeSound(s);
        std::copy(bytes.begin(), bytes.end(), u.sound.begin());
        installTrackSound(*engine, u);
    }

    // Renders n samples and returns the new left samples.
    std::vector<float> render(int n)
    {
        std::vector<float> l(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n));
        renderInternalFrames(*engine, l.data(), r.data(), n);
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
        return l;
    }

    int voicesSounding() const
    {
        int n = 0;
        for (const Voice& v : engine->voices->voiceRecords)
            n += v.state != voiceFree;
        return n;
    }
};

inline double rms(const std::vector<float>& x, std::size_t from = 0)
{
    double s = 0;
    for (std::size_t i = from; i < x.size(); ++i)
        s += double(x[i]) * x[i];
    return x.size() > from ? std::sqrt(s / double(x.size() - from)) : 0.0;
}

// Mean period in samples from the rising zero crossings (linear interpolation between samples).
inline double meanPeriod(const std::vector<float>& x, std::size_t from = 0)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
        {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (last - first) / (crossings - 1) : 0.0;
}

} // namespace vek::test
