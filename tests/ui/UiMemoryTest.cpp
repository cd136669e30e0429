/*
 * Builds the UI's working memory from firmware images and checks its start values, its reset and
 * the helpers that read or change it. Constructing a UiMemory decodes the factory sounds and
 * system defaults from the image, then fills the tracks, presets, edit buffers and screen state;
 * tests that change something take their own mutable instance. Expected values come from the
 * canonical data used to build the images, or are written out as bytes. The later tests cover how
 * trackSound picks a record, how updatePlaysInternally derives its flag and how setNameChar packs
 * characters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "testrom/FirmwareBuilder.h"
#include "testrom/RomSounds.h"
#include "testrom/SyntheticRomSet.h"
#include "testrom/UiData.h"
#include "ui/UiMemory.h"

using namespace vek::ui;
using vek::FirmwareImage;
namespace canonical = vek::testrom::canonical;

namespace {

// Turns the test data's byte container into the model's record type so the two can be compared
// with EXPECT_EQ. The input must not be longer than a SoundRecord, because std::copy does not
// check the destination's size.
SoundRecord record(const vek::testrom::SoundRecordBytes& bytes)
{
    SoundRecord s{};
    std::copy(bytes.begin(), bytes.end(), s.begin());
    return s;
}

// Narrows ints to bytes so that expected blocks can mix literals with loop variables. Missing
// trailing values stay 0; more than 16 values would write past the array.
std::array<std::uint8_t, 16> blockBytes(std::initializer_list<int> b)
{
    std::array<std::uint8_t, 16> out{};
    std::size_t i = 0;
    for (int v : b)
        out[i++] = static_cast<std::uint8_t>(v);
    return out;
}

} // namespace

TEST(UiMemory, FactorySoundsComeFromBothInterleavedHalvesAndTheFurtherSounds)
{
    // The memory keeps a pointer to the image it was given, as the next check shows, so the image
    // has to outlive it.
    const UiMemory m(vek::testrom::uiFirmware());
    EXPECT_EQ(m.image, &vek::testrom::uiFirmware());
    // Whole records are compared at both ends and around the middle, where indexes 39 to 41 would
    // show a mistake in joining the halves. The names are then checked for all 80.
    for (int i : {0, 1, 39, 40, 41, 79})
        EXPECT_EQ(m.factorySounds[static_cast<std::size_t>(i)],
                  record(vek::testrom::uiSoundRecord(canonical::factorySoundName(i), canonical::factorySoundByte203(i),
                                                     static_cast<std::uint8_t>(i))))
            << "factory sound " << i;
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(soundName(m.factorySounds[static_cast<std::size_t>(i)]), canonical::factorySoundName(i));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(soundName(m.moreFactorySounds[static_cast<std::size_t>(i)]), canonical::moreFactorySoundName(i));
    // The internal sounds start out equal to the factory sounds, which is why other tests alter
    // them before telling the two banks apart.
    EXPECT_EQ(m.internalSounds, m.factorySounds);
}

TEST(UiMemory, DefaultTableLookup)
{
    const UiMemory m(vek::testrom::uiFirmware());
    const auto expected = canonical::systemDefaults();
    EXPECT_EQ(std::vector<std::uint8_t>(m.systemSettings.begin(), m.systemSettings.end()), expected);
    EXPECT_EQ(m.bendRange(), 12);   // two entries: the later wins
    EXPECT_EQ(m.sysexEnabled(), 1); // 0x0200: a bool is value != 0, not the low byte
    EXPECT_EQ(m.midiMode(), 3);     // a byte takes the low byte of 0x0103
    EXPECT_EQ(m.masterTune(), -2);
    EXPECT_EQ(m.systemSettings[16], 1); // bool from 7
    EXPECT_EQ(m.systemSettings[2], 2);  // no entry: the fallback
    EXPECT_EQ(m.controllersEnabled(), 1);
    EXPECT_EQ(m.programChangeEnabled(), 1);
    EXPECT_EQ(m.baseChannel(), 0);
    EXPECT_EQ(m.forwardingEnabled(), 0);

    // Too short for descriptors and table: word 0 everywhere, every key matches, all settings 0.
    for (std::size_t size : {std::size_t{0}, std::size_t{0x6000}, std::size_t{0x8000}})
    {
        // With size 0 there is nothing to read at all, so the constructor has to treat reads
        // beyond the image as zeros instead of failing.
        const FirmwareImage shortImage(size, 0);
        const UiMemory s(shortImage);
        for (int n = 0; n < kSystemSettingCount; ++n)
            EXPECT_EQ(s.systemSettings[static_cast<std::size_t>(n)], 0) << "setting " << n << " size " << size;
        EXPECT_EQ(s.factorySounds[0], SoundRecord{});
    }
}

TEST(UiMemory, ResetTrackEntriesSelectionAndScreenState)
{
    const UiMemory m(vek::testrom::uiFirmware());
    const TrackEntry& e0 = m.tracks[0];
    // Entry 0 gets the plain default block. In entries 1 to 8 only bytes 1 and 12 differ, and they
    // hold the entry number less one.
    EXPECT_EQ(e0.blockA.bytes(), blockBytes({0, 0, 0, 0x7F, 0x80, 0, 0, 1, 0, 4, 1, 1, 0, 21, 108, 0}));
    EXPECT_EQ(e0.blockB, e0.blockA);
    for (int e = 1; e <= 8; ++e)
    {
        const TrackEntry& t = m.tracks[static_cast<std::size_t>(e)];
        EXPECT_EQ(t.blockA.bytes(), blockBytes({0, e - 1, 0, 0x7F, 0x80, 0, 0, 1, 0, 4, 1, 1, e - 1, 21, 108, 0})) << e;
        EXPECT_EQ(t.blockB, t.blockA) << e;
        // The three values are added so that one check covers them all.
        EXPECT_EQ(t.usesEditBuffer + t.programBank + t.takeSoundEffect, 0);
        EXPECT_EQ(t.playsInternally, 1);
    }
    const TrackEntry& e3 = m.tracks[3];
    EXPECT_EQ(e3.blockA.number, 2);
    EXPECT_EQ(e3.blockB.channel, 2);
    // Entries 9 to 16 belong to tracks 1 to 8 again, but only block B carries the track's number:
    // entry 11 gives 11 - 9 = 2 for number and program, while block A keeps 0 there. The channel
    // is 2 in both blocks.
    const TrackEntry& e11 = m.tracks[11];
    EXPECT_EQ(e11.blockA.number, 0);
    EXPECT_EQ(e11.blockB.number, 2);
    EXPECT_EQ(e11.blockB.program, 2);
    EXPECT_EQ(e11.blockA.program, 0);
    EXPECT_EQ(e11.blockA.channel, 2);
    EXPECT_EQ(e11.blockB.channel, 2);
    EXPECT_EQ(m.tracks[16].blockB.number, 7);
    EXPECT_EQ(m.tracks[16].blockB.program, 7);

    EXPECT_EQ(m.currentTrack, 1);
    EXPECT_EQ(m.selectedTracks, std::vector<std::uint8_t>{1});
    EXPECT_TRUE(m.pageMemory.empty());
    EXPECT_TRUE(m.itemMemory.empty());
    EXPECT_TRUE(m.namedSettings.empty());
    // Of the 23 state bytes only 2, 4 and 5 start off non-zero, and comparing the whole array also
    // proves the rest are 0.
    std::array<std::uint8_t, 23> state{};
    state[2] = 0xFF;
    state[4] = 1;
    state[5] = 21;
    EXPECT_EQ(m.editSoundState, state);
    EXPECT_EQ(m.editBufferModified, 0);
    EXPECT_EQ(m.noteActivity, (std::array<std::uint8_t, 9>{}));

    // The current effect is track 1's sound's: internal sound 0.
    const SoundRecord& s0 = m.internalSounds[0];
    // The type is the low five bits of byte 203, and the ten parameters are bytes 193 to 202 just
    // before it.
    EXPECT_EQ(m.effectType, s0[203] & 0x1F);
    for (std::size_t k = 0; k < 10; ++k)
        EXPECT_EQ(m.effectParams[k], s0[193 + k]);
}

TEST(UiMemory, InitialSoundPresetsAndEffectDefaults)
{
    const FirmwareImage& img = vek::testrom::uiFirmware();
    const UiMemory m(img);
    const SoundRecord& init = m.editBuffer;
    EXPECT_EQ(init, initSound(img));
    // A record starts with three voices of 59 bytes each, bytes 0 to 176, and the initial sound
    // uses the same content for all three.
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 59; ++k)
            EXPECT_EQ(init[static_cast<std::size_t>(59 * v + k)], canonical::initVoiceByte(k));
    EXPECT_EQ(soundName(init), "FRESH VOICE   00");
    // The name is packed as 7-bit characters from byte 177 on. The final '0' is 0x30 and fills the
    // low seven bits of byte 190. The '0' before it puts its upper six bits, 0x30 >> 1 = 0x18,
    // into the low six bits of byte 189, whose top two bits belong to character 13 and are masked
    // off.
    EXPECT_EQ(init[190], 0x30);
    EXPECT_EQ(init[189] & 0x3F, 0x18);
    EXPECT_EQ(init[191], 3);
    EXPECT_EQ(init[192], 4);
    EXPECT_EQ(init[193], 0x50);
    EXPECT_EQ(init[202], 0x59);
    EXPECT_EQ(init[203], canonical::initSoundByte203);

    std::string name7(canonical::presetTemplate);
    // The preset number replaces characters 7 and 8 of the template as two decimal digits, with a
    // leading zero below 10.
    name7[7] = '0';
    name7[8] = '7';
    EXPECT_EQ(m.presets[7].name, name7);
    EXPECT_EQ(m.presets[79].name.substr(7, 2), "79");
    EXPECT_EQ(m.presets[0].name.substr(0, 9), "PRESET 00");
    const Preset& p = m.presets[42];
    // A preset has eight blocks counted from 0, so block k equals the default block of track entry
    // k + 1.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(p.tracks[static_cast<std::size_t>(k)].bytes(),
                  blockBytes({0, k, 0, 0x7F, 0x80, 0, 0, 1, 0, 4, 1, 1, k, 21, 108, 0}));
    EXPECT_EQ(p.selectedTracks, std::vector<std::uint8_t>{1});
    EXPECT_EQ(p.effectType, 0);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(p.effectParams[static_cast<std::size_t>(k)], canonical::effectDefault(0, k));
    // The edit preset starts as a copy of preset 0, matching the current preset number and the
    // cleared modified flag.
    EXPECT_EQ(m.editPreset, m.presets[0]);
    EXPECT_EQ(m.currentPreset, 0);
    EXPECT_EQ(m.presetModified, 0);

    // The compare preset's name is sixteen NUL characters, not an empty string, and this
    // difference shows up in the length of a saved chunk.
    EXPECT_EQ(m.comparePreset.name, std::string(16, '\0'));
    EXPECT_TRUE(m.comparePreset.selectedTracks.empty());
    for (const auto& t : m.comparePreset.tracks)
        EXPECT_EQ(t.bytes(), blockBytes({0, 0, 0, 0x7F, 0x80, 0, 0, 1, 0, 4, 1, 1, 0, 21, 108, 0}));

    for (int type : {0, 7, 12})
    {
        const EffectSetting e = effectDefaults(img, type);
        EXPECT_EQ(e.type, type);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(e.params[static_cast<std::size_t>(k)], canonical::effectDefault(type, k));
    }
}

TEST(UiMemory, ResetRestoresTheSavedPartOnly)
{
    UiMemory m(vek::testrom::uiFirmware());
    const UiMemory fresh(vek::testrom::uiFirmware());
    // One change per kind of field, each away from its start value, so that a field missed by
    // reset() shows up against the fresh memory.
    m.internalSounds[3][0] ^= 0xFF;
    m.tracks[4].blockA.channel = 9;
    m.currentTrack = 6;
    m.presets[5].name = "X";
    m.selectedTracks = {2, 3};
    m.itemMemory[12] = 3;
    m.namedSettings["editTrackEntries"] = {1};
    m.systemSettings[12] = 99;
    m.noteActivity[3] = 5;
    m.reset();
    EXPECT_EQ(m.internalSounds, fresh.internalSounds);
    EXPECT_EQ(m.tracks, fresh.tracks);
    EXPECT_EQ(m.currentTrack, 1);
    EXPECT_EQ(m.presets, fresh.presets);
    EXPECT_EQ(m.selectedTracks, fresh.selectedTracks);
    EXPECT_TRUE(m.itemMemory.empty());
    EXPECT_TRUE(m.namedSettings.empty());
    EXPECT_EQ(m.systemSettings, fresh.systemSettings);
    // noteActivity is not part of the saved state, so reset() has to leave it alone.
    EXPECT_EQ(m.noteActivity[3], 5);
}

TEST(TrackSound, OrderOfTests)
{
    UiMemory m(vek::testrom::uiFirmware());
    // Mark the internal copies so that they differ from the factory sounds.
    for (auto& s : m.internalSounds)
        s[0] = 0xEE;
    m.editBuffer[0] = 0xED;
    struct Case
    {
        int bank, number, usesEditBuffer;
        const SoundRecord* expected;
        const char* what;
    };
    // The rows follow the order of the tests: edit buffer, then numbers from 80, then the bank.
    // Numbers from 80 select (number - 80) modulo 20, so 85 gives 5 and 255 gives 175 % 20 = 15.
    const Case cases[] = {
        {1, 85, 1, &m.editBuffer, "the edit buffer comes first"},
        {0, 85, 0, &m.moreFactorySounds[5], "numbers from 80 before the bank"},
        {1, 85, 0, &m.moreFactorySounds[5], "bank 1, number 85"},
        {3, 255, 0, &m.moreFactorySounds[15], "number 255 wraps into the 20"},
        {1, 12, 0, &m.factorySounds[12], "bank 1 is the factory bank"},
        {2, 5, 0, &m.internalSounds[5], "any other bank is internal"},
        {0, 79, 0, &m.internalSounds[79], "bank 0"},
    };
    for (const auto& c : cases)
    {
        TrackEntry& e = m.tracks[4];
        e.blockB.bank = static_cast<std::uint8_t>(c.bank);
        e.blockB.number = static_cast<std::uint8_t>(c.number);
        e.blockA.bank = 1; // block A does not choose the sound
        e.blockA.number = 13;
        e.usesEditBuffer = static_cast<std::uint8_t>(c.usesEditBuffer);
        // Addresses are compared, not contents, so trackSound must return a reference into this
        // memory and not to an equal record elsewhere.
        EXPECT_EQ(&trackSound(m, 4), c.expected) << c.what;
    }
}

TEST(UiMemory, PlaysInternallyFollowsBlockAForEntriesUpToEight)
{
    UiMemory m(vek::testrom::uiFirmware());
    // The statuses run through 0 to 3 repeatedly. In entries 0 to 8, values 0 and 1 play
    // internally and 2 and 3 do not; later entries give 1 whatever their status.
    for (int e = 0; e <= 16; ++e)
        m.tracks[static_cast<std::size_t>(e)].blockA.midiStatus = static_cast<std::uint8_t>(e % 4);
    // Entry 2 has status 2 in block A, so its result must stay 0 although block B now says 0.
    m.tracks[2].blockB.midiStatus = 0;
    updatePlaysInternally(m);
    for (int e = 0; e <= 16; ++e)
        EXPECT_EQ(m.tracks[static_cast<std::size_t>(e)].playsInternally, e > 8 ? 1 : (e % 4 < 2 ? 1 : 0)) << e;
}

TEST(SoundName, SetNameCharTouchesOnlyItsCharacter)
{
    SoundRecord s{};
    // Character i starts 7 * i bits after the top bit of byte 177, so character 1 starts at that
    // byte's lowest bit and continues in the next byte.
    setNameChar(s, 1, 0x41);
    SoundRecord expected{};
    expected[177] = 0x01; // bit 0 of byte 177
    expected[178] = 0x04; // bits 7..2 of byte 178 hold the low six bits 000001
    EXPECT_EQ(s, expected);
    EXPECT_EQ(soundName(s)[1], 'A');

    // Every position round-trips, and each write leaves the other characters alone.
    SoundRecord r{};
    // Starting from all ones exposes a write that only sets bits and does not clear the old ones
    // first.
    r.fill(0xFF);
    const std::string text = "Zq0 ~!a{Mb?x~|9_";
    for (int i = 0; i < 16; ++i)
        setNameChar(r, i, static_cast<unsigned char>(text[static_cast<std::size_t>(i)]));
    EXPECT_EQ(soundName(r), text);
    // Sixteen characters of 7 bits take 14 bytes, 177 to 190, so bytes 176 and 191 are the direct
    // neighbours and must keep their value.
    EXPECT_EQ(r[176], 0xFF);
    EXPECT_EQ(r[191], 0xFF); // character 15 shares a word with byte 191

    struct Case
    {
        int index, code;
        char expected;
    };
    // Codes outside 0 to 0x7F are clamped, not masked: masking 200 with 0x7F would give 0x48, a
    // plain 'H', where 0x7F is expected.
    const Case clamps[] = {{3, 200, 0x7F}, {3, 0x80, 0x7F}, {4, -1, 0x00}, {15, 300, 0x7F}};
    for (const auto& c : clamps)
    {
        SoundRecord t = r;
        setNameChar(t, c.index, c.code);
        std::string want = text;
        want[static_cast<std::size_t>(c.index)] = c.expected;
        EXPECT_EQ(soundName(t), want) << c.index << " " << c.code;
        EXPECT_EQ(t[191], 0xFF);
    }
    // An index outside 0 to 15 makes the call do nothing.
    for (int bad : {-1, 16, 100})
    {
        SoundRecord t = r;
        setNameChar(t, bad, 'A');
        EXPECT_EQ(t, r) << bad;
    }
}

TEST(UiMemory, FactoryBankOfTheWholeCanonicalFirmware)
{
    // Declared before the memory and so destroyed after it, since the memory refers to the image
    // it is built from.
    const vek::testrom::FirmwareBuilder firmware = vek::testrom::canonicalFirmware();
    const UiMemory m(firmware.image());
    // Here the expected bytes come from encoding the canonical ROM sounds, so the decoding is
    // checked against the sound encoder instead of the small UI image's record builder.
    for (int i : {0, 1, 39, 40, 41, 79})
        EXPECT_EQ(m.factorySounds[static_cast<std::size_t>(i)],
                  record(vek::testrom::encodeSound(vek::testrom::canonicalRomSound(i))))
            << "ROM sound " << i;
    for (int i : {0, 9, 10, 19})
        EXPECT_EQ(m.moreFactorySounds[static_cast<std::size_t>(i)],
                  record(vek::testrom::uiSoundRecord(canonical::moreFactorySoundName(i),
                                                     canonical::moreFactorySoundByte203(i),
                                                     static_cast<std::uint8_t>(100 + i))))
            << "further sound " << i;
    EXPECT_EQ(std::vector<std::uint8_t>(m.systemSettings.begin(), m.systemSettings.end()), canonical::systemDefaults());
    // Track 1 starts on internal sound 0, a copy of factory sound 0, so the current effect can be
    // read from the factory record: parameter 9 is byte 193 + 9 = 202.
    const SoundRecord& s0 = m.factorySounds[0];
    EXPECT_EQ(m.effectType, s0[203] & 0x1F);
    EXPECT_EQ(m.effectParams[9], s0[202]);
}
