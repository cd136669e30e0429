// Rules of a voice's set-up and update whose numbers the output measurements cannot tell apart:
// the pressure peak, the second velocity byte, the random walk, the pitch envelope's baseline,
// the LFO's start phase, filter B's offset, and the pan and cutoff of zone voices. Each expected
// value is worked out from the synthetic tables (ramp variant: pan byte 2i, level byte 2i + 1 up
// to 255, cutoff word 2x; pitch table round(256 x 2^(k / 768)); LFO rate word 256 (n + 1)).
#include <gtest/gtest.h>

#include <vector>

#include "EngineRig.h"
#include "engine/VoiceHooks.h"

using namespace vek;
using namespace vek::test;
namespace tr = vek::testrom;

namespace {

// The one sounding voice (-1 when none).
int soundingVoice(EngineRig& rig)
{
    for (int v = 0; v < kVoiceCount; ++v)
        if (rig.vm().voiceRecords[static_cast<std::size_t>(v)].state != voiceFree)
            return v;
    return -1;
}

// A note on channel 0 in MIDI mode 0: track 0 receives it (source track S), track 1 plays it
// (sound track T).
struct OneVoice
{
    EngineRig rig;
    int v = -1;

    explicit OneVoice(const tr::SoundDescription& s, int velocity = 100,
                      testrom::TableVariant variant = testrom::TableVariant::exact)
        : rig(variant)
    {
        rig.install(1, 500, s);
        rig.noteOn(60, velocity);
        v = soundingVoice(rig);
    }
    Voice& voice() { return rig.vm().voiceRecords[static_cast<std::size_t>(v)]; }
    const Oscillator& oscillator() { return rig.engine->oscillators[static_cast<std::size_t>(v)]; }
    TrackState& track(int t) { return rig.vm().tracks[static_cast<std::size_t>(t)]; }
    void update() { updateVoice(rig.vm(), v); }
};

// A zone sound whose first zone plays the DC wave on every key.
tr::SoundDescription dcZoneSound()
{
    tr::SoundDescription s;
    s.zone[0].sample = tr::kWaveDc;
    s.zone[0].lowKey = 0;
    s.zone[0].highKey = 127;
    return s;
}

} // namespace

TEST(VoiceUpdate, PressurePeakDecaysByFourUnlessAPedalHoldsIt)
{
    // Key pressure 100 for one update sets the peak (the peak follows the pressure upward; without
    // that the decay would have nothing to fall from); then the key pressure falls to 40. Without a
    // hold the voice's pressure falls from the peak by 4 per update; sostenuto (state 5), or the
    // sustain of S (any value but 0) on a sound track T that lets sustain hold, keeps the peak.
    struct Case
    {
        const char* what;
        int sustainS, sustainT; // the sustain value of the source and of the sound track
        int enabledS, enabledT; // their sustainEnabled
        bool sostenuto;
        std::vector<int> pressures; // after each of three updates
    };
    const Case cases[] = {
        {"no hold", 0, 0, 1, 1, false, {96, 92, 88}},
        {"sostenuto", 0, 0, 1, 1, true, {100, 100, 100}},
        {"sustain of S, T enabled", 127, 0, 0, 1, false, {100, 100, 100}},
        {"sustain 1 counts as held", 1, 0, 0, 1, false, {100, 100, 100}},
        {"sustain of S, T not enabled", 127, 0, 1, 0, false, {96, 92, 88}},
        {"sustain of T only", 0, 127, 1, 1, false, {96, 92, 88}},
    };
    for (const Case& c : cases)
    {
        OneVoice one(oneBlockSound(tr::kWaveDc));
        ASSERT_GE(one.v, 0);
        one.track(0).keyPressure[60] = 100;
        one.update();
        ASSERT_EQ(one.voice().pressure, 100) << c.what;
        one.track(0).sustain = static_cast<std::uint8_t>(c.sustainS);
        one.track(1).sustain = static_cast<std::uint8_t>(c.sustainT);
        one.track(0).sustainEnabled = static_cast<std::uint8_t>(c.enabledS);
        one.track(1).sustainEnabled = static_cast<std::uint8_t>(c.enabledT);
        if (c.sostenuto)
            one.voice().state = voiceSostenuto; // the voice still follows its key's pressure
        one.track(0).keyPressure[60] = 40;
        std::vector<int> got;
        for (int i = 0; i < 3; ++i)
        {
            one.update();
            got.push_back(one.voice().pressure);
        }
        EXPECT_EQ(got, c.pressures) << c.what;
    }

    // The decay stops at 0: from a peak of 6, 2 and then 0 (not a wrapped byte).
    OneVoice one(oneBlockSound(tr::kWaveDc));
    one.track(0).keyPressure[60] = 6;
    one.update();
    one.track(0).keyPressure[60] = 0;
    std::vector<int> got;
    for (int i = 0; i < 3; ++i)
    {
        one.update();
        got.push_back(one.voice().pressure);
    }
    EXPECT_EQ(got, (std::vector<int>{2, 0, 0}));
}

