/*
 * Builds whole engines from synthetic ROM images and checks what construction leaves behind, then
 * how sounds are installed on tracks. Construction decodes the 80 ROM sounds, fills wave memory,
 * and sets up the voice lists and the first effect program. Installing a sound picks a slot in a
 * shared pool, decodes into it and points the track at it. Tracks and sounding voices hold
 * pointers into those slots, so the choice of slot decides whose sound changes.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/SynthEngine.h"

namespace vek {
namespace {

using test::SoundBytes;
using test::TestEngine;

// A distinct ROM sound m: its wave byte, enable flags, effect type and name.
SoundBytes romSoundFixture(int m)
{
    SoundBytes s;
    s.enableVoices(1);
    // The type is at most 12 and fits in the low five bits, so the OR leaves the enable flag set
    // just before intact.
    s.b[203] |= static_cast<std::uint8_t>(m % 13);
    s.block(0, 54) = static_cast<std::uint8_t>(m);
    // One more than the wave byte, so a record read from the wrong sound or shifted by some bytes
    // does not match both fields.
    s.block(0, 58) = static_cast<std::uint8_t>(m + 1);
    s.b[193] = static_cast<std::uint8_t>(0xA0 + m % 16);
    s.b[202] = static_cast<std::uint8_t>(m);
    s.b[177] = 0xFF; // first character 0x7F
    return s;
}

void putRomSound(testrom::FirmwareBuilder& b, int m, const SoundBytes& s)
{
    // The two groups of 40 sounds are interleaved: sounds 0 to 39 use the even offsets from 308
    // and sounds 40 to 79 the odd ones from 309. A record is 204 bytes at every second offset,
    // hence the stride of 408. Sound 41, for example, starts at 309 + 408 = 717, right beside
    // sound 1 at 716.
    const std::uint32_t base =
        m < 40 ? 308u + 408u * static_cast<std::uint32_t>(m) : 309u + 408u * static_cast<std::uint32_t>(m - 40);
    for (std::uint32_t k = 0; k < 204; ++k)
        b.putByte(0xC00000 + base + 2 * k, s.b[k], "rom sound");
}

TEST(SynthEngine, RomSoundsComeFromBothHalvesOfTheImage)
{
    auto builder = test::engineTablesBuilder();
    // The first and last sound of each half, where a wrong base or a wrong split at 40 would show.
    for (int m : {0, 1, 39, 40, 41, 79})
        putRomSound(builder, m, romSoundFixture(m));
    TestEngine t(builder.image());
    for (int m : {0, 1, 39, 40, 41, 79})
    {
        const DecodedSound& d = t.engine->romSounds[static_cast<std::size_t>(m)];
        EXPECT_EQ(d.voice[0].wave, m) << m;
        EXPECT_EQ(d.voice[0].delay, m + 1) << m;
        EXPECT_EQ(d.effectType, m % 13) << m;
        EXPECT_EQ(d.extra[2], 0xA0 + m % 16) << m;
        EXPECT_EQ(d.name.chars[0], 0x7F) << m;
    }
    // Sound 40 starts at image offset 309 and steps by 2 bytes.
    const auto record = readRomSoundRecord(t.image, 40);
    EXPECT_EQ(record[54], t.image[309 + 2 * 54]);
    EXPECT_EQ(record[54], 40);
    EXPECT_EQ(t.engine->romSounds[2].voice[0].wave, 0) << "an unwritten ROM sound decodes as zeros";
}

TEST(SynthEngine, ConstructionLaysOutWaveMemorySoundsAndPool)
{
    auto builder = test::engineTablesBuilder();
    // Fixture 5 in place of sound 0 makes the effect checks below distinct from zeros: type 5 % 13
    // = 5, first parameter 0xA0 + 5 = 0xA5 from byte 193, and tenth parameter 5 from byte 202.
    putRomSound(builder, 0, romSoundFixture(5));
    TestEngine t(builder.image());
    SynthEngine& e = *t.engine;
    const VoiceManager& vm = *e.voices;

    EXPECT_EQ(e.image, &t.image);
    EXPECT_EQ(e.waveMemory.size(), 0x100000u);
    EXPECT_EQ(e.activeOscillatorCount, 32);
    EXPECT_EQ(vm.voiceCount, 32);
    for (const Oscillator& o : e.oscillators)
    {
        EXPECT_EQ(o.ended, 1);
        EXPECT_EQ(o.halted, 1);
    }
    EXPECT_EQ(vm.tracks[1].sound, &e.romSounds[0]);
    for (int tr = 0; tr < kTrackCount; ++tr)
    {
        if (tr != 1)
        {
            EXPECT_EQ(vm.tracks[static_cast<std::size_t>(tr)].sound, nullptr) << tr;
        }
    }
    for (const SoundPoolSlot& s : e.soundPool)
        EXPECT_EQ(s.programId, -1);
    // Free list: 31, 30, ..., 0; the ring runs 0 -> 1 -> ... -> 31 -> 0.
    const auto free = t.list(listFree);
    ASSERT_EQ(free.size(), 32u);
    EXPECT_EQ(free.front(), 31);
    EXPECT_EQ(free.back(), 0);
    EXPECT_EQ(vm.ringPosition, 0);
    EXPECT_EQ(vm.ringNext[31], 0);
    EXPECT_TRUE(test::ringIsOneCycle(vm));
    // The initial effect program is ROM sound 0's, at level 127.
    EXPECT_EQ(e.effects->currentType, 5);
    EXPECT_EQ(e.effects->currentParams[0], 0xA5);
    EXPECT_EQ(e.effects->currentLevel, 127);
    EXPECT_EQ(e.lastEffectType, 5);
    EXPECT_EQ(e.lastEffectParams[9], 5);
    EXPECT_EQ(e.tickCountdown, 0);
    EXPECT_EQ(e.tickCount, 0);
}

// ROM bytes are signed 8-bit samples that become the high byte of a 16-bit word: 0x40 gives
// 0x4000, 0x80 gives -0x8000 and 0xFF gives -0x100. Each ROM owns a half of 0x80000 words, so the
// 100 extra bytes of the first must not spill into the second half.
TEST(SynthEngine, WaveMemoryTakesEachRomShiftedLeftByEight)
{
    std::vector<std::uint8_t> u25(0x80000 + 100, 0x40); // longer than a ROM: the rest is unused
    u25[1] = 0x80;
    u25[2] = 0xFF;
    std::vector<std::uint8_t> u26(1024, 0xE0); // short: the rest of its half stays 0
    TestEngine t(test::engineTablesBuilder().image(), u25, u26);
    const WaveMemory& w = t.engine->waveMemory;
    EXPECT_EQ(w[0], 0x4000);
    EXPECT_EQ(w[1], -0x8000);
    EXPECT_EQ(w[2], -0x100);
    EXPECT_EQ(w[0x7FFFF], 0x4000);
    EXPECT_EQ(w[0x80000], -0x2000);
    EXPECT_EQ(w[0x80000 + 1023], -0x2000);
    EXPECT_EQ(w[0x80000 + 1024], 0);
    EXPECT_EQ(w[0xFFFFF], 0);
}

TEST(SynthEngine, ShortOrMissingImageBuildsASilentEngine)
{
    // 300 bytes end before the first sound at offset 308. They are all 0xFF, so any record wrongly
    // built from them would have its enable flags set.
    const FirmwareImage shortImage(300, 0xFF);
    for (const FirmwareImage* img : {&shortImage, static_cast<const FirmwareImage*>(nullptr)})
    {
        SynthEngine e(img, {}, {});
        EXPECT_EQ(e.voices->voiceCount, 32);
        EXPECT_EQ(e.voices->tracks[1].sound, &e.romSounds[0]);
        EXPECT_EQ(e.romSounds[79].voiceEnabled[0], 0);
    }
}

TEST(InstallTrackSound, ChoosesSlotsByIdTrackAndFreeSlot)
{
    TestEngine t;
    SoundBytes a;
    a.enableVoices(1);
    a.plainBlock(0);
    SoundBytes b = a;
    b.block(0, 54) = 9;

    t.install(3, 101, a);
    EXPECT_EQ(t.engine->soundPool[0].programId, 101);
    EXPECT_EQ(t.vm().tracks[3].sound, &t.engine->soundPool[0].sound);

    // Another id for another track: the next free slot.
    t.install(4, 102, a);
    EXPECT_EQ(t.engine->soundPool[1].programId, 102);

    // The same id again decodes over its own slot.
    t.install(5, 101, b);
    // Tracks 3 and 5 now share slot 0, so decoding sound b there changes what track 3 points at as
    // well.
    EXPECT_EQ(t.vm().tracks[5].sound, &t.engine->soundPool[0].sound);
    EXPECT_EQ(t.engine->soundPool[0].sound.voice[0].wave, 9);
    EXPECT_EQ(t.engine->soundPool[2].programId, -1);

    // Track 4 moves to a new sound: slot 1 is used by nothing and is taken before free slot 2.
    t.install(4, 103, a);
    EXPECT_EQ(t.engine->soundPool[1].programId, 102) << "slot 1 is still track 4's until the new sound lands";
    EXPECT_EQ(t.vm().tracks[4].sound, &t.engine->soundPool[2].sound);
    // Slot 1 still carries the old id 102, but no pointer leads to it any more. It is chosen ahead
    // of the never used slot 3, so what counts is whether a slot is referenced, not whether its id
    // is -1.
    t.install(6, 104, a);
    EXPECT_EQ(t.engine->soundPool[1].programId, 104) << "slot 1 is used by no track and no voice";
}

TEST(InstallTrackSound, ASoundingVoiceKeepsItsSlot)
{
    TestEngine t;
    SoundBytes a;
    a.enableVoices(1);
    a.plainBlock(0);
    t.install(2, 10, a);
    t.noteOn(2, 60);
    t.install(2, 11, a); // track 2 now points at slot 1; the voice still plays slot 0
    ASSERT_EQ(t.vm().tracks[2].sound, &t.engine->soundPool[1].sound);
    // No track points at slot 0 now, yet the sounding voice does. Reusing it would change the
    // sound of a note in progress, so slot 2 is taken.
    t.install(3, 12, a);
    EXPECT_EQ(t.engine->soundPool[0].programId, 10) << "a voice plays from slot 0";
    EXPECT_EQ(t.engine->soundPool[2].programId, 12);

    // Once the voice is free, the slot is reused.
    t.vm().freeVoice(t.vm().activeList().front());
    t.install(4, 13, a);
    EXPECT_EQ(t.engine->soundPool[0].programId, 13);
}

TEST(InstallTrackSound, EditBufferChangesReachSoundingVoices)
{
    TestEngine t;
    SoundBytes a;
    a.enableVoices(1);
    a.plainBlock(0);
    a.block(0, 47) = 100;
    t.install(1, 0, a);
    t.noteOn(1, 60);
    const int v = t.vm().activeList().front();
    a.block(0, 47) = 20;
    // The same id leads back to the same slot, and the voice holds a pointer into that slot rather
    // than a copy. That is why the level drops from 100 to 20 without a new note.
    t.install(1, 0, a);
    EXPECT_EQ(t.voice(v).voiceBlock->level, 20) << "the voice reads the edited block from its next update";
}

TEST(InstallTrackSound, WhenEverySlotIsInUseTheTrackNumberIsTheSlot)
{
    TestEngine t;
    SynthEngine& e = *t.engine;
    // Every slot referenced: 17 tracks and each voice record pointing into two slots.
    for (int i = 0; i < kSoundPoolSize; ++i)
        e.soundPool[static_cast<std::size_t>(i)].programId = 1000 + i;
    int slot = 0;
    for (auto& tr : t.vm().tracks)
        tr.sound = &e.soundPool[static_cast<std::size_t>(slot++)].sound;
    for (auto& v : t.vm().voiceRecords)
    {
        v.state = voiceReleased;
        // These pointers lead to the middle of a sound, not to its start, so the search must
        // recognise an address anywhere inside a slot's sound. A released voice also counts as a
        // user.
        v.voiceBlock = &e.soundPool[static_cast<std::size_t>(slot++ % kSoundPoolSize)].sound.voice[1];
        v.zone = &e.soundPool[static_cast<std::size_t>(slot++ % kSoundPoolSize)].sound.zone[16];
    }
    // With no matching id and no unreferenced slot, the track's own number is the last resort. It
    // stays inside the pool because tracks end at 16.
    EXPECT_EQ(chooseSoundSlot(e, 5, 77), 5);
    SoundBytes a;
    t.install(5, 77, a);
    EXPECT_EQ(e.soundPool[5].programId, 77);
    EXPECT_EQ(t.vm().tracks[5].sound, &e.soundPool[5].sound);
}

TEST(InstallTrackSound, TakesASoundMessage)
{
    // The type is local to this test, so the engine cannot know it by name; the call works from
    // its track, programId and sound members.
    struct Message
    {
        std::int32_t track;
        std::int32_t programId;
        std::array<std::uint8_t, 204> sound;
    };
    TestEngine t;
    SoundBytes a;
    a.enableVoices(2);
    a.block(1, 54) = 42;
    installTrackSound(*t.engine, Message{7, 123, a.b});
    EXPECT_EQ(t.engine->soundPool[0].programId, 123);
    ASSERT_EQ(t.vm().tracks[7].sound, &t.engine->soundPool[0].sound);
    EXPECT_EQ(t.vm().tracks[7].sound->voice[1].wave, 42);
    installTrackSound(*t.engine, Message{-3, 124, a.b});
    EXPECT_EQ(t.engine->soundPool[1].programId, -1);
}

TEST(InstallTrackSound, TrackNumbersOutside0To16AreIgnored)
{
    TestEngine t;
    SoundBytes a;
    a.enableVoices(1);
    // Track 1 starts on a ROM sound and the others on null, so the pointers are saved and compared
    // instead of being tested for null.
    const std::array<const DecodedSound*, kTrackCount> before = [&] {
        std::array<const DecodedSound*, kTrackCount> s{};
        for (int i = 0; i < kTrackCount; ++i)
            s[static_cast<std::size_t>(i)] = t.vm().tracks[static_cast<std::size_t>(i)].sound;
        return s;
    }();
    // Covers the first value past each end and the extremes of the type, where arithmetic on the
    // track number could overflow. A rejected call must claim no slot either.
    for (int track : {17, 100, -1, -17, INT32_MIN, INT32_MAX})
        t.install(track, 5, a);
    for (const SoundPoolSlot& s : t.engine->soundPool)
        EXPECT_EQ(s.programId, -1);
    for (int i = 0; i < kTrackCount; ++i)
        EXPECT_EQ(t.vm().tracks[static_cast<std::size_t>(i)].sound, before[static_cast<std::size_t>(i)]);
    // Both ends of the valid range are accepted, and slots 0 and 1 are still free after the
    // rejected calls.
    t.install(0, 5, a);
    t.install(16, 6, a);
    EXPECT_EQ(t.vm().tracks[0].sound, &t.engine->soundPool[0].sound);
    EXPECT_EQ(t.vm().tracks[16].sound, &t.engine->soundPool[1].sound);
}

} // namespace
} // namespace vek
