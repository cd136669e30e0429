/*
 * Drives the voice allocator with small synthetic sounds and checks which voice each note gets,
 * which list it ends in and whether its oscillator may run. A typical test installs a sound on a
 * track, sends notes, then reads the started, active, released and free lists along with the voice
 * and oscillator state. Notes sent with startNote stay halted until finishNoteEvent closes the
 * event, while noteOn leaves its voices already active. Free voices are taken from the front of
 * the free list, highest number first after a reset, so the expected voice numbers depend on the
 * voice count and on the order of the calls. The update ring, linked backwards through
 * ringPrevious, has to remain one cycle through all these moves.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineTestSupport.h"
#include "engine/VoiceHooks.h"

namespace vek {
namespace {

using test::SoundBytes;
using test::TestEngine;

// All three blocks are filled in, even those the mask leaves disabled, so a test can enable or
// delay a block without building it. Bit n of the mask enables block n: 0b101 gives blocks 0 and
// 2.
SoundBytes polySound(int enableMask = 1, int priority = 0)
{
    SoundBytes s;
    s.enableVoices(enableMask);
    for (int b = 0; b < 3; ++b)
        s.plainBlock(b, priority);
    return s;
}

// Returns the lowest-numbered match, or -1. Released and damped voices are skipped even if they
// still sound with that key, so a result of -1 does not mean that the key is silent.
int voiceWithKey(TestEngine& t, int key)
{
    for (int v = 0; v < t.vm().voiceCount; ++v)
        if (t.voice(v).state == voicePlaying && t.voice(v).key == key)
            return v;
    return -1;
}

TEST(StartNote, OneVoicePerEnabledBlockInBlockOrder2To0)
{
    TestEngine t;
    // Blocks are walked from 2 down to 0 and voices are taken from 31 downwards, so block 2 gets
    // voice 31, block 1 is skipped without using up a voice, and block 0 gets voice 30.
    t.install(1, 1, polySound(0b101));
    t.vm().startNote(1, 1, 60, 100);
    // Before the end of the event the voices wait in the started list, halted.
    EXPECT_EQ(t.list(listStarted), (std::vector<int>{31, 30}));
    EXPECT_EQ(t.engine->oscillators[31].halted, 1);
    t.vm().finishNoteEvent();

    EXPECT_TRUE(t.list(listStarted).empty());
    EXPECT_EQ(t.list(listActive), (std::vector<int>{31, 30}));
    EXPECT_EQ(t.voice(31).block, 2);
    EXPECT_EQ(t.voice(30).block, 0);
    for (int v : {31, 30})
    {
        EXPECT_EQ(t.voice(v).state, voicePlaying);
        EXPECT_EQ(t.voice(v).key, 60);
        EXPECT_EQ(t.engine->oscillators[v].ended, 0);
        EXPECT_EQ(t.engine->oscillators[v].halted, 0);
    }
    EXPECT_EQ(t.vm().tracks[1].lastKey, 60);
    // Started voices are updated after every other voice of the cycle.
    const VoiceManager& vm = t.vm();
    // Going backwards from the ring position gives 30 and then 31, so the update order ends with
    // 31, 30. Both new voices come last, in the order in which they started.
    EXPECT_EQ(vm.ringPrevious[static_cast<std::size_t>(vm.ringPosition)], 30);
    EXPECT_EQ(vm.ringPrevious[30], 31);
    EXPECT_TRUE(test::ringIsOneCycle(vm));
}

TEST(FinishNoteEvent, AVoiceFreedDuringItsSetUpStaysSilent)
{
    TestEngine t;
    t.install(1, 1, polySound(0b011));
    t.vm().startNote(1, 1, 60, 100);
    // The free happens between the two halves of the event, so voice 31 has to leave the started
    // list. Otherwise finishNoteEvent would un-halt an oscillator whose voice is already back in
    // the free list.
    t.vm().freeVoice(31); // as when its first update ends it at once
    t.vm().finishNoteEvent();
    EXPECT_EQ(t.engine->oscillators[31].halted, 1);
    EXPECT_EQ(t.engine->oscillators[31].ended, 1);
    EXPECT_EQ(t.engine->oscillators[30].halted, 0);
    EXPECT_EQ(t.list(listActive), (std::vector<int>{30}));
    EXPECT_EQ(t.list(listFree).front(), 31);
    EXPECT_TRUE(test::ringIsOneCycle(t.vm()));
}

// Covers a track with midiStatus 2 or 3, a track without a sound, and indexes out of range on
// either side. Each has to return without taking a voice, so all 32 are still free at the end.
TEST(StartNote, TracksThatCannotPlayStartNothing)
{
    TestEngine t;
    t.install(2, 1, polySound());
    t.vm().tracks[2].midiStatus = 2;
    t.noteOn(2, 60);
    t.vm().tracks[2].midiStatus = 3;
    t.noteOn(2, 60);
    t.noteOn(5, 60); // no sound
    t.vm().startNote(40, 40, 60, 100);
    t.vm().startNote(-1, 1, 60, 100);
    t.vm().finishNoteEvent();
    EXPECT_TRUE(t.list(listActive).empty());
    EXPECT_EQ(t.list(listFree).size(), 32u);
}

// The cases fit a limit of 18 * |threshold| - 2: 16 for 1, 52 for 3 and 124 for 7. A positive
// threshold plays from the limit upwards, a negative one only below it, and 0 lets any velocity
// through. The lowest value, -8, has the same limit as -1, which is 16.
TEST(StartBlock, VelocityThreshold)
{
    struct Case
    {
        int threshold;
        int velocity;
        bool plays;
    };
    const Case cases[] = {
        {1, 15, false}, {1, 16, true},   {-1, 15, true}, {-1, 16, false}, {0, 0, true},
        {0, 127, true}, {7, 123, false}, {7, 124, true}, {-7, 123, true}, {-7, 124, false},
        {-8, 15, true}, {-8, 16, false}, {3, 51, false}, {3, 52, true},
    };
    for (const auto& c : cases)
    {
        TestEngine t;
        SoundBytes s = polySound();
        // The threshold is a signed 4-bit number in the upper half of the byte, so -1 is stored as
        // 0xF0 and -8 as 0x80.
        s.block(0, 55) = static_cast<std::uint8_t>((c.threshold & 0x0F) << 4);
        t.install(1, 1, s);
        t.vm().note.velocity = 0;
        t.vm().startNote(1, 1, 60, c.velocity);
        t.vm().finishNoteEvent();
        EXPECT_EQ(!t.list(listActive).empty(), c.plays) << c.threshold << " at velocity " << c.velocity;
        // The same table is checked against the bare function, which tells a wrong comparison
        // apart from a wrongly decoded sound byte.
        EXPECT_EQ(velocityPasses(c.threshold, c.velocity), c.plays);
    }
}

// A positive depth lowers the level towards keyLow and a negative one towards keyHigh, with a
// straight line between them. For depth 64 over 60..72, key 66 is halfway, so 127 - 64 * 6 / 12 =
// 95. Keys outside the range keep the level of the nearer end. Depth -128 is no slope but a gate:
// 127 inside the range and -1, meaning no start, outside it.
TEST(StartBlock, KeyLevelScaling)
{
    struct Case
    {
        int depth, lo, hi, key, level;
    };
    // In the rows with keyLow at or above keyHigh the slope becomes a step. A positive depth gives
    // 127 from keyHigh upwards, a negative one gives 127 up to keyLow. The gate needs the key to
    // satisfy both bounds, so an inverted range such as 72..60 rejects key 66.
    const Case cases[] = {
        {64, 60, 72, 59, 63},
        {64, 60, 72, 60, 63},
        {64, 60, 72, 66, 95},
        {64, 60, 72, 72, 127},
        {64, 60, 72, 100, 127},
        {-64, 60, 72, 60, 127},
        {-64, 60, 72, 66, 95},
        {-64, 60, 72, 72, 63},
        {-64, 60, 72, 20, 127},
        {0, 60, 72, 66, 127},
        {127, 60, 72, 0, 0},
        {-127, 60, 72, 127, 0},
        {-128, 60, 72, 59, -1},
        {-128, 60, 72, 60, 127},
        {-128, 60, 72, 72, 127},
        {-128, 60, 72, 73, -1},
        // keyLow at or above keyHigh (possible in received sounds): no division by zero.
        {64, 60, 60, 60, 127},
        {64, 60, 60, 59, 63},
        {64, 72, 60, 66, 127},
        {64, 72, 60, 50, 63},
        {-64, 60, 60, 60, 127},
        {-64, 72, 60, 66, 127},
        {-64, 72, 60, 80, 63},
        {-128, 72, 60, 66, -1},
    };
    for (const auto& c : cases)
    {
        VoiceBlock b{};
        b.keyLevelDepth = static_cast<std::int8_t>(c.depth);
        b.keyLow = static_cast<std::uint8_t>(c.lo);
        b.keyHigh = static_cast<std::uint8_t>(c.hi);
        EXPECT_EQ(blockKeyLevel(b, c.key), c.level) << c.depth << " " << c.lo << ".." << c.hi << " key " << c.key;
    }

    // Through a note: the raw key (with transpose) sets the note's key level; a hard range gates.
    TestEngine t;
    SoundBytes s = polySound();
    // Bytes 44 to 46 hold the depth and the two range keys, here the same 64, 60, 72 as in the
    // table. Key 60 plus the transpose of 6 is 66, hence the level 95.
    s.block(0, 44) = 64;
    s.block(0, 45) = 60;
    s.block(0, 46) = 72;
    t.install(1, 1, s);
    t.vm().tracks[1].transpose = 6;
    t.noteOn(1, 60);
    EXPECT_EQ(t.vm().note.keyLevel, 95);
    EXPECT_EQ(t.vm().note.rawKey, 66);

    // 0x80 is -128 as a signed byte, which turns the slope into the gate. With the transpose back
    // at 0, key 59 lies just below the range.
    s.block(0, 44) = 0x80;
    t.install(1, 1, s);
    t.vm().tracks[1].transpose = 0;
    // The count is taken after the new install, so the comparison below covers the effect of the
    // note alone.
    const std::size_t before = t.list(listActive).size();
    t.noteOn(1, 59);
    EXPECT_EQ(t.list(listActive).size(), before);
}

// 10 - 100 is -90, which wraps to 166 as a byte. The clamp then sees a high key and gives its
// upper bound 108, where clamping the signed value would have given the lower bound 21.
TEST(StartNote, RawKeyWrapsAsAByteBeforeTheClamp)
{
    TestEngine t;
    t.install(1, 1, polySound());
    t.vm().tracks[1].transpose = -100;
    t.noteOn(1, 10);
    EXPECT_EQ(t.vm().note.rawKey, 166);
    EXPECT_EQ(t.vm().note.clampedKey, 108);
    t.vm().tracks[1].transpose = 5;
    // 0x80 | 10 is 138 and is masked back to 10. With the transpose of 5 that makes 15, which is
    // raised to 21.
    t.noteOn(1, 0x80 | 10); // the received key is masked to 7 bits
    EXPECT_EQ(t.vm().note.key, 10);
    EXPECT_EQ(t.vm().note.clampedKey, 21);
}

// Stealing with two voices: the first note gets voice 1, the second voice 0.
TEST(AllocateVoice, StealsByPriority)
{
    struct Case
    {
        const char* what;
        int firstPriority, secondPriority;
        bool releaseFirst, releaseSecond;
        int newPriority;
        int victim; // 0: the first note's voice, 1: the second's, -1: nothing starts
    };
    // Victims of priority 0 are looked for first, whatever the new block's priority, and released
    // ones go before active ones. A new priority 0 stops there, and priority 1 may also take
    // priority 1. The last rows show that higher priorities simply take the head of a list, even
    // when the voice there has a higher priority than the new block.
    const Case cases[] = {
        {"released priority 0 before active", 0, 0, false, true, 0, 1},
        {"oldest active priority 0", 0, 0, false, false, 0, 0},
        {"oldest released priority 0", 0, 0, true, true, 0, 0},
        {"priority 0 only takes priority 0", 1, 1, false, false, 0, -1},
        {"priority 1 cannot take 2 or 3", 2, 3, true, false, 1, -1},
        {"priority 1 takes active priority 1 before released 2", 1, 2, false, true, 1, 0},
        {"priority 0 victims first for any block", 2, 0, false, false, 3, 1},
        {"priority 2 takes the released head whatever its priority", 3, 2, true, false, 2, 0},
        {"priority 3 takes the active head when nothing is released", 3, 3, false, false, 3, 0},
    };
    for (const auto& c : cases)
    {
        TestEngine t;
        // This has to come before the notes, because changing the count stops all voices. It
        // leaves voice 1 at the front of the free list and voice 0 behind it.
        t.vm().setVoiceCount(2);
        t.install(1, 1, polySound(1, c.firstPriority));
        t.noteOn(1, 50);
        t.install(1, 2, polySound(1, c.secondPriority));
        t.noteOn(1, 51);
        // The table names victims by note, not by voice, so its expectations only hold if the two
        // notes landed on these voices.
        ASSERT_EQ(voiceWithKey(t, 50), 1);
        ASSERT_EQ(voiceWithKey(t, 51), 0);
        if (c.releaseFirst)
            releaseVoice(t.vm(), 1);
        if (c.releaseSecond)
            releaseVoice(t.vm(), 0);
        t.install(1, 3, polySound(1, c.newPriority));
        t.noteOn(1, 70);
        // The mapping is reversed because the first note sits on voice 1: victim 0 means voice 1,
        // and victim 1 means voice 0.
        const int expected = c.victim < 0 ? -1 : (c.victim == 0 ? 1 : 0);
        EXPECT_EQ(voiceWithKey(t, 70), expected) << c.what;
    }
}

TEST(AllocateVoice, ARestartPendingVictimOfTheSamePriorityIsNotTaken)
{
    for (int newPriority : {0, 1})
    {
        TestEngine t;
        t.vm().setVoiceCount(1);
        t.install(1, 1, polySound(1, 0));
        t.noteOn(1, 50);
        // Set by hand to imitate a voice that has been taken once and still waits for its restart.
        // With a single voice there is no other victim, so a new priority 0 gets nothing while
        // priority 1 takes the voice anyway.
        t.voice(0).restartPending = 1;
        t.install(1, 2, polySound(1, newPriority));
        t.noteOn(1, 70);
        EXPECT_EQ(voiceWithKey(t, 70), newPriority == 0 ? -1 : 0) << newPriority;
    }
}

TEST(AllocateVoice, AnAudibleVoiceRestartsAfterFourUpdates)
{
    TestEngine t;
    t.vm().setVoiceCount(8);
    t.install(1, 1, polySound());
    Voice& v = t.voice(7); // head of the free list, still sounding from before
    // 0x9601 is one above the highest gain that still counts as quiet, so this voice cannot start
    // at once. The gain step is nonzero so that the test can see it being cleared.
    v.gainLeftAcc = 0x9601;
    v.gainLeftStep = 0x100;
    v.filterAAcc = 0x6000;
    v.filterBAcc = 0xE001;
    t.engine->oscillators[7].cutoffA = 0x600;
    t.noteOn(1, 60);
    EXPECT_EQ(v.restartPending, 1);
    EXPECT_EQ(v.gainLeftStep, 0);
    EXPECT_EQ(v.filterAStep, 0);
    // As a signed 16-bit value 0xF800 is -0x800, so this filter goes on falling during the wait.
    // The other filter had its whole drop of 4 * 0x1000 applied at once, from 0x6000 to 0x2000,
    // and therefore has step 0.
    EXPECT_EQ(v.filterBStep, 0xF800);
    EXPECT_EQ(v.filterAAcc, 0x2000);
    // Each step of 0x1000 is worth 0x100 in the oscillator's cutoff, so four of them take 0x600
    // down to 0x200.
    EXPECT_EQ(t.engine->oscillators[7].cutoffA, 0x600 - 4 * (0x1000 >> 4));
    EXPECT_EQ(t.engine->oscillators[7].halted, 1) << "the end of the event leaves it halted";
    // Linked just before the voice four ring steps after the ring position (0 -> 4).
    EXPECT_EQ(t.vm().ringPrevious[4], 7);
    EXPECT_TRUE(test::ringIsOneCycle(t.vm()));

    // A quiet voice starts at once.
    t.voice(6).gainRightAcc = 0x9600;
    // 0x9600 is still quiet, one below the value used for voice 7. Voice 6 is now the head of the
    // free list because voice 7 is in use.
    t.noteOn(1, 62);
    EXPECT_EQ(t.voice(6).restartPending, 0);
    EXPECT_EQ(t.engine->oscillators[6].halted, 0);
}

// Linking a voice next to the ring position is delicate when that voice is itself the position, or
// when the ring is shorter than the four steps a restart counts. Small counts combined with all
// positions reach both situations.
TEST(FinishNoteEvent, TheRingStaysOneCycleWhateverTheRingPosition)
{
    for (int count : {1, 2, 3, 5, 8})
    {
        for (int position = 0; position < count; ++position)
        {
            for (int restart : {0, 1})
            {
                TestEngine t;
                t.vm().setVoiceCount(count);
                t.install(1, 1, polySound(0b111));
                t.vm().ringPosition = position; // possibly the voice about to start
                // Voice count - 1 is the head of the free list. A gain above 0x9600 sends it
                // through the delayed restart instead of the immediate start.
                if (restart)
                    t.voice(count - 1).gainLeftAcc = 0xA000;
                t.noteOn(1, 60);
                EXPECT_TRUE(test::ringIsOneCycle(t.vm())) << count << " " << position << " " << restart;
                // Each note asks for three voices, so with counts up to 5 the second note finds
                // too few free ones and relinking also happens under stealing. With 8 it still
                // fits.
                t.noteOn(1, 61);
                EXPECT_TRUE(test::ringIsOneCycle(t.vm())) << count << " " << position << " " << restart;
            }
        }
    }
}

TEST(AllocateVoice, ReStruckKeyDampsItsReleasedVoices)
{
    TestEngine t;
    t.vm().setVoiceCount(2);
    SoundBytes s = polySound();
    s.b[192] = 30; // damping rate of re-struck keys
    t.install(1, 1, s);
    t.noteOn(1, 60);
    // The released voice is not free yet, so the next strike of key 60 takes free voice 0 and has
    // to find this one by its key to damp it.
    releaseVoice(t.vm(), 1);
    t.noteOn(1, 60);
    EXPECT_EQ(t.voice(1).state, voiceDamped);
    EXPECT_EQ(t.voice(1).env[2].stage, stageRelease);
    // The rate is negative because the envelope falls, and it is twice the table rate for the
    // damping value 30.
    EXPECT_EQ(t.voice(1).env[2].rate, -2 * test::testRate(30) * 0x7F00);
    EXPECT_EQ(voiceWithKey(t, 60), 0);

    // No free voice: both released voices of the key match and are damped, the first again at
    // the fast rate; the next-to-last match is reused.
    releaseVoice(t.vm(), 0);
    // The reuse below depends on this order. Of the two matches 1, 0 the next-to-last is voice 1,
    // which leaves voice 0 damped in the released list.
    ASSERT_EQ(t.list(listReleased), (std::vector<int>{1, 0}));
    t.noteOn(1, 60);
    EXPECT_EQ(voiceWithKey(t, 60), 1);
    EXPECT_EQ(t.voice(0).state, voiceDamped);
    EXPECT_EQ(t.voice(0).env[2].rate, -2 * test::testRate(30) * 0x7F00);
    EXPECT_EQ(t.vm().listOf(0), listReleased);
}

TEST(SingleMode, Mode1RetriggersOnAFreeVoiceAndDampsTheOldOne)
{
    TestEngine t;
    t.vm().setVoiceCount(4);
    SoundBytes s = polySound();
    s.playMode(0, 1);
    s.b[192] = 20;
    t.install(1, 1, s);
    t.noteOn(1, 60);
    ASSERT_EQ(voiceWithKey(t, 60), 3);
    t.noteOn(1, 62);
    EXPECT_EQ(voiceWithKey(t, 62), 2);
    // Damped voices stay in the released list, so state and list have to be checked separately.
    EXPECT_EQ(t.voice(3).state, voiceDamped);
    EXPECT_EQ(t.vm().listOf(3), listReleased);
    EXPECT_EQ(t.voice(2).playMode, 1);
}

TEST(SingleMode, LegatoKeepsOneVoiceAndGlides)
{
    TestEngine t;
    SoundBytes s = polySound();
    s.playMode(0, 2);
    s.block(0, 36) = 0x80; // keyTrack
    s.b[191] = 10;         // glide time
    t.install(1, 1, s);
    t.noteOn(1, 60);
    const int v = voiceWithKey(t, 60);
    ASSERT_GE(v, 0);
    // Pitches count 256 units to the semitone. Setting the current pitch exactly on key 60 makes
    // the distance to key 64 exactly 4 * 256, which the expected glide step relies on.
    t.voice(v).currentPitch = 60 * 256;
    const std::int32_t serial = t.noteOn(1, 64);
    EXPECT_EQ(voiceWithKey(t, 64), v);
    EXPECT_EQ(t.list(listActive).size(), 1u);
    // The voice takes over the new note's serial, so from here on it belongs to key 64 and no
    // longer to key 60.
    EXPECT_EQ(t.voice(v).noteSerial, serial);
    EXPECT_EQ(t.voice(v).targetPitch, 64 * 256);
    EXPECT_EQ(t.voice(v).glideStep, (test::testRate(10) * 4 * 256) >> 15);

    // Without a glide time the legato jumps.
    s.b[191] = 0;
    // The changed bytes only reach the engine through another install. The sounding voice survives
    // it and is still found for the next legato note.
    t.install(1, 1, s);
    t.noteOn(1, 67);
    EXPECT_EQ(voiceWithKey(t, 67), v);
    EXPECT_EQ(t.voice(v).currentPitch, 67 * 256);
    EXPECT_EQ(t.voice(v).glideStep, 0);
}

// The origin is computed in all three modes, but only mode 2 also sets a glide time on a fresh
// voice, so modes 1 and 3 start without a glide.
TEST(SingleMode, AFreshMode2VoiceGlidesFromTheTracksLastKey)
{
    for (int mode : {1, 2, 3})
    {
        TestEngine t;
        SoundBytes s = polySound();
        s.playMode(0, mode);
        s.block(0, 30) = 0xFE; // coarse pitch -2
        s.b[191] = 25;
        t.install(1, 1, s);
        t.vm().tracks[1].lastKey = 50;
        // The odd low byte 0x34 is there to be recognised later: the origin's upper byte becomes
        // 48, or 0x30, and the low byte has to survive, giving 0x3034.
        t.vm().note.glideOrigin = 0x1234;
        t.noteOn(1, 70);
        EXPECT_EQ(t.vm().note.glideOrigin, 0x3034) << "semitone byte 50 - 2, fraction kept";
        EXPECT_EQ(t.vm().note.glideTime, mode == 2 ? 25 : 0) << mode;
        EXPECT_EQ(t.vm().tracks[1].lastKey, 70);
    }
}

TEST(SingleMode, ALegatoVoiceStartedInTheSameEventIsStillUnhalted)
{
    TestEngine t;
    SoundBytes s = polySound();
    s.playMode(0, 3);
    t.install(1, 1, s);
    t.vm().takeNoteSerial();
    t.vm().startNote(1, 1, 60, 100);
    // The second note finds the first one's voice still in the started list and changes its key
    // there. It must not move the voice to the active list itself, or finishNoteEvent would miss
    // it and leave it halted.
    t.vm().startNote(1, 1, 64, 100); // the same event: two layers of one track, say
    ASSERT_EQ(t.list(listStarted).size(), 1u);
    const int v = t.list(listStarted).front();
    EXPECT_EQ(t.voice(v).key, 64);
    t.vm().finishNoteEvent();
    EXPECT_EQ(t.list(listActive), (std::vector<int>{v}));
    EXPECT_EQ(t.engine->oscillators[v].halted, 0);
    EXPECT_TRUE(test::ringIsOneCycle(t.vm()));
}

// The sound itself is polyphonic. Mode 0 is the control case with two voices; in modes 3 and 4 the
// second note takes over the first one's voice.
TEST(SingleMode, MidiModes3And4MakePolyBlocksLegato)
{
    for (int mode : {0, 3, 4})
    {
        TestEngine t;
        t.vm().midiMode = static_cast<std::uint8_t>(mode);
        t.install(1, 1, polySound());
        t.noteOn(1, 60);
        t.noteOn(1, 64);
        EXPECT_EQ(t.list(listActive).size(), mode == 0 ? 2u : 1u) << mode;
    }
}

// A voice points either to a zone or to a block, and the other pointer is null. The legato search
// for a voice on the same track has to skip zone voices, since there is no block in them to
// continue.
TEST(SingleMode, AZoneVoiceIsNeverTakenForABlock)
{
    TestEngine t;
    SoundBytes zones;
    zones.keyZone(0, 0, 127, 5);
    t.install(1, 1, zones);
    t.noteOn(1, 60);
    const int zoneVoice = t.list(listActive).front();
    ASSERT_NE(t.voice(zoneVoice).zone, nullptr);
    // The track now plays a legato block sound while the zone voice still rings.
    SoundBytes s = polySound();
    s.playMode(0, 2);
    t.install(1, 2, s);
    t.noteOn(1, 62);
    EXPECT_NE(t.voice(zoneVoice).zone, nullptr);
    EXPECT_EQ(t.voice(zoneVoice).voiceBlock, nullptr);
    EXPECT_EQ(t.voice(zoneVoice).key, 60);
    const int blockVoice = voiceWithKey(t, 62);
    ASSERT_GE(blockVoice, 0);
    EXPECT_NE(blockVoice, zoneVoice);
}

TEST(SingleMode, ReleasingReturnsToTheNewestHeldKey)
{
    TestEngine t;
    SoundBytes s = polySound();
    s.playMode(0, 2);
    t.install(1, 1, s);
    const std::int32_t first = t.noteOn(1, 60);
    t.noteOn(1, 64);
    const int v = voiceWithKey(t, 64);
    ASSERT_GE(v, 0);
    // Key 64 goes up (the note-off removes it from the held keys first).
    TrackState& tr = t.vm().tracks[1];
    // Held notes are stored newest first, so key 64 is at index 0 and key 60 at index 1. Moving
    // entry 1 down removes key 64.
    tr.heldNotes[0] = tr.heldNotes[1];
    tr.heldCount = 1;
    releaseSingleModeVoice(t.vm(), v);
    t.vm().finishNoteEvent();
    EXPECT_EQ(t.voice(v).key, 60);
    // The serial goes back to that of the first note together with the key, so the voice belongs
    // to key 60's note again.
    EXPECT_EQ(t.voice(v).noteSerial, first);
    EXPECT_EQ(t.voice(v).state, voicePlaying);
    // Key 60 goes up: no key held, the voice is released and the track keeps its key.
    tr.heldCount = 0;
    releaseSingleModeVoice(t.vm(), v);
    EXPECT_EQ(t.voice(v).state, voiceReleased);
    EXPECT_EQ(t.vm().listOf(v), listReleased);
    EXPECT_EQ(tr.lastKey, 60);
}

// Unlike legato, mode 1 does not carry on with the same voice: key 60 sounds again on another one.
// The voice of key 64 ends up released, not damped as it is when a new note replaces it.
TEST(SingleMode, Mode1ReleaseStartsTheHeldKeyOnAFreeVoice)
{
    TestEngine t;
    SoundBytes s = polySound();
    s.playMode(0, 1);
    t.install(1, 1, s);
    t.noteOn(1, 60);
    t.noteOn(1, 64);
    const int v = voiceWithKey(t, 64);
    TrackState& tr = t.vm().tracks[1];
    tr.heldNotes[0] = tr.heldNotes[1];
    tr.heldCount = 1;
    releaseSingleModeVoice(t.vm(), v);
    t.vm().finishNoteEvent();
    const int back = voiceWithKey(t, 60);
    ASSERT_GE(back, 0);
    EXPECT_NE(back, v);
    EXPECT_EQ(t.voice(v).state, voiceReleased);
}

TEST(DelayedStart, ABlockStartsAfterItsDelay)
{
    TestEngine t;
    t.install(1, 1, polySound(1));
    SoundBytes s = polySound(1);
    s.block(0, 58) = 5;
    t.install(1, 1, s);
    const std::int32_t serial = t.noteOn(1, 60);
    ASSERT_EQ(t.vm().delayedCount, 1);
    EXPECT_EQ(t.vm().delayedStarts[0].due, 5);
    EXPECT_EQ(t.vm().delayedStarts[0].velocity, 100);
    // The start is due at 5, so the first four ticks must leave the active list empty and the
    // fifth must start the voice, complete with its un-halt.
    for (int ms = 1; ms < 5; ++ms)
    {
        t.tickClock();
        EXPECT_TRUE(t.list(listActive).empty()) << ms;
    }
    t.tickClock();
    ASSERT_EQ(t.list(listActive).size(), 1u);
    const int v = t.list(listActive).front();
    EXPECT_EQ(t.voice(v).noteSerial, serial);
    EXPECT_EQ(t.engine->oscillators[v].halted, 0);
    EXPECT_EQ(t.vm().delayedCount, 0);
}

TEST(DelayedStart, Delay251StartsOnTheKeyReleaseAlreadyReleased)
{
    TestEngine t;
    SoundBytes s = polySound(1);
    s.block(0, 58) = 251;
    s.envelope(0, 1, {127, 127, 127, 127}, {0, 0, 0, 0}, 0x40); // envelope 1 releases by itself
    t.install(1, 1, s);
    const std::int32_t serial = t.noteOn(1, 60);
    ASSERT_EQ(t.vm().delayedCount, 1);
    EXPECT_EQ(t.vm().delayedStarts[0].due, -1);
    EXPECT_EQ(t.vm().delayedStarts[0].onRelease, 1);
    // Ticking well past 251 shows that this value is a marker and not a time: due stays at -1 and
    // the clock alone does not start the block.
    for (int ms = 0; ms < 300; ++ms)
        t.tickClock();
    EXPECT_TRUE(t.list(listActive).empty());

    // This turns the queued entry into a started voice, but the event is still open. Without
    // finishNoteEvent the oscillator would stay halted.
    t.vm().releaseDelayedStarts(serial);
    t.vm().finishNoteEvent();
    ASSERT_EQ(t.list(listReleased).size(), 1u);
    const int v = t.list(listReleased).front();
    EXPECT_EQ(t.voice(v).state, voiceReleased);
    EXPECT_EQ(t.voice(v).env[0].stage, stageRelease);
    // The voice's first update (in its oscillator start) already moved it past its attack.
    EXPECT_NE(t.voice(v).env[1].stage, stageRelease) << "a self-releasing envelope runs on";
    EXPECT_EQ(t.voice(v).env[2].stage, stageRelease);
    EXPECT_EQ(t.engine->oscillators[v].halted, 0) << "un-halted at the end of the event";
    EXPECT_EQ(t.vm().delayedCount, 0);
}

TEST(DelayedStart, KeyReleaseDropsOrKeepsQueuedStarts)
{
    TestEngine t;
    SoundBytes s = polySound(0b011);
    s.block(0, 58) = 10; // dropped at the release
    s.block(1, 58) = 10;
    s.envelope(1, 2, {127, 127, 127, 127}, {0, 0, 0, 0}, 0x40); // self-releasing: kept
    t.install(1, 1, s);
    const std::int32_t serial = t.noteOn(1, 60);
    ASSERT_EQ(t.vm().delayedCount, 2);
    // The reference stays on slot 0 of the queue. Block 1 is there because blocks are visited from
    // 2 down to 0, and it remains after block 0's entry behind it is dropped.
    const DelayedStart& kept = t.vm().delayedStarts[0]; // block 1 was queued first
    EXPECT_EQ(kept.block, 1);
    EXPECT_EQ(kept.noReleaseFlag, 1);
    EXPECT_EQ(kept.velocity, 101) << "bit 0 of the velocity carries the flag";
    t.vm().releaseDelayedStarts(serial);
    ASSERT_EQ(t.vm().delayedCount, 1);
    EXPECT_EQ(t.vm().delayedStarts[0].active, 0);

    // Taking another serial makes the original note's serial differ from the newest, so the check
    // below can tell which of them the late start uses.
    const std::int32_t newest = t.vm().takeNoteSerial();
    for (int ms = 0; ms < 10; ++ms)
        t.tickClock();
    ASSERT_EQ(t.list(listActive).size(), 1u);
    const Voice& v = t.voice(t.list(listActive).front());
    EXPECT_EQ(v.block, 1);
    EXPECT_EQ(v.noteSerial, newest) << "an inactive start takes the newest note's serial";
    EXPECT_EQ(v.pressureMode, pressureNone);
    EXPECT_EQ(v.velocity, 101);
}

TEST(DelayedStart, TheQueueHoldsAtMost64)
{
    TestEngine t;
    SoundBytes s = polySound(0b111);
    for (int b = 0; b < 3; ++b)
        s.block(b, 58) = 50;
    s.b[203] = 0x20; // only block 0 enabled: disabled blocks with a delay are queued all the same
    t.install(1, 1, s);
    // 21 notes with three blocks each give 63 entries, one short of the limit. The next note gets
    // only its block 2 into the last slot and loses blocks 1 and 0; the one after that adds
    // nothing.
    for (int n = 0; n < 21; ++n)
        t.noteOn(1, 40 + n);
    EXPECT_EQ(t.vm().delayedCount, 63);
    t.noteOn(1, 70);
    EXPECT_EQ(t.vm().delayedCount, 64);
    EXPECT_EQ(t.vm().delayedStarts[63].block, 2);
    t.noteOn(1, 71);
    EXPECT_EQ(t.vm().delayedCount, 64);
    for (int ms = 0; ms < 50; ++ms)
        t.tickClock();
    EXPECT_EQ(t.vm().delayedCount, 0);
    // The enable mask is applied when a start comes due, not when it is queued. Only the 21 full
    // notes queued their block 0, so the disabled entries run out without taking a voice.
    EXPECT_EQ(t.list(listActive).size(), 21u) << "one voice per queued enabled block";
}

TEST(ZoneStart, TheFirstMatchingZonePlays)
{
    TestEngine t;
    SoundBytes z;
    z.keyZone(0, 0, 47, 5, 3);
    z.keyZone(1, 40, 59, 6);
    z.keyZone(2, 60, 127, kSilentZoneSample);
    t.install(1, 1, z);
    // If the transpose counted, key 45 would become 65 and fall into the silent zone.
    // Untransposed, it matches both zone 0 and zone 1, and the lower index wins.
    t.vm().tracks[1].transpose = 20; // zones match the received key
    t.noteOn(1, 45);
    ASSERT_EQ(t.list(listActive).size(), 1u);
    const Voice& v = t.voice(t.list(listActive).front());
    EXPECT_EQ(v.zone, &t.engine->soundPool[0].sound.zone[0]);
    EXPECT_EQ(v.voiceBlock, nullptr);
    EXPECT_EQ(v.block, -1);
    EXPECT_EQ(v.env[2].stage, stageZoneHold);
    t.noteOn(1, 50);
    EXPECT_EQ(t.voice(t.list(listActive).back()).zone, &t.engine->soundPool[0].sound.zone[1]);
    t.noteOn(1, 80);
    EXPECT_EQ(t.list(listActive).size(), 2u) << "a silent zone starts nothing";
    // The silent zone still counts as a match, so the track remembers the key although no voice
    // was taken.
    EXPECT_EQ(t.vm().tracks[1].lastKey, 80);
}

TEST(ZoneStart, StealsOnlyPriority0And1)
{
    struct Case
    {
        int priority;
        bool released;
        bool steals;
    };
    // A released voice of priority 2 is left alone too, so for zones the priority counts even when
    // the voice is already on its way out.
    const Case cases[] = {{0, false, true}, {0, true, true}, {1, false, true}, {2, true, false}, {3, false, false}};
    for (const auto& c : cases)
    {
        TestEngine t;
        t.vm().setVoiceCount(1);
        t.install(1, 1, polySound(1, c.priority));
        t.noteOn(1, 50);
        if (c.released)
            releaseVoice(t.vm(), 0);
        SoundBytes z;
        z.keyZone(0, 0, 127, 5);
        t.install(1, 2, z);
        t.noteOn(1, 60);
        EXPECT_EQ(t.voice(0).zone != nullptr, c.steals) << c.priority;
    }
}

TEST(VoiceCount, SetVoiceCountLimitsAndStopsEverything)
{
    struct Case
    {
        int asked, got;
    };
    // None of these counts is 32, the count a new engine starts with, so each goes through the
    // full reset. Requests are limited to 1..128.
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{64, 64}, Case{128, 128}, Case{200, 128}})
    {
        TestEngine t;
        t.install(1, 1, polySound());
        t.noteOn(1, 60);
        t.vm().setVoiceCount(c.asked);
        EXPECT_EQ(t.vm().voiceCount, c.got) << c.asked;
        EXPECT_EQ(t.engine->activeOscillatorCount, c.got);
        EXPECT_TRUE(t.list(listActive).empty());
        EXPECT_EQ(t.list(listFree).size(), static_cast<std::size_t>(c.got));
        EXPECT_EQ(t.list(listFree).front(), c.got - 1);
        EXPECT_EQ(t.vm().tracks[1].heldCount, 0);
        EXPECT_TRUE(test::ringIsOneCycle(t.vm()));
        // The loop runs over all oscillators, not just the new count, so those above a reduced
        // count have to be halted as well.
        for (int v = 0; v < kVoiceCount; ++v)
            EXPECT_EQ(t.engine->oscillators[v].halted, 1);
    }

    // The same count changes nothing.
    TestEngine t;
    t.install(1, 1, polySound());
    t.noteOn(1, 60);
    t.vm().setVoiceCount(32);
    EXPECT_EQ(t.list(listActive).size(), 1u);
    EXPECT_EQ(t.vm().tracks[1].heldCount, 1);
}

TEST(Panic, ReleaseAllVoicesDampsEverySoundingVoice)
{
    TestEngine t;
    SoundBytes s = polySound(0b011);
    // Only block 1 is delayed, so each note gives one sounding voice and one queued start. That
    // makes two of each before the panic.
    s.block(1, 58) = 40;
    t.install(1, 1, s);
    t.noteOn(1, 60);
    t.noteOn(1, 62);
    releaseVoice(t.vm(), voiceWithKey(t, 60));
    ASSERT_EQ(t.vm().delayedCount, 2);
    t.voice(voiceWithKey(t, 62)).pressure = 90;
    // The index is kept because voiceWithKey only finds playing voices and would return -1 after
    // the panic.
    const int pressed = voiceWithKey(t, 62);
    t.vm().releaseAllVoices();
    EXPECT_EQ(t.voice(pressed).heldPressure, 90) << "the pressure freezes at its value";
    EXPECT_EQ(t.vm().delayedCount, 0);
    EXPECT_EQ(t.vm().tracks[1].heldCount, 0);
    EXPECT_TRUE(t.list(listActive).empty());
    ASSERT_EQ(t.list(listReleased).size(), 2u);
    for (int v : t.list(listReleased))
    {
        EXPECT_EQ(t.voice(v).state, voiceDamped);
        EXPECT_EQ(t.voice(v).pressureMode, pressureFrozen);
        EXPECT_EQ(t.voice(v).env[2].stage, stageRelease);
    }
    // 100 ticks go well past the delay of 40, so any start left in the queue would have shown up
    // by now.
    for (int ms = 0; ms < 100; ++ms)
        t.tickClock();
    EXPECT_TRUE(t.list(listActive).empty()) << "the queued starts are gone";
}

TEST(FreeVoice, GoesToTheFrontOfTheFreeList)
{
    TestEngine t;
    t.install(1, 1, polySound(0b111));
    t.noteOn(1, 60);
    // Blocks 2, 1 and 0 hold voices 31, 30 and 29. Freeing the middle one checks that the active
    // list closes up around it without changing the order of the others.
    Voice& v = t.voice(30);
    v.gainLeftAcc = 0x8000;
    v.filterBStep = 3;
    t.vm().freeVoice(30);
    EXPECT_EQ(t.list(listFree).front(), 30);
    EXPECT_EQ(v.state, voiceFree);
    EXPECT_EQ(v.gainLeftAcc, 0);
    EXPECT_EQ(v.filterBStep, 0);
    EXPECT_EQ(t.engine->oscillators[30].ended, 1);
    EXPECT_EQ(t.engine->oscillators[30].halted, 1);
    EXPECT_EQ(t.list(listActive), (std::vector<int>{31, 29}));
    t.noteOn(1, 62);
    EXPECT_EQ(t.voice(30).key, 62) << "the most recently freed voice is taken next";
}

} // namespace
} // namespace vek
