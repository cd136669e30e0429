// Track operations that the end-to-end tests do not reach: the effect capture, the effect part
// of the settings record, releasing many pedal-held voices at once, velocity and special waves,
// the layer window and what a program change hands to the current track.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EngineRig.h"
#include "engine/ControlTick.h"
#include "engine/VoiceMath.h"

using namespace vek;
using namespace vek::test;
namespace tr = vek::testrom;

TEST(Tracks, EffectCaptureSeesEveryChannelBeforeRouting)
{
    EngineRig rig;
    GlobalsUpdate g = defaultSettings();
    g.midiMode = 1;
    g.baseChannel = 3;
    applyGlobals(*rig.engine, g);
    // Channel 9 is not accepted in mode 1, but the capture still takes everything.
    rig.midi({0x99, 50, 77});
    rig.midi({0xB9, 1, 11});
    rig.midi({0xB9, 4, 12});
    rig.midi({0xB9, 64, 13});
    rig.midi({0xB9, 71, 14});
    rig.midi({0xD9, 15});
    rig.midi({0xE9, 0, 99});
    rig.midi({0x99, 51, 0}); // a note-on of velocity 0 is a release: not captured
    const EffectCapture& c = rig.engine->effectCapture;
    EXPECT_EQ(c.key, 50);
    EXPECT_EQ(c.velocity, 77);
    EXPECT_EQ(c.cc1, 11);
    EXPECT_EQ(c.cc4, 12);
    EXPECT_EQ(c.cc64, 13);
    EXPECT_EQ(c.cc71, 14);
    EXPECT_EQ(c.pressure, 15);
    EXPECT_EQ(c.bend, 99);
    EXPECT_EQ(rig.voicesSounding(), 0);
    EXPECT_EQ(rig.vm().tracks[0].modWheel, 0) << "the track itself did not take it";
}

TEST(Tracks, SettingsRecordAppliesTheEffectUpToType12AndKeepsControllers)
{
    EngineRig rig;
    rig.cc(1, 90);
    rig.noteOn(60);
    GlobalsUpdate g = defaultSettings();
    g.effectType = 7;
    for (int i = 0; i < 10; ++i)
        g.effectParams[i] = static_cast<std::uint8_t>(i + 1);
    applyGlobals(*rig.engine, g);
    EXPECT_EQ(rig.engine->lastEffectType, 7);
    EXPECT_EQ(rig.engine->lastEffectParams[9], 10);
    g.effectType = 13;
    applyGlobals(*rig.engine, g);
    EXPECT_EQ(rig.engine->lastEffectType, 7) << "types above 12 do not reach the effects";
    EXPECT_EQ(rig.vm().tracks[0].modWheel, 90) << "controller values stay";
    EXPECT_EQ(rig.vm().tracks[0].heldCount, 1) << "held notes stay";
    EXPECT_EQ(rig.vm().tracks[1].sound, &rig.engine->romSounds[0]) << "sounds stay";
}

TEST(Tracks, PedalReleaseReachesEveryHeldVoice)
{
    EngineRig rig;
    tr::SoundDescription s = tr::threeBlockSound(); // three voices per key
    rig.install(1, 500, s);
    rig.cc(64, 127);
    for (int key = 40; key < 50; ++key)
    {
        rig.noteOn(key);
        rig.noteOff(key);
    }
    int sustained = 0;
    for (const Voice& v : rig.vm().voiceRecords)
        sustained += v.state == voiceSustained;
    EXPECT_EQ(sustained, 30);
    rig.cc(64, 0);
    int released = 0;
    for (const Voice& v : rig.vm().voiceRecords)
    {
        released += v.state == voiceReleased;
        EXPECT_NE(v.state, voiceSustained);
    }
    EXPECT_EQ(released, 30) << "each voice released once, none skipped";
    EXPECT_EQ(rig.vm().releasedList().count, 30);
}

TEST(Tracks, VelocityScalesTheLevelThroughTheCurve)
{
    double last = 0;
    for (int velocity : {10, 50, 127})
    {
        EngineRig rig;
        tr::SoundDescription s = oneBlockSound(tr::kWaveDc);
        s.voice[0].envelope[2].velocityLevelSense = 15;
        rig.install(1, 500, s);
        rig.noteOn(60, velocity);
        rig.render(2000);
        EXPECT_GT(rig.left.back(), last) << velocity;
        last = rig.left.back();
    }
    EXPECT_NEAR(last, 15868.0 / 32768.0, 2.0 / 32768.0) << "full velocity: full level";
}

