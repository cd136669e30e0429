// Notes in, audio out, on the synthetic ROM set. Levels are read on the output, which the
// effects pass bus 0 through to (the tests allow 2 LSB for the real output stage).
#include <gtest/gtest.h>

#include <cmath>

#include "EngineRig.h"

using namespace vek;
using namespace vek::test;
namespace tr = vek::testrom;

namespace {

// One step of a 16-bit sample, the unit in which the tolerances on output levels are given.
constexpr float kLsb = 1.0f / 32768.0f;
// The unity voice on the DC wave: 0x4000 settles to 16380 through four open low-pass stages,
// then 16380 * 31744 >> 11 / 16 on bus 0.
constexpr float kUnityLevel = static_cast<float>(((16380 * 31744) >> 11) / 16) / 32768.0f;

} // namespace

// A new engine with no settings applied must play a note from any channel. The voice takes its
// sound from track 1, while its source is track 0, where held keys and key pressure are kept.
TEST(EndToEnd, AFreshEngineSoundsTrackOneWithRomSoundZeroOnAnyChannel)
{
    for (int channel : {0, 5, 15})
    {
        EngineRig rig;
        rig.render(100); // silence before the note
        for (float x : rig.left)
            ASSERT_EQ(x, 0.0f);
        rig.noteOn(60, 100, channel);
        const auto out = rig.render(400);
        // render returns only the new samples, so out[0] is the first one after the note-on,
        // although rig.left still starts with the 100 silent ones. The 20 LSB margin leaves room
        // for the filter to settle; the last sample must be within 2.
        EXPECT_GT(out[0], kUnityLevel - 20 * kLsb) << "heard from the first sample after the event";
        EXPECT_NEAR(out.back(), kUnityLevel, 2 * kLsb) << "channel " << channel;
        EXPECT_NEAR(rig.right.back(), kUnityLevel, 2 * kLsb);
        int onTrack1 = 0;
        for (const Voice& v : rig.vm().voiceRecords)
            if (v.state != voiceFree)
            {
                EXPECT_EQ(v.soundTrack, 1);
                EXPECT_EQ(v.sourceTrack, 0);
                ++onTrack1;
            }
        EXPECT_EQ(onTrack1, 1);
        // The addresses are compared, so the track has to point at the ROM sound itself; an equal
        // copy would fail.
        EXPECT_EQ(rig.vm().tracks[1].sound, &rig.engine->romSounds[0]);
    }
}

// The clock is read on both sides of a single sample, so a rate error that adds up to one sample
// over a thousand ticks shows. Sample 29762 brings tick 1001 and not 1000, because the very first
// sample already ticks.
TEST(EndToEnd, TickScheduleRunsAThousandTicksPer29762Samples)
{
    EngineRig rig;
    rig.render(29761);
    EXPECT_EQ(rig.vm().clock, 1000);
    rig.render(1);
    EXPECT_EQ(rig.vm().clock, 1001) << "the first sample ticked, then one tick per 29.76 samples";
}

