#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace vek {
namespace {

using test::SoundBytes;
using test::TestEngine;

// One voice (updated every control tick) playing block 0 of a sound on track 1.
struct OneVoice
{
    TestEngine t;
    int v = -1;

    explicit OneVoice(const SoundBytes& s, int key = 60, int velocity = 100)
    {
        t.vm().setVoiceCount(1);
        t.install(1, 1, s);
        t.noteOn(1, key, velocity);
        v = 0;
        // The voice's first update ran inside its oscillator start and stepped the envelopes
        // once; start them afresh so that the counts below begin at the attack.
        startEnvelopes(t.vm(), v);
    }
    Voice& voice() { return t.voice(v); }
    Envelope& env(int k) { return voice().env[k]; }
    bool update() { return stepVoiceEnvelopes(t.vm(), v); }

    // Updates until envelope k leaves its stage (or the voice ends); the number of updates taken.
    int updatesInStage(int k)
    {
        const std::uint8_t stage = env(k).stage;
        for (int n = 1; n <= 2000; ++n)
        {
            const bool ended = update();
            if (ended || env(k).stage != stage)
                return n;
        }
        return -1;
    }
    int updatesUntilFree()
    {
        for (int n = 1; n <= 2000; ++n)
            if (update())
                return n;
        return -1;
    }
};

SoundBytes blockSound()
{
    SoundBytes s;
    s.enableVoices(1);
    s.plainBlock(0);
    return s;
}

// With R(i) = ceil(32768 / (i + 1)) a rising segment or a hold of time index i ends after exactly
// i + 1 updates. A falling segment ends only once it passes its target: when i + 1 divides 32768
// the (i + 1)th update lands on the target exactly, and the segment ends one update later.
int fallingUpdates(int i) { return 32768 % (i + 1) == 0 ? i + 2 : i + 1; }

TEST(Envelope, SegmentOfTimeIndexILastsIPlusOneUpdates)
{
    struct Shape
    {
        const char* what;
        std::array<int, 4> levels;
        bool falling;
    };
    const Shape shapes[] = {
        {"rising", {0, 40, 100, 100}, false},
        {"falling", {100, 60, 20, 20}, true},
    };
    for (const Shape& shape : shapes)
    {
        for (int i : {0, 1, 2, 3, 9, 20, 31, 37, 64, 99})
        {
            for (int k = 0; k < 3; ++k)
            {
                SoundBytes s = blockSound();
                // Attack and decay 1 (never a split attack), then decay 2 holding an equal level.
                s.envelope(0, k, shape.levels, {i, i, i, i});
                OneVoice one(s);
                const int ramp = shape.falling ? fallingUpdates(i) : i + 1;
                ASSERT_EQ(one.env(k).stage, stageAttack);
                EXPECT_EQ(one.updatesInStage(k), ramp) << shape.what << " attack, index " << i << " envelope " << k;
                ASSERT_EQ(one.env(k).stage, stageDecay1);
                EXPECT_EQ(one.updatesInStage(k), ramp) << shape.what << " decay 1, index " << i << " envelope " << k;
                ASSERT_EQ(one.env(k).stage, stageDecay2);
                EXPECT_EQ(one.updatesInStage(k), i + 1) << shape.what << " hold, index " << i << " envelope " << k;
                ASSERT_EQ(one.env(k).stage, stageSustain);
                EXPECT_EQ(one.env(k).level(), shape.levels[3] * 256);
                for (int n = 0; n < 50; ++n)
                    one.update();
                EXPECT_EQ(one.env(k).stage, stageSustain);
                EXPECT_EQ(one.voice().state, voicePlaying);

                if (k == 2)
                {
                    releaseVoice(one.t.vm(), one.v);
                    EXPECT_EQ(one.updatesUntilFree(), fallingUpdates(i)) << "release, index " << i;
                    EXPECT_EQ(one.voice().state, voiceFree);
                    EXPECT_EQ(one.t.list(listFree).size(), 1u);
                }
            }
        }
    }
}

TEST(Envelope, SetSegmentRule)
{
    const FirmwareImage image = test::engineTablesBuilder().image();
    Envelope e;
    e.value = 0x20001234;
    setSegment(image, e, 0x2000, 3); // equal level: counts down from the 0x7FFF fill
    EXPECT_EQ(e.value, 0x20007FFFu);
    EXPECT_EQ(e.rate, -test::testRate(3));
    EXPECT_EQ(e.target, 0x20000000u);
    EXPECT_EQ(e.falling, 1);
    setSegment(image, e, 0x1000, 3);
    EXPECT_EQ(e.value, 0x20000000u);
    EXPECT_EQ(e.rate, test::testRate(3) * -0x1000 * 2);
    EXPECT_EQ(e.falling, 1);
    setSegment(image, e, 0x7F00, 0); // R(0) = 32768: the product passes 2^31 and wraps
    EXPECT_EQ(e.rate, static_cast<std::int32_t>(0x5F00u << 16));
    EXPECT_EQ(e.falling, 0);
    EXPECT_EQ(rateAt(image, 150), rateAt(image, 99));
    EXPECT_EQ(rateAt(image, -3), 32768);
}

TEST(Envelope, VelocityScalesTheLevels)
{
    const FirmwareImage image = test::engineTablesBuilder().image();
    struct Case
    {
        int curve, sense, velocity, scale;
    };
    const Case cases[] = {
        {0, 0, 0, 256},   {0, 0, 127, 256}, {3, 0, 64, 256}, // no sensitivity: 256 at any velocity
        {3, 15, 64, 2},   {3, 15, 1, 2},                     // curve byte 0 at full sensitivity
        {0, 15, 64, 129}, {0, 15, 0, 256},  {0, 8, 127, 121}, {1, 15, 100, 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(envelopeLevelScale(image, static_cast<std::uint8_t>(c.curve), static_cast<std::uint8_t>(c.sense),
                                     c.velocity),
                  c.scale)
            << c.curve << " " << c.sense << " " << c.velocity;
    // Outside the image the curve byte reads 0, so c is 0x80.
    EXPECT_EQ(envelopeLevelScale(FirmwareImage(16), 2, 15, 64), 2);
    EXPECT_EQ(envelopeLevelScale(FirmwareImage(16), 2, 0, 64), 256);

    SoundBytes s = blockSound();
    s.envelope(0, 2, {100, 127, 127, 127}, {0, 0, 0, 0}, 0x30, 0xF0); // curve 3, level sense 15
    OneVoice one(s);
    EXPECT_EQ(one.env(2).levelScale, 2);
    EXPECT_EQ(one.env(2).value, static_cast<std::uint32_t>(100 * 2) << 16);
}

TEST(Envelope, KeyRateScalingShiftsTheDecayTimes)
{
    struct Case
    {
        int scale, key, offset;
    };
    for (const Case c :
         {Case{7, 108, -86}, Case{7, 21, 85}, Case{7, 64, 0}, Case{-8, 108, 99}, Case{-4, 60, -4}, Case{0, 108, 0}})
    {
        SoundBytes s = blockSound();
        s.envelope(0, 0, {0, 100, 50, 20}, {0, 90, 10, 0}, c.scale & 0x0F);
        OneVoice one(s, c.key);
        EXPECT_EQ(one.env(0).timeOffset, c.offset) << c.scale << " at " << c.key;
        if (c.scale == 7 && c.key != 64)
        {
            one.updatesInStage(0); // attack
            EXPECT_EQ(one.updatesInStage(0), fallingUpdates(std::clamp(90 + c.offset, 0, 99)));
            EXPECT_EQ(one.updatesInStage(0), fallingUpdates(std::clamp(10 + c.offset, 0, 99)));
        }
    }
}

TEST(Envelope, LongAmplitudeAttackIsSplit)
{
    SoundBytes s = blockSound();
    s.envelope(0, 2, {0, 127, 127, 127}, {40, 0, 0, 0});
    OneVoice one(s);
    Envelope& e = one.env(2);
    EXPECT_EQ(e.stage, stageSplitAttack);
    EXPECT_EQ(e.target, 0x6B00u << 16);
    EXPECT_EQ(e.splitTime, 30);
    EXPECT_EQ(one.updatesInStage(2), 31);
    EXPECT_EQ(e.stage, stageAttack);
    EXPECT_EQ(e.target, 0x7F00u << 16);
    EXPECT_EQ(e.rate, test::testRate(30) * 0x2800);
    EXPECT_EQ(one.updatesInStage(2), 31);
    EXPECT_EQ(e.stage, stageDecay1);

    // The pitch envelope, a short attack or a small rise are not split.
    struct Case
    {
        int envelope;
        int time;
        int level1;
    };
    for (const Case c : {Case{0, 40, 127}, Case{2, 20, 127}, Case{2, 40, 48}})
    {
        SoundBytes n = blockSound();
        n.envelope(0, c.envelope, {0, c.level1, 127, 127}, {c.time, 0, 0, 0});
        OneVoice o(n);
        EXPECT_EQ(o.env(c.envelope).stage, stageAttack) << c.envelope << " " << c.time << " " << c.level1;
        EXPECT_EQ(o.updatesInStage(c.envelope), c.time + 1);
    }

    // Velocity shortens the attack: 60 - ((9 * 2 * 100) >> 7) = 46.
    SoundBytes v = blockSound();
    v.envelope(0, 2, {0, 127, 127, 127}, {60, 0, 0, 0}, 0, 0x02);
    OneVoice fast(v, 60, 100);
    EXPECT_EQ(fast.env(2).splitTime, 36);
}

TEST(Envelope, ReleaseTimeAddsTheTracksReleaseOffset)
{
    struct Case
    {
        int offset, time3, index;
    };
    const Case cases[] = {
        {0, 5, 5}, {60, 80, 99}, {-10, 5, 0}, {20, 30, 50}, {0, 0x9C, 0}, {-64, 0x9C, 99}, {0, 120, 99},
    };
    for (const auto& c : cases)
    {
        SoundBytes s = blockSound();
        s.envelope(0, 2, {127, 127, 127, 127}, {0, 0, 0, c.time3});
        OneVoice one(s);
        one.t.vm().tracks[1].releaseOffset = static_cast<std::int8_t>(c.offset);
        for (int n = 0; n < 5; ++n)
            one.update();
        ASSERT_EQ(one.env(2).stage, stageSustain);
        releaseVoice(one.t.vm(), one.v);
        EXPECT_EQ(one.updatesUntilFree(), fallingUpdates(c.index)) << c.offset << " + " << c.time3;
    }
}

TEST(Envelope, Flags)
{
    // Bit 0: the release starts as soon as level 3 is reached, key held or not.
    {
        SoundBytes s = blockSound();
        s.envelope(0, 2, {0, 127, 100, 64}, {0, 2, 2, 4}, 0x40);
        OneVoice one(s);
        EXPECT_EQ(one.updatesInStage(2), 1);
        EXPECT_EQ(one.updatesInStage(2), 3);
        EXPECT_EQ(one.updatesInStage(2), 3);
        EXPECT_EQ(one.env(2).stage, stageRelease);
        EXPECT_EQ(one.voice().state, voicePlaying);
        one.update();
        releaseVoice(one.t.vm(), one.v); // the key release leaves a self-releasing envelope alone
        EXPECT_EQ(one.updatesUntilFree(), 4);
    }
    // Bit 1: the envelope repeats from the level-3 point towards level 1.
    {
        SoundBytes s = blockSound();
        s.envelope(0, 2, {0, 40, 20, 10}, {2, 2, 4, 0}, 0x80);
        OneVoice one(s);
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            EXPECT_EQ(one.env(2).stage, stageAttack);
            EXPECT_EQ(one.updatesInStage(2), 3);
            EXPECT_EQ(one.updatesInStage(2), 3);
            EXPECT_EQ(one.updatesInStage(2), 5);
            EXPECT_EQ(one.env(2).stage, stageAttack) << "repeats";
            EXPECT_EQ(one.env(2).level(), 10 * 256);
        }
        EXPECT_EQ(one.voice().state, voicePlaying);
    }
    // An amplitude envelope that sustains at level 0 ends the voice; the pitch envelope does not.
    {
        SoundBytes s = blockSound();
        s.envelope(0, 0, {0, 127, 0, 0}, {0, 0, 0, 0});
        s.envelope(0, 2, {0, 127, 60, 0}, {0, 2, 2, 0});
        OneVoice one(s);
        EXPECT_EQ(one.updatesUntilFree(), 1 + 3 + 3);
        EXPECT_EQ(one.voice().state, voiceFree);
    }
}

TEST(Envelope, RepeatOfTheAmplitudeEnvelopeRestartsASampledWave)
{
    struct Case
    {
        int wave;
        int reverse;
        bool restarts;
        std::uint32_t position;
    };
    const Case cases[] = {
        {1, 0, true, 0x00080000}, {1, 1, true, 0x00100000}, {83, 0, true, 0x00080000},
        {84, 0, false, 0},        {120, 1, false, 0},
    };
    for (const auto& c : cases)
    {
        auto builder = test::engineTablesBuilder();
        const std::uint32_t descriptor = 0xC1C480;
        builder.putWord(descriptor, 0xDC00, "descriptor");
        builder.putLong(descriptor + 2, 0x0008007F, "descriptor");  // start, top key 0x7F
        builder.putLong(descriptor + 6, 0x00090001, "descriptor");  // loop start, flag byte 1
        builder.putLong(descriptor + 10, 0x001000AB, "descriptor"); // end
        builder.putByte(0xC0A197, 0x08, "sample flags");
        SoundBytes s = blockSound();
        s.envelope(0, 2, {0, 40, 20, 10}, {0, 0, 0, 0}, 0x80);
        s.block(0, 54) = static_cast<std::uint8_t>((c.reverse << 7) | c.wave);
        test::TestEngine t(builder.image());
        t.vm().setVoiceCount(1);
        t.install(1, 1, s);
        t.noteOn(1, 60);
        t.voice(0).descriptorAddress = descriptor;
        Oscillator& o = t.engine->oscillators[0];
        o.position = 0x12345;
        o.ended = 1;
        bool decayed = false;
        for (int n = 0; n < 20 && !(decayed && t.voice(0).env[2].stage == stageAttack); ++n)
        {
            stepVoiceEnvelopes(t.vm(), 0);
            decayed = decayed || t.voice(0).env[2].stage == stageDecay2;
        }
        ASSERT_TRUE(decayed);
        EXPECT_EQ(t.voice(0).env[2].stage, stageAttack) << c.wave;
        EXPECT_EQ(o.position, c.restarts ? c.position : 0x12345u) << c.wave << " " << c.reverse;
        EXPECT_EQ(o.ended, c.restarts ? 0 : 1) << c.wave;
        if (c.restarts)
        {
            EXPECT_EQ(o.backward, c.reverse) << c.wave;
        }
    }
}

TEST(Envelope, DampingFallsAtTheGivenIndex)
{
    SoundBytes s = blockSound();
    OneVoice one(s);
    one.update();
    damp(one.t.vm(), one.v, kFastDampIndex);
    EXPECT_EQ(one.voice().state, voiceDamped);
    EXPECT_EQ(one.env(2).stage, stageRelease);
    EXPECT_EQ(one.updatesUntilFree(), 11);
}

SoundBytes zoneSound(int hold, int release, bool noRelease = false)
{
    SoundBytes z;
    z.keyZone(0, 0, 127, 5, hold, release, noRelease);
    return z;
}

TEST(Envelope, ZoneVoiceHoldsThenFalls)
{
    for (auto [hold, release] : {std::pair{0, 0}, {5, 6}, {20, 99}, {99, 3}})
    {
        OneVoice one(zoneSound(hold, release));
        ASSERT_NE(one.voice().zone, nullptr);
        EXPECT_EQ(one.env(2).stage, stageZoneHold);
        EXPECT_EQ(one.env(2).level(), 127 * 256);
        EXPECT_EQ(one.updatesInStage(2), hold + 1) << hold;
        EXPECT_EQ(one.env(2).stage, stageRelease);
        EXPECT_EQ(one.updatesUntilFree(), fallingUpdates(release)) << release;
    }
    // Released during the hold: the fall starts at once from the held level.
    OneVoice early(zoneSound(50, 9));
    early.update();
    releaseVoice(early.t.vm(), early.v);
    EXPECT_EQ(early.voice().state, voiceReleased);
    EXPECT_EQ(early.updatesUntilFree(), 10);
    // noRelease: the key release leaves the envelope alone.
    OneVoice held(zoneSound(30, 4, true));
    held.update();
    releaseVoice(held.t.vm(), held.v);
    EXPECT_EQ(held.voice().state, voiceReleased);
    EXPECT_EQ(held.updatesInStage(2), 30);
    EXPECT_EQ(held.updatesUntilFree(), 5);
}

TEST(Envelope, AZoneAtLevelZeroEndsWhenItsHoldEnds)
{
    SoundBytes z = zoneSound(3, 50);
    z.zone(0, 8) = 0;
    OneVoice one(z);
    EXPECT_EQ(one.updatesUntilFree(), 4);
}

} // namespace
} // namespace vek