TEST(Tracks, SpecialWavesStartSafely)
{
    struct Case
    {
        int wave;
        bool loud;
    };
    for (const Case c : {Case{tr::kWaveScanLoop, true}, Case{tr::kWaveDcAligned, true}, Case{tr::kWaveNoSample, false},
                         Case{tr::kWaveScan, true}, Case{127, false}})
    {
        EngineRig rig;
        rig.install(1, 500, oneBlockSound(c.wave));
        rig.noteOn(60);
        rig.render(3000);
        EXPECT_EQ(rig.voicesSounding(), 1) << c.wave;
        if (c.loud)
        {
            EXPECT_GT(rms(rig.left, 1000), 0.01) << c.wave;
        }
    }
}

TEST(Tracks, ZoneGainCarriesFromTheRightAccumulator)
{
    EngineRig rig;
    VoiceManager& vm = rig.vm();
    Voice& v = vm.voiceRecords[5];
    const KeyZone zone{};
    v.state = voicePlaying;
    v.oscillator = 5;
    v.zone = &zone;
    v.gainLeftAcc = 0x1000;
    v.gainRightAcc = 0xFFF0;
    v.gainLeftStep = 0x10;
    v.gainRightStep = 0x20;
    interpolateVoiceOutputs(vm);
    EXPECT_EQ(v.gainRightAcc, 0x0010);
    EXPECT_EQ(v.gainLeftAcc, 0x1011) << "the right addition's carry goes into the left";
    v.zone = nullptr;
    v.gainRightAcc = 0xFFF0;
    interpolateVoiceOutputs(vm);
    EXPECT_EQ(v.gainLeftAcc, 0x1021) << "block voices take no carry";
    EXPECT_EQ(rig.engine->oscillators[5].gainLeft, 0x10);
    v.state = voiceFree;
}

// Each voice is updated once per ring cycle: every tick with one voice, every R ticks with R up
// to 12, about every 12 ticks above. Counted through the LFO phase, which advances by R'(0) = 256
// at every update (the oscillator start adds one step of its own).
TEST(ControlTick, UpdateIntervalFollowsTheVoiceCount)
{
    struct Case
    {
        int voiceCount;
        int ticks;
        int updates;
    };
    for (const Case c : {Case{1, 120, 120}, Case{5, 120, 24}, Case{12, 120, 10}, Case{32, 120, 10}, Case{128, 120, 10}})
    {
        EngineRig rig;
        rig.vm().setVoiceCount(c.voiceCount);
        rig.render(1); // the first tick
        rig.noteOn(60);
        int v = -1;
        for (int i = 0; i < kVoiceCount; ++i)
            if (rig.vm().voiceRecords[static_cast<std::size_t>(i)].state != voiceFree)
                v = i;
        ASSERT_GE(v, 0);
        const std::uint16_t phase0 = rig.vm().voiceRecords[static_cast<std::size_t>(v)].lfoPhase;
        const std::int64_t clock0 = rig.vm().clock;
        while (rig.vm().clock < clock0 + c.ticks)
            rig.render(1);
        const int updates =
            static_cast<std::uint16_t>(rig.vm().voiceRecords[static_cast<std::size_t>(v)].lfoPhase - phase0) / 256;
        EXPECT_NEAR(updates, c.updates, 1) << c.voiceCount;
    }
}

TEST(Tracks, A129thHeldKeyIsNotStarted)
{
    EngineRig rig;
    GlobalsUpdate g = defaultSettings();
    g.midiMode = 2;
    g.tracks[1].channel = 0;
    applyGlobals(*rig.engine, g);
    for (int key = 0; key < 128; ++key)
        rig.noteOn(key);
    EXPECT_EQ(rig.vm().tracks[1].heldCount, 128);
    const std::int32_t serials = rig.vm().noteSerialCounter;
    rig.noteOn(60);
    EXPECT_EQ(rig.vm().tracks[1].heldCount, 128);
    EXPECT_EQ(rig.vm().noteSerialCounter, serials) << "no note start for the 129th key";
    EXPECT_EQ(rig.vm().tracks[1].heldNotes[0].key, 127);
    rig.noteOff(0); // the oldest key is still found at the end of the stack
    EXPECT_EQ(rig.vm().tracks[1].heldCount, 127);
}

