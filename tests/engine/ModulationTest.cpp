// Modulation, glide, filters, pan and zone voices, measured on the output of the synthetic ROM set.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "EngineRig.h"
#include "engine/Render.h"
#include "engine/VoiceMath.h"

using namespace vek;
using namespace vek::test;
namespace tr = vek::testrom;

namespace {

// Lengths of the successive cycles (rising zero crossing to rising zero crossing).
std::vector<double> cyclePeriods(const std::vector<float>& x, std::size_t from = 0)
{
    std::vector<double> crossings;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            crossings.push_back(double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]));
    std::vector<double> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    return periods;
}

double level(const std::vector<float>& x) { return std::abs(x.back()); }

} // namespace

TEST(Modulation, LfoVibratoFadesInAndFollowsItsDepth)
{
    struct Case
    {
        int depth;
        int delay;
        double minSpread;
        double maxSpread;
    };
    // The square wave's period of 64 samples swings with the triangle LFO.
    for (const Case c : {Case{0, 0, 0.0, 0.01}, Case{100, 0, 2.0, 30.0}})
    {
        EngineRig rig;
        tr::SoundDescription s = oneBlockSound(tr::kWaveSquare64);
        s.voice[0].lfoDepth = static_cast<std::uint8_t>(c.depth);
        s.voice[0].lfoRate = 3;
        s.voice[0].lfoPitchDepth = 20;
        s.voice[0].lfoDelay = static_cast<std::uint8_t>(c.delay);
        rig.install(1, 500, s);
        rig.vm().setVoiceCount(1); // one update per ms
        rig.noteOn(60);
        rig.render(30000);
        const auto periods = cyclePeriods(rig.left, 3000);
        ASSERT_GT(periods.size(), 100u);
        const auto [lo, hi] = std::minmax_element(periods.begin(), periods.end());
        EXPECT_GE(*hi - *lo, c.minSpread) << c.depth;
        EXPECT_LE(*hi - *lo, c.maxSpread) << c.depth;
    }

    // A delay fades the depth in: the swing grows over the first second.
    EngineRig rig;
    tr::SoundDescription s = oneBlockSound(tr::kWaveSquare64);
    s.voice[0].lfoDepth = 100;
    s.voice[0].lfoRate = 3;
    s.voice[0].lfoPitchDepth = 20;
    s.voice[0].lfoDelay = 10; // fade step from R(40): about 41 updates
    rig.install(1, 500, s);
    rig.vm().setVoiceCount(1);
    rig.noteOn(60);
    rig.render(60000);
    const auto periods = cyclePeriods(rig.left);
    auto swing = [&](std::size_t a, std::size_t b) {
        const auto [lo, hi] = std::minmax_element(periods.begin() + long(a), periods.begin() + long(b));
        return *hi - *lo;
    };
    EXPECT_LT(swing(0, 10), swing(periods.size() - 200, periods.size()));
}

TEST(Modulation, GlideReachesTheTargetExactlyBothWays)
{
    for (auto [from, to] : {std::pair{60, 72}, std::pair{72, 60}})
    {
        EngineRig rig;
        rig.install(1, 500, tr::monoGlideSound());
        GlobalsUpdate g = defaultSettings();
        g.midiMode = 2;
        g.tracks[1].channel = 0;
        applyGlobals(*rig.engine, g);
        rig.vm().setVoiceCount(1);
        rig.noteOn(from);
        rig.render(3000);
        rig.noteOn(to); // legato: the same voice glides
        rig.left.clear();
        rig.render(60000);
        const auto periods = cyclePeriods(rig.left);
        ASSERT_GT(periods.size(), 50u);
        const double start = 64.0 / std::exp2((from - 60) / 12.0), end = 64.0 / std::exp2((to - 60) / 12.0);
        EXPECT_NEAR(periods.back(), end, 0.2);
        // Monotonic (within the rounding of the measurement) from one pitch to the other.
        for (std::size_t i = 1; i < periods.size(); ++i)
            if (to > from)
                EXPECT_LE(periods[i], periods[i - 1] + 0.6) << i;
            else
                EXPECT_GE(periods[i], periods[i - 1] - 0.6) << i;
        EXPECT_GT(std::abs(periods.front() - end), std::abs(start - end) * 0.3) << "it glides, not jumps";
        const Voice* v = nullptr;
        for (const Voice& x : rig.vm().voiceRecords)
            if (x.state != voiceFree)
                v = &x;
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->currentPitch, v->targetPitch);
        EXPECT_EQ(v->glideStep, 0);
    }
}