TEST(VoiceUpdate, SecondVelocityByteFallsWhileItAndThePressurePass127)
{
    // Velocity 100 with pressure 30: 130, 129 and 128 exceed 127, so the byte falls to 97, where
    // 97 + 30 = 127 no longer does.
    OneVoice one(oneBlockSound(tr::kWaveDc), 100);
    ASSERT_EQ(one.voice().modVelocity, 100);
    one.track(0).keyPressure[60] = 30;
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
    {
        one.update();
        got.push_back(one.voice().modVelocity);
    }
    EXPECT_EQ(got, (std::vector<int>{99, 98, 97, 97, 97}));
}

TEST(VoiceUpdate, RandomWalkAddsASixteenthOfTheValueAndSaturates)
{
    struct Case
    {
        std::int16_t walk, value, expect;
    };
    const Case cases[] = {
        {100, 0x100, 116},
        {100, -1, 99},               // -1 >> 4 stays -1
        {0x7FF0, 0x7FFF, 0x7FFF},    // + 0x7FF would wrap past 0x7FFF
        {-0x7FF0, -0x8000, -0x8000}, // - 0x800 would wrap past -0x8000
    };
    for (const Case c : cases)
    {
        OneVoice one(oneBlockSound(tr::kWaveDc));
        Voice& v = one.voice();
        v.randomCountdown = 1000; // no new random value in this update
        v.randomValue = c.value;
        v.randomWalk = c.walk;
        one.update();
        EXPECT_EQ(v.randomValue, c.value);
        EXPECT_EQ(v.randomWalk, c.expect) << c.walk << " + " << c.value;
    }
}

TEST(VoiceUpdate, PitchEnvelopeIsMeasuredFromItsRawLevelThree)
{
    // Key 60 on the canonical descriptor plays pitch 0x1800: step 512. Once envelope 0 sustains,
    // its level is level[3] x levelScale and the pitch term depth x (level - level[3] x 256) is 0
    // at levelScale 256, whatever the other levels. At levelScale 120 (level sense 8 on curve 3,
    // c = 0x80: (0x40000000 - 0x440000 x 0x80) >> 22) and level[3] = 64 the term is
    // 4 x (7680 - 16384) = -34816, and the pitch moves by ((-34816 >> 4) x 1024) >> 16 = -34:
    // pitch 0x17DE reads word 759 of the table, round(256 x 2^(759/768)) = 508, at octave 1:
    // step 508.
    struct Case
    {
        int depth, level3, sense, curve;
        int step;
    };
    for (const Case c : {Case{127, 127, 0, 0, 512}, Case{4, 64, 8, 3, 508}})
    {
        tr::SoundDescription s = oneBlockSound(tr::kWaveSquare64);
        s.voice[0].pitchEnvDepth = static_cast<std::int8_t>(c.depth);
        tr::EnvelopeFields& e = s.voice[0].envelope[0];
        e.level = {0, 40, 80, static_cast<std::uint8_t>(c.level3)};
        e.velocityLevelSense = static_cast<std::uint8_t>(c.sense);
        e.velocityCurve = static_cast<std::uint8_t>(c.curve);
        OneVoice one(s);
        for (int i = 0; i < 8; ++i) // time index 0: one update per segment
            one.update();
        ASSERT_EQ(one.voice().env[0].stage, 4) << c.depth;
        EXPECT_EQ(one.oscillator().step, c.step) << c.depth;
    }
}

TEST(VoiceSetup, LfoStartsAtPhaseZeroOrAtTheFreeRunningGenerator)
{
    // The start runs two LFO steps (the oscillator start and its first update), each adding
    // R'(0) = 256. Without key sync the phase starts at the generator's current random1.
    struct Case
    {
        int keySync;
        std::int16_t random1;
        std::uint16_t phase;
    };
    for (const Case c : {Case{1, 0x1234, 0x0200}, Case{0, 0x1234, 0x1434}, Case{0, -0x0100, 0x0100}})
    {
        EngineRig rig;
        tr::SoundDescription s = oneBlockSound(tr::kWaveDc);
        s.voice[0].lfoKeySync = static_cast<std::uint8_t>(c.keySync);
        rig.install(1, 500, s);
        rig.vm().random1 = c.random1;
        rig.noteOn(60);
        const int v = soundingVoice(rig);
        ASSERT_GE(v, 0);
        EXPECT_EQ(rig.vm().voiceRecords[static_cast<std::size_t>(v)].lfoPhase, c.phase)
            << c.keySync << " " << c.random1;
    }
}