// A multisample list without a descriptor that covers the key (foreign or damaged data): the
// scan stops at the end of the image, the voice plays nothing and still ends normally.
TEST(Tracks, WaveListWithoutACoveringDescriptorPlaysNothing)
{
    EngineRig rig;
    tr::SoundDescription s = oneBlockSound(50);
    s.voice[0].envelope[2].level = {127, 127, 127, 0}; // decays to 0: the voice ends by itself
    s.voice[0].envelope[2].time = {0, 0, 5, 0};
    rig.install(1, 500, s);
    // Wave 50's list now starts 14 bytes before the end of the image, over zero bytes.
    rig.image[kMultisampleIndex + 100] = 0x3B;
    rig.image[kMultisampleIndex + 101] = 0x6E;
    for (std::uint32_t o = 0x1FFF0; o < 0x20000; ++o)
        rig.image[o] = 0;
    rig.noteOn(60);
    EXPECT_EQ(rig.voicesSounding(), 1);
    rig.render(3000);
    for (float x : rig.left)
        ASSERT_EQ(x, 0.0f);
    rig.render(30000);
    EXPECT_EQ(rig.voicesSounding(), 0);
}

TEST(Tracks, GlobalChannelBendsEveryPanelTrackButPlaysNoNotes)
{
    EngineRig rig;
    rig.install(1, 500, oneBlockSound(tr::kWaveSquare64));
    GlobalsUpdate g = defaultSettings();
    g.midiMode = 2;
    g.baseChannel = 0; // global channel 15
    g.tracks[1].channel = 0;
    applyGlobals(*rig.engine, g);
    rig.noteOn(60, 100, 15);
    EXPECT_EQ(rig.voicesSounding(), 0) << "notes on the global channel are ignored";
    rig.noteOn(60, 100, 0);
    rig.midi({0xEF, 0, 127});
    for (int k = 0; k <= 8; ++k)
        EXPECT_EQ(rig.vm().tracks[static_cast<std::size_t>(k)].bend, 127) << k;
    EXPECT_EQ(rig.vm().tracks[9].bend, 64);
    rig.render(20000);
    EXPECT_NEAR(meanPeriod(rig.left, 3000), 64.0 / std::exp2(511.0 / 3072.0), 0.2);
}

// The layer window of a layered note: which sound tracks start, by window base, track bank and
// the plays-internally filter (which reads track (f + j) & 15), with the fall-back to the
// receiving track and the start order from the highest window bit down.
TEST(Tracks, LayerWindowBankAndFilterChooseTheSoundTracks)
{
    struct Case
    {
        const char* what;
        int base, bank, filter, voiceCount;
        std::vector<int> layers, notInternal;
        std::vector<int> soundTracks;
    };
    const Case cases[] = {
        {"window base 0 plays the receiving track", 0, 0, 0, 32, {0, 3}, {}, {0}},
        {"track bank 1 shifts the starts by 8", 1, 1, 0, 32, {1, 3}, {}, {9, 11}},
        {"the filter drops a track that does not play internally", 1, 0, 1, 32, {1, 3}, {3}, {1}},
        {"nothing left after the filter: the receiving track", 1, 0, 1, 32, {1, 3}, {1, 3}, {0}},
        {"track 16 is filtered by track 0's flag", 9, 0, 1, 32, {9, 16}, {0}, {9}},
        {"only window bits above 7: the receiving track", 1, 0, 0, 32, {12}, {}, {0}},
        {"highest bit starts first and keeps the only voice", 1, 0, 0, 1, {1, 3}, {}, {3}},
    };
    for (const Case& c : cases)
    {
        EngineRig rig;
        rig.vm().setVoiceCount(c.voiceCount);
        for (int t = 0; t < kTrackCount; ++t)
            rig.install(t, 500 + t, oneBlockSound(tr::kWaveDc));
        GlobalsUpdate g = defaultSettings();
        g.layerBase = static_cast<std::uint8_t>(c.base);
        g.trackBank = static_cast<std::uint8_t>(c.bank);
        g.layerFilter = static_cast<std::uint8_t>(c.filter);
        g.layerCount = static_cast<std::uint8_t>(c.layers.size());
        for (std::size_t i = 0; i < c.layers.size(); ++i)
            g.layerTracks[i] = static_cast<std::uint8_t>(c.layers[i]);
        for (int k : c.notInternal)
            g.tracks[k].playsInternally = 0;
        applyGlobals(*rig.engine, g);
        rig.noteOn(60);
        std::vector<int> got;
        for (const Voice& v : rig.vm().voiceRecords)
            if (v.state != voiceFree)
            {
                got.push_back(v.soundTrack);
                EXPECT_EQ(v.sourceTrack, 0) << c.what;
            }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.soundTracks) << c.what;
        EXPECT_EQ(rig.vm().tracks[0].heldCount, 1) << c.what;
    }
}