TEST(Modulation, FilterCutoffLowersTheLevelOfAFastWave)
{
    // Ramp tables: the cutoff word is 2x, so the base value sets the coefficient (the ramp level
    // table leaves the voice at a modest gain).
    double last = 1e9;
    for (int cutoff : {127, 60, 30, 15})
    {
        EngineRig rig(tr::TableVariant::ramp);
        tr::SoundDescription s = oneBlockSound(tr::kWaveSquare64);
        s.voice[0].filterACutoff = static_cast<std::uint8_t>(cutoff);
        rig.install(1, 500, s);
        rig.noteOn(60);
        rig.render(3000);
        const double r = rms(rig.left, 1000);
        EXPECT_LT(r, last) << cutoff;
        last = r;
    }
    EXPECT_GT(last, 0.0);
}

TEST(Modulation, PanFromTheBlockOrTheTrack)
{
    struct Case
    {
        int blockPan;
        int trackPan;
        int louder;
    }; // -1 left, 0 equal, 1 right
    const Case cases[] = {{0, 0x80, 0}, {7, 0x80, 1}, {-8, 0x80, -1}, {7, 0x00, 0}, {0, 0x70, 1}, {0, 0x90, -1}};
    for (const Case c : cases)
    {
        EngineRig rig(tr::TableVariant::ramp);
        tr::SoundDescription s = oneBlockSound(tr::kWaveDc);
        s.voice[0].pan = static_cast<std::int8_t>(c.blockPan);
        rig.install(1, 500, s);
        GlobalsUpdate g = defaultSettings();
        g.tracks[1].trackPan = static_cast<std::uint8_t>(c.trackPan);
        applyGlobals(*rig.engine, g);
        rig.noteOn(60);
        rig.render(2000);
        const double l = rig.left.back(), r = rig.right.back();
        ASSERT_GT(l + r, 0.0);
        if (c.louder == 0)
            EXPECT_NEAR(l / r, 1.0, 0.1) << c.blockPan << " " << c.trackPan;
        else if (c.louder > 0)
            EXPECT_LT(l, r * 0.9) << c.blockPan << " " << c.trackPan;
        else
            EXPECT_GT(l * 0.9, r) << c.blockPan << " " << c.trackPan;
    }
}

TEST(Modulation, ModWheelRaisesTheLevelThroughTheLevelSource)
{
    EngineRig rig;
    tr::SoundDescription s = oneBlockSound(tr::kWaveDc);
    s.voice[0].levelModSource = 12; // mod wheel of the source track
    s.voice[0].levelModDepth = 127;
    rig.install(1, 500, s);
    rig.noteOn(60);
    rig.render(1000);
    const double without = level(rig.left);
    rig.cc(1, 127);
    rig.render(1000);
    const double with = level(rig.left);
    EXPECT_GT(with, without * 1.5);
}

TEST(Modulation, FastAttackRisesWithoutAClick)
{
    EngineRig rig;
    tr::SoundDescription s = oneBlockSound(tr::kWaveDc);
    s.voice[0].envelope[2].level = {0, 127, 127, 127}; // attack from silence in one update
    rig.install(1, 500, s);
    rig.noteOn(60);
    rig.render(2000);
    // The gain moves only upward: the level never drops on the way to full.
    for (std::size_t i = 50; i < rig.left.size(); ++i)
        ASSERT_GE(rig.left[i], rig.left[i - 1] - 1.0f / 32768.0f) << i;
    EXPECT_NEAR(rig.left.back(), 15868.0f / 32768.0f, 2.0f / 32768.0f);
}