// Frequency measured on the square wave of period 64 (key 60 plays one sample per sample).
TEST(EndToEnd, PitchFollowsKeyTuningBendAndMasterTune)
{
    // One way of shifting the pitch per row, the rest neutral. Offsets are in steps of 1/256
    // semitone: a full upward bend stops just short of the range (511/256 for range 2) while a
    // full downward bend reaches it exactly. A master tune or fine step is worth 2/256, so 127
    // gives 254/256 and -128 gives -1.
    struct Case
    {
        const char* what;
        int key;
        int coarse, fine;
        int bend;         // MSB
        int bendRange;    // via the settings record
        int masterTune;   // signed
        double semitones; // expected offset from key 60
    };
    const Case cases[] = {
        {"key 60", 60, 0, 0, 64, 2, 0, 0.0},
        {"key 72", 72, 0, 0, 64, 2, 0, 12.0},
        {"key 48", 48, 0, 0, 64, 2, 0, -12.0},
        {"key 67", 67, 0, 0, 64, 2, 0, 7.0},
        {"coarse +12", 60, 12, 0, 64, 2, 0, 12.0},
        {"coarse -5", 60, -5, 0, 64, 2, 0, -5.0},
        {"fine +64 (half a semitone)", 60, 0, 64, 64, 2, 0, 0.5},
        {"bend up, range 2", 60, 0, 0, 127, 2, 0, 511.0 / 256.0},
        {"bend down, range 2", 60, 0, 0, 0, 2, 0, -2.0},
        {"bend up, range 12", 60, 0, 0, 127, 12, 0, 3070.0 / 256.0},
        {"bend up, range 14 acts as 2", 60, 0, 0, 127, 14, 0, 511.0 / 256.0},
        {"master tune 127", 60, 0, 0, 64, 2, 127, 254.0 / 256.0},
        {"master tune -128", 60, 0, 0, 64, 2, -128, -1.0},
    };
    for (const Case& c : cases)
    {
        EngineRig rig;
        tr::SoundDescription s = oneBlockSound(tr::kWaveSquare64);
        s.voice[0].coarsePitch = static_cast<std::int8_t>(c.coarse);
        s.voice[0].finePitch = static_cast<std::int8_t>(c.fine);
        rig.install(1, 500, s);
        GlobalsUpdate g = defaultSettings();
        g.bendRange = static_cast<std::uint8_t>(c.bendRange);
        // The record holds the tuning as an unsigned byte, so the signed value goes in as its bit
        // pattern: -128 is stored as 0x80.
        g.masterTune = static_cast<std::uint8_t>(static_cast<std::int8_t>(c.masterTune));
        applyGlobals(*rig.engine, g);
        // The bend comes before the note, so the whole recording has one pitch and the mean period
        // isn't a mix of two.
        rig.midi({0xE0, 0, c.bend});
        rig.noteOn(c.key);
        rig.render(30000);
        // Skipping 2000 samples leaves the start of the note out. The remaining 28000 hold over
        // 400 periods of 64, so the error of a single zero crossing hardly counts.
        const double period = meanPeriod(rig.left, 2000);
        // An octave up halves the period: key 72 gives 64 / 2 = 32 samples, and key 67 gives 64 /
        // 2^(7/12), about 42.7. The 0.3 % tolerance is about 5 cents.
        const double expected = 64.0 / std::exp2(c.semitones / 12.0);
        EXPECT_NEAR(period, expected, expected * 0.003) << c.what;
    }
}

// Sets the range by controllers alone, with no settings record, and checks both the stored value
// and the pitch that is heard.
TEST(EndToEnd, RpnSetsTheBendRange)
{
    EngineRig rig;
    rig.install(1, 500, oneBlockSound(tr::kWaveSquare64));
    // The order matters: controllers 101 and 100 select parameter 0, the bend range, and only then
    // does data entry (controller 6) write 12 to it.
    for (auto [n, v] : {std::pair{101, 0}, {100, 0}, {6, 12}})
        rig.cc(n, v);
    EXPECT_EQ(rig.vm().bendRange, 12);
    rig.midi({0xE0, 0, 127});
    rig.noteOn(60);
    rig.render(30000);
    EXPECT_NEAR(meanPeriod(rig.left, 2000), 64.0 / std::exp2(3070.0 / 256.0 / 12.0), 0.2);
    // The parameter stays selected, so data entry alone is enough for a second change. 30 is
    // limited to 24.
    rig.cc(6, 30);
    EXPECT_EQ(rig.vm().bendRange, 24);
    rig.cc(6, 12, 1); // data entry only on the base channel
    EXPECT_EQ(rig.vm().bendRange, 24);
}