// Controllers on track 0 also reach the first selected track; a program change then hands track
// 0's controllers to the current track (and, on track 0, clears its timbre and release offset).
TEST(Tracks, ProgramChangeHandsTrackZeroControllersToTheCurrentTrack)
{
    EngineRig rig;
    GlobalsUpdate g = defaultSettings();
    g.firstSelectedTrack = 4;
    g.currentTrack = 6;
    applyGlobals(*rig.engine, g);
    auto& tracks = rig.vm().tracks;
    rig.cc(1, 5);
    rig.cc(4, 6);
    rig.cc(7, 33);
    rig.cc(64, 90);
    rig.cc(66, 80);
    rig.cc(72, 10);
    rig.midi({0xE0, 0, 100});
    EXPECT_EQ(tracks[4].volume, 33);
    EXPECT_EQ(tracks[4].releaseOffset, -54);
    EXPECT_EQ(tracks[4].bend, 100);
    EXPECT_EQ(tracks[6].volume, 127) << "the current track is not a controller target";

    tracks[6].timbre = 9;
    tracks[6].releaseOffset = 3;
    rig.midi({0xC0, 7});
    const TrackState& t = tracks[6];
    EXPECT_EQ(t.sound, &rig.engine->romSounds[7]);
    EXPECT_EQ(t.modWheel, 5);
    EXPECT_EQ(t.foot, 6);
    EXPECT_EQ(t.volume, 33);
    EXPECT_EQ(t.sustain, 90);
    EXPECT_EQ(t.sostenuto, 80);
    EXPECT_EQ(t.bend, 100);
    EXPECT_EQ(t.timbre, 0);
    EXPECT_EQ(t.releaseOffset, 0);

    // On a track of its own (mode 2) the program goes to that track; the current track still
    // takes track 0's controllers but keeps its timbre.
    g.midiMode = 2;
    g.tracks[2].channel = 3;
    applyGlobals(*rig.engine, g);
    tracks[6].timbre = 9;
    tracks[0].volume = 44;
    rig.midi({0xC3, 11});
    EXPECT_EQ(tracks[2].sound, &rig.engine->romSounds[11]);
    EXPECT_EQ(tracks[6].sound, &rig.engine->romSounds[7]);
    EXPECT_EQ(tracks[6].volume, 44);
    EXPECT_EQ(tracks[6].timbre, 9);
}

// A note-off looks at the sustain of the track that received it and at the sustainEnabled of the
// track whose sound plays: a held voice goes to state 2 (or stays in 5 when sostenuto holds it),
// a voice held by sostenuto only moves to the released list, any other is released (state 3).
// Mode 0: track 0 receives the note, track 1 plays it.
TEST(Tracks, NoteOffUnderTheSustainAndSostenutoPedals)
{
    struct Case
    {
        const char* what;
        int sustain;    // CC 64 on channel 0, before the note
        int sustainT;   // sustain value written straight into track 1 (the sound track)
        int enabledS;   // sustainEnabled of track 0
        int enabledT;   // and of track 1
        bool sostenuto; // CC 66 = 127 while the key is down
        int state;
    };
    const Case cases[] = {
        {"no pedal", 0, 0, 1, 1, false, voiceReleased},
        {"sustain", 127, 0, 1, 1, false, voiceSustained},
        {"sustain value 1 is not 0", 1, 0, 1, 1, false, voiceSustained},
        {"sound track without sustain", 127, 0, 1, 0, false, voiceReleased},
        {"the receiving track's enable does not count", 127, 0, 0, 1, false, voiceSustained},
        {"sustain on the sound track only", 0, 127, 1, 1, false, voiceReleased},
        {"sostenuto", 0, 0, 1, 1, true, voiceSostenuto},
        {"sostenuto and sustain", 127, 0, 1, 1, true, voiceSostenuto},
        {"sostenuto, sound track without sustain", 127, 0, 1, 0, true, voiceSostenuto},
    };
    for (const Case& c : cases)
    {
        EngineRig rig;
        GlobalsUpdate g = defaultSettings();
        g.tracks[0].sustainEnabled = static_cast<std::uint8_t>(c.enabledS);
        g.tracks[1].sustainEnabled = static_cast<std::uint8_t>(c.enabledT);
        applyGlobals(*rig.engine, g);
        rig.cc(64, c.sustain);
        rig.vm().tracks[1].sustain = static_cast<std::uint8_t>(c.sustainT);
        rig.noteOn(60);
        if (c.sostenuto)
            rig.cc(66, 127);
        int v = -1;
        for (int i = 0; i < kVoiceCount; ++i)
            if (rig.vm().voiceRecords[static_cast<std::size_t>(i)].state != voiceFree)
                v = i;
        ASSERT_GE(v, 0) << c.what;
        rig.noteOff(60);
        EXPECT_EQ(rig.vm().voiceRecords[static_cast<std::size_t>(v)].state, c.state) << c.what;
        EXPECT_EQ(rig.vm().listOf(v), listReleased) << c.what;
    }
}