TEST(Modulation, OffsetStartBeginsNearAZeroCrossing)
{
    EngineRig rig;
    tr::SoundDescription s = oneBlockSound(tr::kWaveSine);
    s.voice[0].startOffset = 100;
    rig.install(1, 500, s);
    rig.noteOn(60);
    const auto out = rig.render(400);
    EXPECT_LT(std::abs(out[0]), 0x800 / 32768.0f) << "the first sample is small";
    EXPECT_GT(rms(out, 100), 0.1) << "and the sine plays";
}

TEST(ZoneVoices, ZonesPlayTheirKeysHoldAndFall)
{
    EngineRig rig;
    rig.midi({0xC0, tr::kSoundZone}); // the current track (1) takes the zone sound
    struct Case
    {
        int key;
        bool sounds;
        double period;
    };
    const Case cases[] = {
        {30, true, 0.0},                          // DC zone
        {40, true, 64.0 / std::exp2(4.0 / 12.0)}, // key tracking from the zone's low key
        {100, false, 0.0},                        // silent zone
    };
    for (const Case c : cases)
    {
        rig.left.clear();
        rig.noteOn(c.key);
        rig.render(4000);
        EXPECT_EQ(rig.voicesSounding() > 0, c.sounds) << c.key;
        if (c.period > 0)
        {
            EXPECT_NEAR(meanPeriod(rig.left, 500), c.period, 0.3) << c.key;
        }
        else if (c.sounds)
        {
            EXPECT_GT(rig.left.back(), 0.3f) << c.key;
        }
        rig.noteOff(c.key);
        rig.render(12000); // the hold of 21 updates and the fall end the voice
        EXPECT_EQ(rig.voicesSounding(), 0) << c.key;
    }
}

TEST(Voices, StealingAnAudibleVoiceDefersItsRestart)
{
    EngineRig rig;
    rig.install(1, 500, oneBlockSound(tr::kWaveSquare64));
    rig.vm().setVoiceCount(1);
    rig.noteOn(60);
    rig.render(1000);
    rig.noteOn(72);
    const Voice& v = rig.vm().voiceRecords[0];
    EXPECT_EQ(v.restartPending, 1);
    rig.left.clear();
    rig.render(4000);
    EXPECT_EQ(v.restartPending, 0);
    EXPECT_EQ(v.key, 72);
    EXPECT_NEAR(meanPeriod(rig.left, 1000), 32.0, 0.2) << "the new note plays after the deferred start";
}

// The modulation sources, read through the pitch: the square wave's period shows the pitch
// offset (m * s) >> 8 scaled by 1024 >> 16, with m = 64 * depth on the synthetic depth curve.
TEST(Modulation, SourcesDrivePitchThroughTheirDepth)
{
    struct Case
    {
        const char* what;
        int source, depth;
        int key, velocity;
        std::vector<std::array<int, 3>> before; // MIDI sent before the note
        int value;                              // expected source value
    };
    const Case cases[] = {
        {"constant", 14, 2, 60, 100, {}, 0x7FFF},
        {"amplitude envelope level", 3, 2, 60, 100, {}, 0x7F00},
        {"mod wheel", 12, 2, 60, 100, {{0xB0, 1, 127}}, 127 * 256},
        {"foot", 9, 3, 60, 100, {{0xB0, 4, 100}}, 100 * 256},
        {"key", 7, 20, 72, 100, {}, 12 * 256},
        {"velocity", 6, 3, 60, 100, {}, 100 * 256 + 100},
        {"timbre of the sound track", 8, 3, 60, 100, {{0xB0, 71, 90}}, 90 * 256},
        {"no source", 15, 20, 60, 100, {}, 0},
        {"negative depth", 14, -2, 60, 100, {}, 0x7FFF},
    };
    for (const Case& c : cases)
    {
        EngineRig rig;
        tr::SoundDescription s = oneBlockSound(tr::kWaveSquare64);
        s.voice[0].pitchModSource = static_cast<std::uint8_t>(c.source);
        s.voice[0].pitchModDepth = static_cast<std::int8_t>(c.depth);
        rig.install(1, 500, s);
        GlobalsUpdate g = defaultSettings();
        g.firstSelectedTrack = 1; // controllers on channel 0 also reach track 1
        applyGlobals(*rig.engine, g);
        for (const auto& m : c.before)
            rig.midi({m[0], m[1], m[2]});
        rig.noteOn(c.key, c.velocity);
        rig.render(20000);
        const std::int32_t m = 64 * c.depth;
        const std::int32_t a = (m * c.value) >> 4;
        const std::int32_t units = ((a >> 4) * 1024) >> 16;
        const double semitones = (c.key - 60) + units / 256.0;
        const double expected = 64.0 / std::exp2(semitones / 12.0);
        EXPECT_NEAR(meanPeriod(rig.left, 2000), expected, expected * 0.003) << c.what;
    }
}