TEST(VoiceSetup, FilterBReadsTheCutoffTable0x400FurtherOnWhileBit1OfTheModeIsClear)
{
    // Both cutoffs 127: x = 127 x 8 = 1016, ramp word 2x = 2032; filter B's offset 0x400 moves it
    // to word 2 x 2040 = 4080. The oscillator's cutoffs are the accumulators >> 4: the words.
    struct Case
    {
        int mode;
        int cutoffB;
    };
    for (const Case c : {Case{0, 4080}, Case{1, 4080}, Case{2, 2032}, Case{3, 2032}})
    {
        tr::SoundDescription s = oneBlockSound(tr::kWaveDc);
        s.voice[0].filterMode = static_cast<std::uint8_t>(c.mode);
        OneVoice one(s, 100, testrom::TableVariant::ramp);
        ASSERT_GE(one.v, 0);
        EXPECT_EQ(one.oscillator().cutoffA, 2032) << c.mode;
        EXPECT_EQ(one.oscillator().cutoffB, c.cutoffB) << c.mode;
    }
}

TEST(ZoneVoices, PanIsEightStepsPerZonePanUnlessTheTrackPans)
{
    // Ramp tables: sum = level byte of track volume 127 (255) + volume 127 + 127 = 509; the
    // amplitude envelope holds 127 x 256 = 0x7F00, value >> 21 = 1016. W = 64 + 8 x pan (or
    // (track pan >> 1) + 64); y = 4 x (pan byte + 509) + 1016 with the bytes 2 (127 - W) and 2W;
    // gain = 48 (y - 2980) + 0x0FF0.
    struct Case
    {
        int pan, trackPan;
        std::uint16_t left, right;
    };
    const Case cases[] = {
        {0, 0x80, 31728, 32112}, // W 64: bytes 126, 128
        {3, 0x80, 22512, 41328}, // W 88: bytes 78, 176
        {-8, 0x80, 56304, 7536}, // W 0: bytes 254, 0
        {3, 0x20, 25584, 38256}, // W 80 from the track: bytes 94, 160
    };
    for (const Case c : cases)
    {
        EngineRig rig(testrom::TableVariant::ramp);
        tr::SoundDescription s = dcZoneSound();
        s.zone[0].holdTime = 99; // the level stays at 0x7F00 for the 99 updates of the hold
        s.zone[0].pan = static_cast<std::int8_t>(c.pan);
        rig.install(1, 500, s);
        GlobalsUpdate g = defaultSettings();
        g.tracks[1].trackPan = static_cast<std::uint8_t>(c.trackPan);
        applyGlobals(*rig.engine, g);
        rig.noteOn(60);
        rig.render(1000); // a few updates: the gains stay at their targets
        const int v = soundingVoice(rig);
        ASSERT_GE(v, 0);
        const Voice& voice = rig.vm().voiceRecords[static_cast<std::size_t>(v)];
        EXPECT_EQ(voice.gainLeftAcc, c.left) << c.pan << " " << c.trackPan;
        EXPECT_EQ(voice.gainRightAcc, c.right) << c.pan << " " << c.trackPan;
    }
}

TEST(ZoneVoices, CutoffIsTheZoneCutoffTimes64PlusTheVelocityTerms)
{
    // x = ((velocity x 256 + velocity) x cutoffVelocity >> 9) + ((cutoff << 6) | (cutoffVelocity << 2)),
    // limited to 0..1023; both cutoffs read the ramp word 2x.
    struct Case
    {
        int cutoff, cutoffVelocity, velocity;
        int word;
    };
    const Case cases[] = {
        {5, 0, 100, 640},    // x = 320
        {15, 0, 100, 1920},  // x = 960
        {5, 3, 100, 964},    // 25700 x 3 >> 9 = 150, + (320 | 12): x = 482
        {15, 15, 127, 2046}, // 956 + 1020, limited to 1023
    };
    for (const Case c : cases)
    {
        EngineRig rig(testrom::TableVariant::ramp);
        tr::SoundDescription s = dcZoneSound();
        s.zone[0].cutoff = static_cast<std::uint8_t>(c.cutoff);
        s.zone[0].cutoffVelocity = static_cast<std::uint8_t>(c.cutoffVelocity);
        rig.install(1, 500, s);
        rig.noteOn(60, c.velocity);
        const int v = soundingVoice(rig);
        ASSERT_GE(v, 0);
        const Oscillator& o = rig.engine->oscillators[static_cast<std::size_t>(v)];
        EXPECT_EQ(o.cutoffA, c.word) << c.cutoff << " " << c.cutoffVelocity;
        EXPECT_EQ(o.cutoffB, c.word) << c.cutoff << " " << c.cutoffVelocity;
    }
}