// The bend moves only after the key is released, so the measured period shows whether a voice in
// its release still follows the wheel. With range 2 it drops from 64 to about 57 samples; with
// range 14 it stays at 64.
TEST(EndToEnd, ReleasedVoiceKeepsItsBendWithRangesAbove12)
{
    for (int range : {2, 14})
    {
        EngineRig rig;
        tr::SoundDescription s = oneBlockSound(tr::kWaveSquare64);
        s.voice[0].envelope[2].time[3] = 99; // a long release to measure in
        rig.install(1, 500, s);
        GlobalsUpdate g = defaultSettings();
        g.bendRange = static_cast<std::uint8_t>(range);
        applyGlobals(*rig.engine, g);
        rig.noteOn(60);
        rig.render(3000);
        rig.noteOff(60);
        rig.render(300);
        rig.midi({0xE0, 0, 127});
        // Drops the unbent part, so that meanPeriod sees only samples made after the bend. The
        // first 1000 of those are skipped as well, giving the bend time to reach the voice.
        rig.left.clear();
        rig.render(2000);
        const double period = meanPeriod(rig.left, 1000);
        if (range == 2)
            EXPECT_NEAR(period, 64.0 / std::exp2(511.0 / 3072.0), 0.3) << "range 2 bends released voices";
        else
            EXPECT_NEAR(period, 64.0, 0.3) << "range 14 keeps the bend of released voices";
    }
}

// At key 60 the wave advances one sample per output sample, so the checks after 200, 600 and 1600
// samples fall in the loud part, in the trailing zeros and past the end at 1024.
TEST(EndToEnd, OneShotWaveEndsAndFreesItsVoice)
{
    EngineRig rig;
    rig.install(1, 500, oneBlockSound(tr::kWaveOneShot));
    rig.noteOn(60);
    rig.render(200);
    EXPECT_GT(std::abs(rig.left.back()), 0.4f);
    EXPECT_EQ(rig.voicesSounding(), 1);
    rig.render(400);
    // The low-pass stages truncate toward zero and keep a few LSB after the loud part.
    EXPECT_LT(std::abs(rig.left.back()), 4 * kLsb) << "silent after the loud part";
    EXPECT_EQ(rig.voicesSounding(), 1) << "the zeros after it still play";
    rig.render(1000); // the wave's 1024 samples end; the next update frees the voice
    EXPECT_EQ(rig.voicesSounding(), 0) << "freed while the key is still held";
    // Exactly zero here, unlike the few LSB allowed above: once the voice is freed, its filter
    // remainder no longer reaches the output.
    EXPECT_EQ(rig.left.back(), 0.0f);
    // The voice must be back on the free list as well as marked free; otherwise each one-shot note
    // would leave one voice fewer to play.
    EXPECT_EQ(rig.vm().freeList().count, rig.vm().voiceCount);

    // A looping wave keeps sounding.
    EngineRig loop;
    loop.noteOn(60);
    loop.render(5000);
    EXPECT_EQ(loop.voicesSounding(), 1);
    EXPECT_NEAR(loop.left.back(), kUnityLevel, 2 * kLsb);
}

TEST(EndToEnd, LoopModesKeepPlayingAndBackwardPlayEnds)
{
    struct Case
    {
        int wave;
        bool keeps;
    };
    for (const Case c : {Case{tr::kWaveRampLoop, true}, Case{tr::kWaveRampAlternate, true},
                         Case{tr::kWaveRampBackwardLoop, true}, Case{tr::kWaveRampBackward, false}})
    {
        EngineRig rig;
        rig.install(1, 500, oneBlockSound(c.wave));
        rig.noteOn(60);
        rig.render(3000);
        EXPECT_EQ(rig.voicesSounding(), c.keeps ? 1 : 0) << c.wave;
        if (c.keeps)
        {
            // A voice can be allocated and still silent, so the last 1000 samples must carry a
            // signal. The RMS is used because a single sample of a ramp may lie near zero.
            EXPECT_GT(rms(rig.left, 2000), 0.05) << c.wave;
        }
    }
}

