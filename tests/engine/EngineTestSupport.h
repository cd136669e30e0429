#pragma once
// Small fixtures for the engine tests: a firmware image with just the tables the voices read
// (rate table R(i) = ceil(32768 / (i + 1)), four velocity curves), sound records written byte by
// byte from the record format, and an engine built on them.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/SynthEngine.h"
#include "testrom/FirmwareBuilder.h"

namespace vek::test {

inline std::uint16_t testRate(int i) { return static_cast<std::uint16_t>((32768 + i) / (i + 1)); }

// Velocity curve bytes: curve 0 gives c = velocity, curves 1 and 2 give c = 0 (velocity-proof),
// curve 3 gives c = 0x80.
inline std::uint8_t testCurveByte(int curve, int v)
{
    switch (curve)
    {
    case 0: return static_cast<std::uint8_t>(0x80 - v);
    case 3: return 0;
    default: return 0x80;
    }
}

inline testrom::FirmwareBuilder engineTablesBuilder()
{
    testrom::FirmwareBuilder b;
    for (int i = 0; i < 100; ++i)
        b.putWord(0xC0843E + 2 * i, testRate(i), "rate table");
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 128; ++v)
            b.putByte(0xC086CE + 128 * c + v, testCurveByte(c, v), "velocity curves");
    return b;
}

// A 204-byte sound record written field by field at the record's byte positions.
struct SoundBytes
{
    std::array<std::uint8_t, 204> b{};

    std::uint8_t& block(int v, int i) { return b[static_cast<std::size_t>(59 * v + i)]; }
    std::uint8_t& zone(int z, int i) { return b[static_cast<std::size_t>(10 * z + i)]; }
    void enableVoices(int mask) { b[203] = static_cast<std::uint8_t>((b[203] & 0x1F) | (mask << 5)); }

    // Envelope group g of block v: four levels and times, byte 8 and byte 9 of the group.
    void envelope(int v, int g, std::array<int, 4> levels, std::array<int, 4> times, int flagsByte = 0,
                  int senseByte = 0)
    {
        for (int i = 0; i < 4; ++i)
        {
            block(v, 10 * g + 2 * i) = static_cast<std::uint8_t>(levels[static_cast<std::size_t>(i)]);
            block(v, 10 * g + 2 * i + 1) = static_cast<std::uint8_t>(times[static_cast<std::size_t>(i)]);
        }
        block(v, 10 * g + 8) = static_cast<std::uint8_t>(flagsByte);
        block(v, 10 * g + 9) = static_cast<std::uint8_t>(senseByte);
    }

    // A plain poly block: full levels, times 0, no modulation sources, priority p, given delay.
    void plainBlock(int v, int priority = 0, int delay = 0)
    {
        for (int g = 0; g < 3; ++g)
            envelope(v, g, {127, 127, 127, 127}, {0, 0, 0, 0});
        block(v, 34) = 0x0F;
        block(v, 39) = 0x0F;
        block(v, 48) = static_cast<std::uint8_t>((priority << 6) | 0x0F);
        block(v, 50) = 0x0F;
        block(v, 58) = static_cast<std::uint8_t>(delay);
    }

    // Play mode 0..3 of block v (in[34] bits 4..5).
    void playMode(int v, int mode) { block(v, 34) = static_cast<std::uint8_t>((block(v, 34) & 0xCF) | (mode << 4)); }

    // A key zone: keys lo..hi, sample, hold and release time indices.
    void keyZone(int z, int lo, int hi, int sample, int hold = 0, int release = 0, bool noRelease = false)
    {
        zone(z, 0) = static_cast<std::uint8_t>((noRelease ? 0x80 : 0) | hold);
        zone(z, 1) = static_cast<std::uint8_t>(release);
        zone(z, 2) = static_cast<std::uint8_t>(sample);
        zone(z, 5) = static_cast<std::uint8_t>(lo);
        zone(z, 6) = static_cast<std::uint8_t>(hi);
        zone(z, 8) = 127;
        zone(z, 9) = 0x80; // curve 2: velocity-proof
    }
};

// An engine on its own image (the image must outlive it: the engine reads through the pointer).
struct TestEngine
{
    FirmwareImage image;
    std::unique_ptr<SynthEngine> engine;

    explicit TestEngine(FirmwareImage img, std::vector<std::uint8_t> u25 = {}, std::vector<std::uint8_t> u26 = {})
        : image(std::move(img)), engine(std::make_unique<SynthEngine>(&image, u25, u26))
    {}
    TestEngine() : TestEngine(engineTablesBuilder().image()) {}

    VoiceManager& vm() { return *engine->voices; }
    Voice& voice(int v) { return vm().voiceRecords[static_cast<std::size_t>(v)]; }

    void install(int track, std::int32_t id, const SoundBytes& s) { installTrackSound(*engine, track, id, s.b); }

    // A note on the track (its own source track) as one event; returns the serial.
    std::int32_t noteOn(int track, int key, int velocity = 100)
    {
        const std::int32_t serial = vm().takeNoteSerial();
        TrackState& t = vm().tracks[static_cast<std::size_t>(track)];
        if (t.heldCount < kMaxHeldNotes)
        {
            for (int i = t.heldCount; i > 0; --i)
                t.heldNotes[i] = t.heldNotes[i - 1];
            t.heldNotes[0] = HeldNote{static_cast<std::uint8_t>(key), serial};
            ++t.heldCount;
        }
        vm().startNote(track, track, key, velocity);
        vm().finishNoteEvent();
        return serial;
    }

    std::vector<int> list(VoiceListId id)
    {
        const VoiceList& l = vm().list(id);
        return {l.voices.begin(), l.voices.begin() + l.count};
    }

    // One control-tick's worth of clock with its delayed starts.
    void tickClock()
    {
        ++vm().clock;
        vm().startDueDelayedStarts();
    }
};

// The update ring is one cycle over exactly voices 0..voiceCount-1.
inline bool ringIsOneCycle(const VoiceManager& vm)
{
    std::array<bool, kVoiceCount> seen{};
    int v = vm.ringPosition;
    if (v < 0 || v >= vm.voiceCount)
        return false;
    for (int i = 0; i < vm.voiceCount; ++i)
    {
        if (v >= vm.voiceCount || seen[static_cast<std::size_t>(v)])
            return false;
        seen[static_cast<std::size_t>(v)] = true;
        const int n = vm.ringNext[static_cast<std::size_t>(v)];
        if (vm.ringPrevious[static_cast<std::size_t>(n)] != v)
            return false;
        v = n;
    }
    return v == vm.ringPosition;
}

} // namespace vek::test