// A deferred restart whose first update ends the voice (its key was released before the restart,
// while its amplitude envelope still stood at its silent start level) leaves the oscillator
// stopped like that of every free voice.
TEST(Voices, DeferredRestartThatEndsAtOnceLeavesTheOscillatorStopped)
{
    EngineRig rig;
    tr::SoundDescription s = oneBlockSound(tr::kWaveSquare64);
    s.voice[0].envelope[2].level[0] = 0; // the attack starts from silence
    rig.install(1, 500, s);
    rig.vm().setVoiceCount(2); // the restart's update goes on to the other voice
    rig.noteOn(60);
    rig.noteOn(62);
    rig.render(1000);
    rig.noteOn(72); // steals the oldest: voice 1
    const Voice& v = rig.vm().voiceRecords[1];
    ASSERT_EQ(v.restartPending, 1);
    ASSERT_EQ(v.key, 72);
    rig.noteOff(72);
    rig.render(300);
    EXPECT_EQ(v.state, voiceFree);
    const Oscillator& o = rig.engine->oscillators[1];
    EXPECT_EQ(o.ended, 1);
    EXPECT_EQ(o.halted, 1);
    EXPECT_EQ(rig.voicesSounding(), 1) << "key 62 plays on";
}

// Positions are 29-bit addresses. A descriptor whose start and end carry higher bits (foreign
// ROM data) must not leave such bits in a starting oscillator's position, where the reference and
// the batch render would read different samples.
TEST(Voices, StartPositionsStayWithinTwentyNineBits)
{
    struct Case
    {
        const char* what;
        int wave;
        bool zone;
    };
    for (const Case c : {Case{"zone on a whole-sample wave", tr::kWaveDcAligned, true},
                         Case{"offset start near a zero crossing", tr::kWaveSine, false}})
    {
        EngineRig rig;
        const std::uint32_t list = 0x1C480u + wordAtOffset(rig.image, kMultisampleIndex + 2u * c.wave);
        rig.image[list + 2] |= 0x80;  // start
        rig.image[list + 10] |= 0x80; // end
        tr::SoundDescription s = oneBlockSound(c.wave);
        if (c.zone)
        {
            s.voiceEnabled = {0, 0, 0};
            s.zone[0].sample = static_cast<std::uint8_t>(c.wave);
            s.zone[0].lowKey = 0;
            s.zone[0].highKey = 127;
        }
        else
            s.voice[0].startOffset = 100;
        rig.install(1, 500, s);
        rig.noteOn(60);
        const int voice = rig.vm().voiceCount - 1;
        ASSERT_NE(rig.vm().voiceRecords[static_cast<std::size_t>(voice)].state, voiceFree) << c.what;
        const Oscillator started = rig.engine->oscillators[static_cast<std::size_t>(voice)];
        EXPECT_LE(started.position, kPositionMask) << c.what;

        Oscillator reference = started;
        std::array<Oscillator, kOscillatorCount> batch{};
        batch[0] = started;
        std::int32_t accRef[8] = {}, accBatch[8] = {};
        renderOscillatorSample(reference, rig.engine->waveMemory.data(), rig.engine->waveMemory.size(), accRef);
        OscillatorBank bank;
        bank.load(batch.data(), 1);
        bank.renderSample(rig.engine->waveMemory.data(), rig.engine->waveMemory.size(), accBatch);
        bank.store(batch.data());
        EXPECT_EQ(batch[0].stage1, reference.stage1) << c.what;
        EXPECT_EQ(batch[0].position, reference.position) << c.what;
    }
}
