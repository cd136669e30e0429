/*
 * Builds a whole engine from a generated ROM set and checks that what it decoded agrees with the
 * descriptions the set was encoded from. Each test makes its own SyntheticEngine, so no state
 * passes between them. The decoding test walks the ROM sounds and hands each block or zone to a
 * field-by-field comparison whose label names the place that differs. The other tests look at the
 * state right after construction and drive the voice manager directly; with no control tick
 * running, the latter must advance the clock and finish its note events itself.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "testrom/EngineTables.h"
#include "testrom/RomSounds.h"
#include "testrom/SyntheticRomSet.h"

namespace vek {
namespace {

namespace tr = vek::testrom;

// The member order matters: image is built from roms, and engine is given the address of image.
// Members are destroyed in reverse, so the engine goes before the image it points to. Moving an
// instance would leave the engine pointing at the old object's image.
struct SyntheticEngine
{
    tr::SyntheticRomSet roms = tr::makeSyntheticRomSet();
    // One length is passed for both halves, so lower must hold at least as many bytes as upper.
    FirmwareImage image = interleaveFirmware(roms.upper.data(), roms.lower.data(), roms.upper.size());
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>(&image, roms.u25, roms.u26);
};

// The casts to int let fields of different integer types be compared, and make byte-sized fields
// print as numbers rather than characters. The stringized field name completes the failure
// message.
#define EXPECT_FIELD(a, b, f, what) EXPECT_EQ(static_cast<int>((a).f), static_cast<int>((b).f)) << (what) << " " #f

void expectBlock(const VoiceBlock& d, const tr::VoiceBlockFields& f, const std::string& what)
{
    for (int g = 0; g < 3; ++g)
    {
        const EnvelopeParams& e = d.env[g];
        const tr::EnvelopeFields& ef = f.envelope[static_cast<std::size_t>(g)];
        for (int i = 0; i < 4; ++i)
        {
            // The two digits at the end of the label are envelope and point: "level 21" is point 1
            // of envelope 2.
            EXPECT_EQ(e.level[i], ef.level[static_cast<std::size_t>(i)]) << what << " level " << g << i;
            EXPECT_EQ(e.time[i], ef.time[static_cast<std::size_t>(i)]) << what << " time " << g << i;
        }
        EXPECT_FIELD(e, ef, envFlags, what);
        EXPECT_FIELD(e, ef, velocityCurve, what);
        EXPECT_FIELD(e, ef, keyRateScale, what);
        EXPECT_FIELD(e, ef, velocityLevelSense, what);
        EXPECT_FIELD(e, ef, velocityTimeSense, what);
    }
    EXPECT_FIELD(d, f, coarsePitch, what);
    EXPECT_FIELD(d, f, finePitch, what);
    EXPECT_FIELD(d, f, pitchEnvDepth, what);
    EXPECT_FIELD(d, f, lfoPitchDepth, what);
    EXPECT_FIELD(d, f, pitchModSource, what);
    EXPECT_FIELD(d, f, pitchModDepth, what);
    EXPECT_FIELD(d, f, keyTrack, what);
    EXPECT_FIELD(d, f, filterMode, what);
    EXPECT_FIELD(d, f, filterACutoff, what);
    EXPECT_FIELD(d, f, filterAKeyFollow, what);
    EXPECT_FIELD(d, f, filterAEnvDepth, what);
    EXPECT_FIELD(d, f, filterModSource, what);
    EXPECT_FIELD(d, f, filterModDepth, what);
    EXPECT_FIELD(d, f, filterBUsesSource, what);
    EXPECT_FIELD(d, f, filterBCutoff, what);
    EXPECT_FIELD(d, f, filterBKeyFollow, what);
    EXPECT_FIELD(d, f, filterBEnvDepth, what);
    EXPECT_FIELD(d, f, pan, what);
    EXPECT_FIELD(d, f, keyLevelDepth, what);
    EXPECT_FIELD(d, f, keyLow, what);
    EXPECT_FIELD(d, f, keyHigh, what);
    EXPECT_FIELD(d, f, levelBoost, what);
    EXPECT_FIELD(d, f, level, what);
    EXPECT_FIELD(d, f, levelModSource, what);
    EXPECT_FIELD(d, f, levelModDepth, what);
    EXPECT_FIELD(d, f, stealPriority, what);
    EXPECT_FIELD(d, f, outputBus, what);
    EXPECT_FIELD(d, f, randomPeriod, what);
    EXPECT_FIELD(d, f, lfoDepthSource, what);
    EXPECT_FIELD(d, f, lfoKeySync, what);
    EXPECT_FIELD(d, f, lfoDepth, what);
    EXPECT_FIELD(d, f, lfoRate, what);
    EXPECT_FIELD(d, f, lfoDelay, what);
    EXPECT_FIELD(d, f, lfoWave, what);
    EXPECT_FIELD(d, f, reverseStart, what);
    EXPECT_FIELD(d, f, wave, what);
    EXPECT_FIELD(d, f, velocityThreshold, what);
    EXPECT_FIELD(d, f, startModSource, what);
    EXPECT_FIELD(d, f, startModDepth, what);
    EXPECT_FIELD(d, f, startOffset, what);
    EXPECT_FIELD(d, f, delay, what);
    EXPECT_FIELD(d, f, playMode, what);
}

// Takes the decoded zone first and the expected fields second, like expectBlock. A zone has no
// envelope array to loop over; its hold and release times are plain fields.
void expectZone(const KeyZone& d, const tr::KeyZoneFields& f, const std::string& what)
{
    EXPECT_FIELD(d, f, noRelease, what);
    EXPECT_FIELD(d, f, holdTime, what);
    EXPECT_FIELD(d, f, releaseTime, what);
    EXPECT_FIELD(d, f, keyTrack, what);
    EXPECT_FIELD(d, f, reverse, what);
    EXPECT_FIELD(d, f, sample, what);
    EXPECT_FIELD(d, f, coarsePitch, what);
    EXPECT_FIELD(d, f, velocityLevelSense, what);
    EXPECT_FIELD(d, f, finePitch, what);
    EXPECT_FIELD(d, f, lowKey, what);
    EXPECT_FIELD(d, f, highKey, what);
    EXPECT_FIELD(d, f, cutoff, what);
    EXPECT_FIELD(d, f, cutoffVelocity, what);
    EXPECT_FIELD(d, f, levelBoost, what);
    EXPECT_FIELD(d, f, level, what);
    EXPECT_FIELD(d, f, velocityCurve, what);
    EXPECT_FIELD(d, f, outputBus, what);
    EXPECT_FIELD(d, f, pan, what);
}

// The ROM set's encoder is written from the record format independently of the decoder: every
// ROM sound of the synthetic firmware decodes back to its description.
TEST(SyntheticRomEngine, EveryRomSoundDecodesToItsDescription)
{
    SyntheticEngine s;
    for (int m = 0; m < kRomSoundCount; ++m)
    {
        const tr::SoundDescription want = tr::canonicalRomSound(m);
        const DecodedSound& got = s.engine->romSounds[static_cast<std::size_t>(m)];
        const std::string what = "sound " + std::to_string(m);
        std::string name = want.name;
        // The decoded name has a fixed width of 16 characters, so the expected one is padded with
        // blanks to match: a name of 5 characters gains 11.
        name.resize(16, ' ');
        EXPECT_EQ(got.name.view(), name) << what;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got.voiceEnabled[i], want.voiceEnabled[static_cast<std::size_t>(i)]) << what;
        EXPECT_EQ(got.effectType, want.effectType) << what;
        EXPECT_EQ(got.glideTime(), want.glideTime) << what;
        EXPECT_EQ(got.dampingRate(), want.dampingRate) << what;
        // The effect parameters start at index 2 of extra, so parameter 0 is compared with
        // extra[2] and parameter 9 with extra[11].
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(got.extra[2 + i], want.effectParams[static_cast<std::size_t>(i)]) << what;
        // A sound uses either three voice blocks or a set of key zones, so only the half that its
        // layout selects is compared.
        if (want.voiceLayout())
        {
            for (int b = 0; b < 3; ++b)
                expectBlock(got.voice[b], want.voice[static_cast<std::size_t>(b)],
                            what + " block " + std::to_string(b));
        }
        else
        {
            for (int z = 0; z < kZoneCount; ++z)
                expectZone(got.zone[z], want.zone[static_cast<std::size_t>(z)], what + " zone " + std::to_string(z));
        }
    }
}

TEST(SyntheticRomEngine, BuildsFromTheRomSetAsSpecified)
{
    SyntheticEngine s;
    const SynthEngine& e = *s.engine;
    // Comparing addresses shows that the track refers to the engine's own table entry, not to an
    // equal copy.
    EXPECT_EQ(e.voices->tracks[1].sound, &e.romSounds[tr::kSoundUnity]);
    EXPECT_EQ(e.romSounds[tr::kSoundUnity].voice[0].wave, tr::kWaveDc);
    EXPECT_EQ(e.effects->currentType, e.romSounds[0].effectType);
    EXPECT_EQ(e.effects->programByte, 0);
    // The DC waves of both wave ROMs.
    EXPECT_EQ(e.waveMemory[0x400], 0x4000);
    EXPECT_EQ(e.waveMemory[0x80000], -0x2000);
    // The sample just below the first DC wave must still be 0, which would catch a wave placed one
    // address too low.
    EXPECT_EQ(e.waveMemory[0x3FF], 0);
}

TEST(SyntheticRomEngine, DelayedBlocksOfTheDelaySound)
{
    SyntheticEngine s;
    VoiceManager& vm = *s.engine->voices;
    vm.tracks[1].sound = &s.engine->romSounds[tr::kSoundDelays];
    // The serial identifies this key press. It is kept because releaseDelayedStarts finds the
    // waiting blocks by it later.
    const std::int32_t serial = vm.takeNoteSerial();
    vm.startNote(1, 1, 60, 100);
    vm.finishNoteEvent();
    EXPECT_EQ(vm.list(listActive).count, 1) << "block 0 starts at once";
    EXPECT_EQ(vm.delayedCount, 2);
    // Block 1 is due after ten clock steps: the active count stays 1 for steps 1 to 9 and becomes
    // 2 at step 10. The clock has to move before the due starts are looked up.
    for (int ms = 1; ms <= 10; ++ms)
    {
        ++vm.clock;
        vm.startDueDelayedStarts();
        EXPECT_EQ(vm.list(listActive).count, ms < 10 ? 1 : 2) << ms;
    }
    // This call acts on waiting starts only. Blocks 0 and 1 stay active, so the released list ends
    // up with block 2 alone.
    vm.releaseDelayedStarts(serial);
    vm.finishNoteEvent();
    EXPECT_EQ(vm.list(listReleased).count, 1) << "block 2 starts at the key release";
    EXPECT_EQ(vm.delayedCount, 0);
}

} // namespace
} // namespace vek