TEST(EndToEnd, OutputBusAndTrackBusSetting)
{
    struct Case
    {
        int outputBus;
        int busSetting;
        int bus;
    };
    // With busSetting 4 the sound's own outputBus decides, one bus higher and wrapping round: 0
    // goes to bus 1, 3 to bus 0. Settings 0 and 2 override it in the same numbering: setting 2
    // gives bus 3 for a sound that would go to bus 1.
    const Case cases[] = {{3, 4, 0}, {0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {0, 2, 3}, {3, 0, 1}, {0, 3, 1}};
    for (const Case c : cases)
    {
        EngineRig rig;
        tr::SoundDescription s = oneBlockSound(tr::kWaveDc);
        s.voice[0].outputBus = static_cast<std::uint8_t>(c.outputBus);
        rig.install(1, 500, s);
        GlobalsUpdate g = defaultSettings();
        g.tracks[1].busSetting = static_cast<std::uint8_t>(c.busSetting);
        applyGlobals(*rig.engine, g);
        rig.noteOn(60);
        std::vector<float> l(300), r(300);
        std::vector<std::int16_t> buses(8 * 300);
        // Called directly because rig.render keeps only the left and right output. Each frame
        // holds eight values, two per bus, so bus b of the last frame starts at 8 * 299 + 2 * b.
        renderInternalFramesWithBuses(*rig.engine, l.data(), r.data(), buses.data(), 300);
        for (int b = 0; b < 4; ++b)
        {
            const std::int16_t value = buses[8 * 299 + 2 * b];
            // 15868 is the integer behind kUnityLevel, so the voice arrives on its bus at full
            // level, and the other three must be exactly zero.
            if (b == c.bus)
                EXPECT_EQ(value, 15868) << c.outputBus << "/" << c.busSetting;
            else
                EXPECT_EQ(value, 0) << c.outputBus << "/" << c.busSetting << " bus " << b;
        }
    }
}

// Before the division by 16 a unity voice is 253890. Two add up to 507780, still below the limit
// 0x7FFFF (524287), so it takes three, 761670, to pass it. A sum that wrapped would come out
// negative instead of at 32767.
TEST(EndToEnd, TwoLoudVoicesSaturateTheBusInsteadOfWrapping)
{
    EngineRig rig;
    tr::SoundDescription s = oneBlockSound(tr::kWaveDc);
    s.voiceEnabled = {1, 1, 1};
    s.voice[1] = s.voice[0];
    s.voice[2] = s.voice[0];
    rig.install(1, 500, s);
    rig.noteOn(60);
    rig.render(300);
    EXPECT_EQ(rig.voicesSounding(), 3);
    EXPECT_NEAR(rig.left.back(), 0x7FFFF / 16 / 32768.0f, kLsb) << "three voices of 15868 saturate";
}

TEST(EndToEnd, VolumeVelocityAndLevelThroughTheGain)
{
    // CC7 acts on the sound track; a fresh engine's controllers reach track 0 and the first
    // selected track, so select track 1 first.
    EngineRig rig;
    GlobalsUpdate g = defaultSettings();
    g.firstSelectedTrack = 1;
    applyGlobals(*rig.engine, g);
    rig.noteOn(60);
    rig.render(400);
    const float full = rig.left.back();
    rig.cc(7, 64);
    rig.render(400);
    const float lower = rig.left.back();
    rig.cc(7, 0);
    rig.render(400);
    const float zero = rig.left.back();
    EXPECT_NEAR(full, kUnityLevel, 2 * kLsb);
    // The bounds are loose ratios: they require a clear drop that isn't silence, without fixing
    // the volume curve.
    EXPECT_LT(lower, full * 0.8f);
    EXPECT_GT(lower, 0.0f);
    EXPECT_LT(zero, lower * 0.2f) << "volume 0 also drops the 127 offset";
}

// Follows one voice per key through its states. Pedal and key messages change the state at once,
// so several checks need no rendering in between; only the end of the release takes time.
TEST(EndToEnd, SustainAndSostenutoHoldReleasedKeys)
{
    EngineRig rig;
    tr::SoundDescription s = oneBlockSound(tr::kWaveDc);
    // A short release, so that a released voice is gone within the 12000 samples rendered below.
    s.voice[0].envelope[2].time[3] = 20;
    rig.install(1, 500, s);
    // Returns the state of the first voice in use for the key, or -1 if there is none. The first
    // match is enough, since the sound starts one voice per note.
    auto stateOfKey = [&](int key) {
        for (const Voice& v : rig.vm().voiceRecords)
            if (v.state != voiceFree && v.key == key)
                return int(v.state);
        return -1;
    };

    rig.cc(64, 127);
    rig.noteOn(60);
    rig.noteOff(60);
    rig.render(2000);
    EXPECT_EQ(stateOfKey(60), voiceSustained);
    EXPECT_NEAR(rig.left.back(), kUnityLevel, 2 * kLsb) << "held by the pedal";
    rig.cc(64, 0);
    EXPECT_EQ(stateOfKey(60), voiceReleased);
    rig.render(12000); // 21 updates of a voice, every 12 ms
    EXPECT_EQ(stateOfKey(60), -1) << "released and ended";

    // Sostenuto holds only the keys down when it is pressed.
    rig.noteOn(62);
    // The pedal goes down between the two notes: 62 is already held and gets caught, 64 comes too
    // late and is released as usual.
    rig.cc(66, 127);
    rig.noteOn(64);
    rig.noteOff(62);
    rig.noteOff(64);
    EXPECT_EQ(stateOfKey(62), voiceSostenuto);
    EXPECT_EQ(stateOfKey(64), voiceReleased);
    rig.render(12000);
    EXPECT_EQ(stateOfKey(62), voiceSostenuto);
    EXPECT_EQ(stateOfKey(64), -1);
    rig.cc(66, 0);
    // The sustain pedal has been up since the first half of the test, yet the voice passes to the
    // sustained state and waits for another controller 64 message with value 0 before it is
    // released.
    EXPECT_EQ(stateOfKey(62), voiceSustained) << "then it ends with the sustain pedal";
    rig.cc(64, 0);
    EXPECT_EQ(stateOfKey(62), voiceReleased);
}

TEST(EndToEnd, ProgramChangeAndItsSwitch)
{
    EngineRig rig;
    rig.midi({0xC0, 5});
    EXPECT_EQ(rig.vm().tracks[1].sound, &rig.engine->romSounds[5]) << "mode 0: the current track";
    rig.midi({0xC0, 85});
    EXPECT_EQ(rig.vm().tracks[1].sound, &rig.engine->romSounds[5]) << "80 and above ignored";

    GlobalsUpdate g = defaultSettings();
    // In mode 2 a program change goes to the track that listens on its channel. Channels count
    // from 0, so status 0xC2 matches channel 2 on track 3.
    g.midiMode = 2;
    g.tracks[3].channel = 2;
    applyGlobals(*rig.engine, g);
    rig.midi({0xC2, 7});
    EXPECT_EQ(rig.vm().tracks[3].sound, &rig.engine->romSounds[7]);
    g.programChangeEnabled = 0;
    // Applying the record again must leave the sound of track 3 alone, so the check below still
    // expects sound 7 and not 9.
    applyGlobals(*rig.engine, g);
    rig.midi({0xC2, 9});
    EXPECT_EQ(rig.vm().tracks[3].sound, &rig.engine->romSounds[7]);
}

// Which tracks a note starts on, by MIDI mode and channel.
TEST(EndToEnd, RoutingThroughTheMidiModes)
{
    struct Case
    {
        const char* what;
        int mode, base;
        std::vector<int> layers;
        std::vector<std::pair<int, int>> trackChannels; // track, channel
        int channel;
        std::vector<int> soundTracks; // tracks with a sounding voice
    };
    // In modes 0, 1 and 3 the layer list picks the tracks, although their own channel is 14. In
    // modes 2 and 4 the track channel decides: the last row plays track 2 while the list names
    // track 1. Where two tracks share a channel in mode 2, only the first sounds.
    const Case cases[] = {
        {"mode 0 any channel", 0, 0, {1}, {}, 9, {1}},
        {"mode 1 base channel", 1, 3, {1}, {}, 3, {1}},
        {"mode 1 other channel", 1, 3, {1}, {}, 4, {}},
        {"mode 0 two layers", 0, 0, {1, 2}, {}, 0, {1, 2}},
        {"mode 2 first matching track", 2, 0, {1}, {{1, 2}, {5, 2}}, 2, {1}},
        {"mode 2 no matching track", 2, 0, {1}, {{1, 2}}, 4, {}},
        {"mode 2 global channel ignores notes", 2, 0, {1}, {{1, 15}}, 15, {}},
        {"mode 3 channel 7 plays the layers", 3, 0, {1}, {}, 7, {1}},
        {"mode 3 channel 8 ignored", 3, 0, {1}, {}, 8, {}},
        {"mode 4 single path", 4, 0, {1}, {{2, 6}}, 6, {2}},
    };
    for (const Case& c : cases)
    {
        EngineRig rig;
        // Every track that could be picked gets an audible sound, so a wrongly routed note shows
        // up as an extra track and can't pass as silence.
        for (int t = 1; t <= 8; ++t)
            rig.install(t, 500 + t, oneBlockSound(tr::kWaveDc));
        GlobalsUpdate g = defaultSettings();
        g.midiMode = static_cast<std::uint8_t>(c.mode);
        g.baseChannel = static_cast<std::uint8_t>(c.base);
        g.layerCount = static_cast<std::uint8_t>(c.layers.size());
        for (std::size_t i = 0; i < c.layers.size(); ++i)
            g.layerTracks[i] = static_cast<std::uint8_t>(c.layers[i]);
        for (auto& t : g.tracks)
            t.channel = 14; // no track on the channels used unless listed
        for (auto [t, ch] : c.trackChannels)
            g.tracks[t].channel = static_cast<std::uint8_t>(ch);
        applyGlobals(*rig.engine, g);
        rig.noteOn(60, 100, c.channel);
        std::vector<int> got;
        for (const Voice& v : rig.vm().voiceRecords)
            if (v.state != voiceFree)
                got.push_back(v.soundTrack);
        // Voice records aren't in track order, so the list is sorted before it is compared.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.soundTracks) << c.what;
        rig.render(200);
        EXPECT_EQ(rig.left.back() != 0.0f, !c.soundTracks.empty()) << c.what;
    }
}

// Two layers split the keyboard between 59 and 60. Both ends of a range belong to it, so the
// neighbouring keys 59 and 60 go to different tracks, and 110, above both, starts nothing.
TEST(EndToEnd, KeyRangesSelectLayers)
{
    EngineRig rig;
    rig.install(1, 501, oneBlockSound(tr::kWaveDc));
    rig.install(2, 502, oneBlockSound(tr::kWaveDc));
    GlobalsUpdate g = defaultSettings();
    g.layerCount = 2;
    g.layerTracks[0] = 1;
    g.layerTracks[1] = 2;
    g.tracks[1].lowKey = 21;
    g.tracks[1].highKey = 59;
    g.tracks[2].lowKey = 60;
    g.tracks[2].highKey = 108;
    applyGlobals(*rig.engine, g);
    struct Case
    {
        int key;
        int track;
    };
    for (const Case c : {Case{40, 1}, Case{59, 1}, Case{60, 2}, Case{100, 2}, Case{110, -1}})
    {
        rig.noteOn(c.key);
        int track = -1;
        for (const Voice& v : rig.vm().voiceRecords)
            if (v.state == voicePlaying && v.key == c.key)
                track = v.soundTrack;
        EXPECT_EQ(track, c.track) << c.key;
        rig.noteOff(c.key);
    }
    // A key outside every range is not pushed: nothing to release later.
    EXPECT_EQ(rig.vm().tracks[0].heldCount, 0);
}

TEST(EndToEnd, LayerWindowPastTheLastTrackStartsNothingOutOfRange)
{
    EngineRig rig;
    GlobalsUpdate g = defaultSettings();
    g.layerBase = 200; // read as 16
    g.trackBank = 1;   // window 24..31: past the 17 tracks
    g.layerCount = 1;
    // Track 16 is the last one that exists, but the window starts at 16 + 8 * 1 = 24, so this
    // layer lies outside it and no voice may start.
    g.layerTracks[0] = 16;
    applyGlobals(*rig.engine, g);
    EXPECT_EQ(rig.vm().layerBase, 16);
    rig.noteOn(60);
    rig.render(100);
    EXPECT_EQ(rig.voicesSounding(), 0);
}

TEST(EndToEnd, MalformedMidiIsMaskedOrDropped)
{
    EngineRig rig;
    // With bit 7 cleared, 0xBC becomes 0x3C (key 60) and 0xE4 becomes 0x64 (velocity 100).
    const std::uint8_t badKey[3] = {0x90, 0xBC, 0xE4}; // data bytes with bit 7 set
    handleMidiEvent(*rig.engine, badKey, 3);
    EXPECT_EQ(rig.vm().tracks[0].heldNotes[0].key, 0x3C);
    const std::uint8_t shortNote[2] = {0x90, 60};
    handleMidiEvent(*rig.engine, shortNote, 2);
    EXPECT_EQ(rig.vm().tracks[0].heldCount, 1) << "a short note-on is not read past its end";
    // Unmasked, 0xC5 would be index 197, past the 128 keys. Masked, it is key 0x45 with pressure
    // 0x10.
    const std::uint8_t pressure[3] = {0xA0, 0xC5, 0x90};
    handleMidiEvent(*rig.engine, pressure, 3);
    EXPECT_EQ(rig.vm().tracks[0].keyPressure[0x45], 0x10);
    // The empty event and the system exclusive message have no result to compare; the test passes
    // if they and the rendering after them run through.
    handleMidiEvent(*rig.engine, nullptr, 0);
    const std::uint8_t sysex[3] = {0xF0, 0x7E, 0xF7};
    handleMidiEvent(*rig.engine, sysex, 3);
    rig.render(100);
}

// The release of key 61 must not take key 60 with it: the voice keeps sounding and the held list
// keeps its one entry.
TEST(EndToEnd, NoteOffOfAKeyNeverPressedChangesNothing)
{
    EngineRig rig;
    rig.noteOn(60);
    rig.noteOff(61);
    rig.render(400);
    EXPECT_EQ(rig.voicesSounding(), 1);
    EXPECT_EQ(rig.vm().tracks[0].heldCount, 1);
}

TEST(EndToEnd, PressureReachesTheVoices)
{
    EngineRig rig;
    rig.noteOn(60);
    // Channel pressure is written to all 128 keys of track 0. The voice sounds on track 1 but
    // still gets it, since its notes come from track 0.
    rig.midi({0xD0, 90});
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ(rig.vm().tracks[0].keyPressure[k], 90);
    rig.render(2000);
    for (const Voice& v : rig.vm().voiceRecords)
        if (v.state != voiceFree)
        {
            EXPECT_EQ(v.pressure, 90) << "pressure mode 1 follows the key's pressure";
        }
    rig.midi({0xA0, 60, 30});
    rig.render(2000);
    for (const Voice& v : rig.vm().voiceRecords)
        if (v.state != voiceFree)
        {
            // The fall is gradual, so after 2000 samples only a range can be checked: below the
            // old 90, and not under the new 30. The rise to 90 above was complete in the same
            // time.
            EXPECT_LT(v.pressure, 90) << "a lower pressure decays towards it";
            EXPECT_GE(v.pressure, 30);
        }
}
