// The engine on firmware images nobody vouches for, with random sounds and events: random images,
// the canonical image strewn with random bytes, truncated and filled images, full, short and empty
// wave ROMs. Nothing may fault (the sanitizer tree is the real check), the voice lists stay
// consistent and every voice's fields stay inside their documented ranges.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "common/Arith.h"
#include "engine/ControlTick.h"
#include "engine/Envelope.h"
#include "engine/Sound.h"
#include "engine/SynthEngine.h"
#include "engine/Tracks.h"
#include "engine/VoiceHooks.h"
#include "testrom/HostileImages.h"
#include "testrom/SyntheticRomSet.h"
#include "testrom/WaveRom.h"

namespace vek {
namespace {

using testrom::HostileImage;
using testrom::TestRandom;

// Built on the first call and then shared, since the altered images are all derived from this one.
const FirmwareImage& canonicalImage()
{
    static const FirmwareImage image = testrom::canonicalFirmware().image();
    return image;
}

// One pair of wave ROM contents; the name appears in the failure trace.
struct WaveRoms
{
    const char* name;
    std::vector<std::uint8_t> u25, u26;
};

const std::vector<WaveRoms>& waveRomChoices()
{
    static const std::vector<WaveRoms> choices = [] {
        std::vector<WaveRoms> c;
        c.push_back({"canonical", testrom::makeWaveRomU25(), testrom::makeWaveRomU26()});
        c.push_back({"short", testrom::makeShortWaveRomU25(), testrom::makeShortWaveRomU26()});
        c.push_back({"empty", {}, {}});
        // Covers both extremes in one engine: a ROM of a single byte, and one 17 bytes longer than
        // kWaveRomSamples.
        c.push_back({"one byte and oversized", {0x7F}, std::vector<std::uint8_t>(kWaveRomSamples + 17, 0x80)});
        return c;
    }();
    return choices;
}

// Tests whether p lies within the storage of a, byte by byte, so a pointer into the middle of an
// element also counts. Array must hold its elements inside itself, as std::array does: for a
// std::vector, sizeof(a) would be the size of the vector object instead.
template <typename Array, typename T>
bool pointsInto(const Array& a, const T* p)
{
    const auto* first = reinterpret_cast<const std::uint8_t*>(a.data());
    const auto* q = reinterpret_cast<const std::uint8_t*>(p);
    return q >= first && q < first + sizeof(a);
}

// A voice may play from either of two arrays, the ROM sounds or the sound pool; an address in
// neither is a fault.
bool pointsIntoSounds(const SynthEngine& e, const void* p)
{
    const auto* q = static_cast<const std::uint8_t*>(p);
    return pointsInto(e.romSounds, q) || pointsInto(e.soundPool, q);
}

// The voice lists as the property test of the voice manager checks them, and every voice's
// fields in their ranges.
std::string checkVoices(const SynthEngine& e)
{
    // Returns a text for the first broken rule and an empty string when all hold. The voice count
    // is checked first because later steps use it as a bound.
    const VoiceManager& vm = *e.voices;
    if (vm.voiceCount < 1 || vm.voiceCount > kVoiceCount)
        return "voice count " + std::to_string(vm.voiceCount);
    if (*vm.activeOscillatorCount != vm.voiceCount)
        return "active oscillators " + std::to_string(*vm.activeOscillatorCount);
    if (!test::ringIsOneCycle(vm))
        return "ring";
    // Voices are in the started list only while a note event is under way, so it must be empty
    // whenever this check runs.
    if (vm.list(listStarted).count != 0)
        return "started list not empty";
    int total = 0;
    for (int l = 0; l < 4; ++l)
        total += vm.list(static_cast<VoiceListId>(l)).count;
    // The sum alone is not enough: with two voices in use, voice 0 listed twice and voice 1
    // nowhere also gives 2. The pass below therefore counts the lists for each voice.
    if (total != vm.voiceCount)
        return "lists hold " + std::to_string(total) + " of " + std::to_string(vm.voiceCount);
    if (vm.delayedCount < 0 || vm.delayedCount > kMaxDelayedStarts)
        return "delayed starts " + std::to_string(vm.delayedCount);
    // Which lists hold each voice, in one pass over the lists.
    std::array<int, kVoiceCount> inLists{};
    // Keeps the last list in which a voice was seen, so it is meaningful only where inLists is
    // exactly 1; -1 means in no list.
    std::array<int, kVoiceCount> listOfVoice{};
    listOfVoice.fill(-1);
    for (int l = 0; l < 4; ++l)
    {
        const VoiceList& list = vm.list(static_cast<VoiceListId>(l));
        for (int i = 0; i < list.count; ++i)
        {
            const int v = list.voices[static_cast<std::size_t>(i)];
            ++inLists[static_cast<std::size_t>(v)];
            listOfVoice[static_cast<std::size_t>(v)] = l;
        }
    }
    for (int v = 0; v < kVoiceCount; ++v)
    {
        const Voice& x = vm.voiceRecords[static_cast<std::size_t>(v)];
        // A lambda, so that the text is built only when a fault is reported.
        const auto tag = [v] { return "voice " + std::to_string(v) + ": "; };
        const int l = listOfVoice[static_cast<std::size_t>(v)];
        const int lists = inLists[static_cast<std::size_t>(v)];
        // With 8 voices in use, voices 8 and up must be free and in no list at all, not even the
        // free list.
        if (v >= vm.voiceCount)
        {
            if (lists != 0 || x.state != voiceFree)
                return tag() + "above the count in use";
            continue;
        }
        if (lists != 1)
            return tag() + "in " + std::to_string(lists) + " lists";
        // A key released under the sustain pedal waits in the released list; a sostenuto voice is
        // in the active list while its key is down and in the released list after.
        const bool listMatches = x.state == voiceFree        ? l == listFree
                                 : x.state == voicePlaying   ? l == listActive
                                 : x.state == voiceSostenuto ? (l == listActive || l == listReleased)
                                 : x.state <= voiceDamped    ? l == listReleased
                                                             : false;
        // The chain above relies on the order of the state values. Free, playing and sostenuto are
        // picked out first; what remains up to voiceDamped must be in the released list, and a
        // higher number matches no list and is reported here.
        if (!listMatches)
            return tag() + "state " + std::to_string(x.state) + " in list " + std::to_string(l);
        // Voice and oscillator are tied by index: voice v drives oscillator v and no other.
        if (x.oscillator != v)
            return tag() + "oscillator " + std::to_string(x.oscillator);
        // The remaining rules apply only to sounding voices; a free voice may carry leftovers from
        // its last note.
        if (x.state == voiceFree)
            continue;
        // Comparing the two null tests catches both faults at once: they are equal when both
        // pointers are set and also when neither is.
        if ((x.voiceBlock == nullptr) == (x.zone == nullptr))
            return tag() + "not exactly one of block and zone";
        if (!pointsIntoSounds(e, x.voiceBlock != nullptr ? static_cast<const void*>(x.voiceBlock) : x.zone))
            return tag() + "plays outside the engine's sounds";
        // A block voice carries the index 0 to 2 of its block, a zone voice carries -1.
        if (x.voiceBlock != nullptr ? (x.block < 0 || x.block > 2) : x.block != -1)
            return tag() + "block " + std::to_string(x.block);
        // clampedKey has a narrower range than key: key 5 is a valid key, but 5 in clampedKey is a
        // fault because its lowest value is 21.
        if (x.key < 0 || x.key > 127 || x.clampedKey < 21 || x.clampedKey > 108)
            return tag() + "key " + std::to_string(x.key) + "/" + std::to_string(x.clampedKey);
        if (x.velocity < 0 || x.velocity > 127)
            return tag() + "velocity " + std::to_string(x.velocity);
        if (x.soundTrack < 0 || x.soundTrack >= kTrackCount || x.sourceTrack < 0 || x.sourceTrack >= kTrackCount)
            return tag() + "track";
        if (x.stealPriority > 3 || x.playMode > 3)
            return tag() + "priority or play mode";
        for (const Envelope& env : x.env)
            if (env.stage > stageZoneHold)
                return tag() + "envelope stage " + std::to_string(env.stage);
    }
    return {};
}

// Makes a sound record that is either a ROM sound with small damage or plain noise. The first kind
// gets further into playing, the second reaches odd field values sooner.
std::array<std::uint8_t, kSoundRecordSize> randomRecord(TestRandom& random, const SynthEngine& engine)
{
    std::array<std::uint8_t, kSoundRecordSize> r{};
    if (random.chance(30))
    {
        // A ROM sound of the image with a few bytes changed: closer to something playable.
        r = readRomSoundRecord(*engine.image, static_cast<int>(random.below(kRomSoundCount)));
        // Changes at most eight bytes, since the same position can be drawn more than once.
        for (int k = 0; k < 8; ++k)
            r[random.below(kSoundRecordSize)] = random.byte();
    }
    else
    {
        // Noise goes in first, then the delay bytes at 59 * v + 58, that is 58, 117 and 176, are
        // overwritten. The chance is drawn again before each block, so the first miss ends the
        // loop and leaves the later delays as noise.
        for (auto& b : r)
            b = random.byte();
        // Delays short enough to come due, and sometimes on key release.
        for (int v = 0; v < 3 && random.chance(70); ++v)
            r[static_cast<std::size_t>(59 * v + 58)] =
                random.chance(20) ? kDelayOnRelease : static_cast<std::uint8_t>(random.below(8));
    }
    return r;
}

// A note-off as the track routing does it: the key leaves the held keys, its delayed starts and
// its voices release.
void noteOff(VoiceManager& vm, TestRandom& random, int track)
{
    TrackState& tr = vm.tracks[static_cast<std::size_t>(track)];
    // With no key held there is nothing to pick, and the draw below needs a count of at least 1.
    if (tr.heldCount <= 0)
        return;
    const int i = static_cast<int>(random.below(static_cast<std::uint32_t>(tr.heldCount)));
    // Read before the shift, which overwrites entry i with its neighbour.
    const std::int32_t serial = tr.heldNotes[i].serial;
    for (int j = i; j + 1 < tr.heldCount; ++j)
        tr.heldNotes[j] = tr.heldNotes[j + 1];
    --tr.heldCount;
    vm.releaseDelayedStarts(serial);
    // A copy, not a reference: releasing a voice moves it to another list, which would disturb a
    // loop over the live one.
    const VoiceList active = vm.list(listActive);
    for (int k = 0; k < active.count; ++k)
    {
        const int v = active.voices[static_cast<std::size_t>(k)];
        const Voice& x = vm.voiceRecords[static_cast<std::size_t>(v)];
        // Skips voices of other keys, and voices that have left the active list since the copy was
        // taken.
        if (vm.listOf(v) != listActive || x.noteSerial != serial)
            continue;
        // Voices of play mode 0 are simply released. The other modes go through their own routine,
        // which sees heldNotes with this key already removed.
        if (x.playMode == 0)
            releaseVoice(vm, v);
        else
            releaseSingleModeVoice(vm, v);
    }
    // Closes the event, as starts set off by the key release may be pending in the started list
    // and checkVoices expects that to be empty.
    vm.finishNoteEvent();
}

// Presses a key without going through MIDI, so key and velocity can be numbers that no message
// could carry. The voices must still end up with values from 0 to 127.
void noteOn(VoiceManager& vm, TestRandom& random, int track)
{
    const std::int32_t serial = vm.takeNoteSerial();
    const int key = random.chance(90) ? static_cast<int>(random.below(128)) : random.edgyInt();
    TrackState& t = vm.tracks[static_cast<std::size_t>(track)];
    // When the stack is full the note still starts but is not recorded, so noteOff cannot pick it
    // later.
    if (t.heldCount < kMaxHeldNotes)
    {
        // Shifts from the end down so that no entry is overwritten before it is copied; the newest
        // key is at index 0.
        for (int i = t.heldCount; i > 0; --i)
            t.heldNotes[i] = t.heldNotes[i - 1];
        // The stack gets only the low seven bits, so key 200 is stored as 72, while startNote
        // below receives 200 itself.
        t.heldNotes[0] = HeldNote{static_cast<std::uint8_t>(key & 0x7F), serial};
        ++t.heldCount;
    }
    const int source = random.chance(80) ? track : static_cast<int>(random.below(kTrackCount));
    const int velocity = random.chance(90) ? static_cast<int>(random.below(128)) : random.edgyInt();
    vm.startNote(track, source, key, velocity);
    vm.finishNoteEvent();
}

// A channel message as a host would send it, sometimes cut short or with stray data bytes.
void midiEvent(SynthEngine& engine, TestRandom& random)
{
    // Repeated entries act as weights: three of the ten are note-ons and two are controllers. The
    // low four bits, the channel, are added in the next statement.
    static constexpr std::uint8_t kinds[] = {0x80, 0x90, 0x90, 0x90, 0xA0, 0xB0, 0xB0, 0xC0, 0xD0, 0xE0};
    std::uint8_t bytes[3] = {static_cast<std::uint8_t>(kinds[random.below(10)] | random.below(16)), random.byte(),
                             random.byte()};
    if (random.chance(80))
    {
        // Clearing the top bit turns both into valid data bytes; otherwise they may be anything up
        // to 255.
        bytes[1] &= 0x7F;
        bytes[2] &= 0x7F;
    }
    if (bytes[0] >> 4 == 0xB && random.chance(60))
    {
        // The controllers with meaning: sustain, sostenuto, release, all notes off, RPNs, ...
        static constexpr std::uint8_t controllers[] = {1, 4, 6, 7, 38, 64, 66, 71, 72, 100, 101, 120, 121, 123};
        // sizeof gives the number of entries here only because each one is a single byte.
        bytes[1] = controllers[random.below(sizeof controllers)];
    }
    // The length can be anything from 0 to 3, so it may be shorter than the message kind needs.
    handleMidiEvent(engine, bytes, random.chance(90) ? 3 : static_cast<int>(random.below(4)));
}

// Fills the whole struct through a byte pointer, padding included. This works only while
// GlobalsUpdate is plain data; a member that owns memory would be corrupted.
GlobalsUpdate randomSettings(TestRandom& random)
{
    GlobalsUpdate g{};
    auto* bytes = reinterpret_cast<std::uint8_t*>(&g);
    for (std::size_t i = 0; i < sizeof g; ++i)
        bytes[i] = random.byte();
    if (random.chance(60))
    {
        // Mostly playable: tracks that play internally over the whole keyboard.
        g.midiMode = static_cast<std::uint8_t>(random.below(5));
        for (TrackSettings& t : g.tracks)
        {
            t.channel &= 0x0F;
            // Clears bits 4 and 5 and keeps the rest, so 0xFF becomes 0xCF.
            t.statusAndMode &= 0xCF;
            t.lowKey = 0;
            t.highKey = 127;
            t.playsInternally = 1;
        }
    }
    return g;
}

// Every sounding voice once: its whole update, or its envelopes alone.
void stepAllVoices(VoiceManager& vm, bool wholeUpdate)
{
    // The state is read when a voice's turn comes, so one that was freed earlier in the pass is
    // skipped.
    for (int v = 0; v < vm.voiceCount; ++v)
    {
        if (vm.voiceRecords[static_cast<std::size_t>(v)].state == voiceFree)
            continue;
        if (wholeUpdate)
            updateVoice(vm, v);
        else
            stepVoiceEnvelopes(vm, v);
    }
    // Time advances once per pass, before the lookup, so delayed starts due at the new time begin
    // now.
    ++vm.clock;
    vm.startDueDelayedStarts();
}

// `image` may be null: the engine reads it as an empty image.
void driveEngine(const FirmwareImage* image, const WaveRoms& waves, std::uint32_t seed)
{
    SCOPED_TRACE(std::string("wave ROMs ") + waves.name);
    // The same seed also selects the image and the wave ROMs in the callers; the xor gives the
    // sequence of operations a seed of its own.
    TestRandom random(seed ^ 0xE9u);
    auto engine = std::make_unique<SynthEngine>(image, waves.u25, waves.u26);
    VoiceManager& vm = *engine->voices;
    {
        const std::string fault = checkVoices(*engine);
        // A failed ASSERT returns from this function only, so the calling test goes on with its
        // next image.
        ASSERT_TRUE(fault.empty()) << "after construction: " << fault;
    }
    // The wave memory has the same size whatever the ROM lengths, including empty ones.
    EXPECT_EQ(engine->waveMemory.size(), kWaveMemorySize);
    // Effect types must fit five bits even when the sound records are noise.
    for (const DecodedSound& s : engine->romSounds)
        ASSERT_LE(s.effectType, 0x1F);

    for (int step = 0; step < 1000; ++step)
    {
        // The width of each range below is the weight of its operation: 12 to 25 gives 14 steps in
        // 100 to note-ons, 36 to 55 gives 20 to MIDI messages, and 97 to 99 leaves 3 for effect
        // changes.
        const std::uint32_t op = random.below(100);
        const int track = static_cast<int>(random.below(kTrackCount));
        if (op < 8)
        {
            // Any track number, including ones that do not exist.
            const std::int32_t t = random.chance(85) ? track : random.edgyInt();
            // Voices may still be sounding from earlier sounds. The check at the end of the step
            // requires that they point into the engine's sound arrays after the install too.
            installTrackSound(*engine, t,
                              random.chance(50) ? static_cast<std::int32_t>(random.below(200)) : random.edgyInt(),
                              randomRecord(random, *engine));
        }
        else if (op < 12)
        {
            vm.tracks[static_cast<std::size_t>(track)].sound = &engine->romSounds[random.below(kRomSoundCount)];
        }
        else if (op < 26)
        {
            noteOn(vm, random, track);
        }
        else if (op < 36)
        {
            noteOff(vm, random, track);
        }
        else if (op < 56)
        {
            midiEvent(*engine, random);
        }
        else if (op < 58)
        {
            applyGlobals(*engine, randomSettings(random));
        }
        else if (op < 66)
        {
            // Drawn once for the whole burst, so its 1 to 20 passes are either all full updates or
            // all envelope steps.
            const bool wholeUpdate = random.chance(70);
            for (int k = 1 + static_cast<int>(random.below(20)); k > 0; --k)
                stepAllVoices(vm, wholeUpdate);
        }
        else if (op < 72)
        {
            for (int k = 1 + static_cast<int>(random.below(8)); k > 0; --k)
                runControlTick(*engine);
        }
        else if (op < 80)
        {
            constexpr int kFrames = 96;
            // Both buffers start at zero and all 96 frames are tested. Frames beyond the number
            // rendered stay 0, which counts as finite.
            std::array<float, kFrames> left{}, right{};
            renderInternalFrames(*engine, left.data(), right.data(), 1 + static_cast<int>(random.below(kFrames)));
            for (int i = 0; i < kFrames; ++i)
                ASSERT_TRUE(std::isfinite(left[static_cast<std::size_t>(i)])
                            && std::isfinite(right[static_cast<std::size_t>(i)]));
        }
        else if (op < 88)
        {
            TrackState& t = vm.tracks[static_cast<std::size_t>(track)];
            // Writes straight into the track state, past the message and settings handling, to
            // reach combinations that those might not produce.
            switch (random.below(6))
            {
            case 0: t.transpose = static_cast<std::int8_t>(random.byte()); break;
            case 1: t.releaseOffset = static_cast<std::int8_t>(random.byte()); break;
            case 2: t.pressureMode = random.byte(); break;
            case 3: t.midiStatus = static_cast<std::uint8_t>(random.below(5)); break;
            case 4: t.lastKey = random.byte(); break;
            default: vm.midiMode = static_cast<std::uint8_t>(random.below(6)); break;
            }
        }
        else if (op < 91)
        {
            // The draw needs at least one voice, which the check at the end of the previous step
            // has established.
            const int v = static_cast<int>(random.below(static_cast<std::uint32_t>(vm.voiceCount)));
            Voice& x = vm.voiceRecords[static_cast<std::size_t>(v)];
            x.gainLeftAcc = random.chance(50) ? 0xA000 : 0; // audible or not when taken again
            if (x.state != voiceFree && random.chance(50))
            {
                // An envelope in any state at all, then stepped on.
                Envelope& env = x.env[random.below(3)];
                env.stage = static_cast<std::uint8_t>(random.below(8));
                env.value = random.next();
                env.target = random.next();
                env.rate = static_cast<std::int32_t>(random.next());
                env.falling = random.byte() & 1;
                env.levelScale = static_cast<std::int16_t>(random.next());
                env.timeOffset = static_cast<std::int16_t>(random.next());
                env.splitTime = static_cast<std::int16_t>(random.next());
                // Stepping one envelope can end the voice, so the list is looked up again before
                // each of the three.
                for (int k = 0; k < 3; ++k)
                    if (vm.listOf(v) != listFree)
                        (void)stepEnvelope(vm, v, k);
            }
        }
        else if (op < 94)
        {
            vm.releaseAllVoices();
        }
        else if (op < 97)
        {
            // Mostly few voices, so that stealing and reuse come often.
            vm.setVoiceCount(random.chance(60)   ? 1 + static_cast<int>(random.below(8))
                             : random.chance(70) ? static_cast<int>(random.below(kVoiceCount + 2))
                                                 : random.edgyInt());
        }
        else
        {
            std::array<std::uint8_t, kEffectParamCount> params{};
            for (auto& p : params)
                p = random.byte();
            // Remembered because a refused type must leave the last one in place.
            const std::uint8_t before = engine->lastEffectType;
            // The range 0 to 15 goes past the last accepted type on purpose: 5 is taken, while 13
            // must leave the earlier type unchanged.
            const int type = random.chance(70) ? static_cast<int>(random.below(16)) : random.edgyInt();
            changeEffect(*engine, type, params);
            // Only types 0..12 are taken; ROM sound 0's initial program may carry any of 0..31.
            ASSERT_EQ(engine->lastEffectType, type >= 0 && type <= 12 ? type : before);
        }
        // Runs after every operation, so the step and op in the message name the one that broke a
        // rule.
        const std::string fault = checkVoices(*engine);
        ASSERT_TRUE(fault.empty()) << "step " << step << " op " << op << ": " << fault;
    }

    // Released everything ends: damped voices fall to silence and are freed within a bounded time.
    vm.releaseAllVoices();
    for (int k = 0; k < 4000 && vm.list(listFree).count < vm.voiceCount; ++k)
        stepAllVoices(vm, true);
    const std::string fault = checkVoices(*engine);
    ASSERT_TRUE(fault.empty()) << "after the release: " << fault;
}

// Pairs the image with one of the four wave ROM choices by seed % 4: seed 6 gives index 2, the
// empty ROMs, and seed 4 starts again with the canonical ones.
void driveImage(const HostileImage& h, std::uint32_t seed)
{
    SCOPED_TRACE(h.name);
    const auto& waves = waveRomChoices();
    driveEngine(&h.image, waves[seed % waves.size()], seed);
}

TEST(UntrustedImage, EngineStaysConsistentOnTruncatedAndFilledImages)
{
    // The seed also counts the images, so consecutive ones take different wave ROMs.
    std::uint32_t seed = 0;
    for (const HostileImage& h : testrom::fixedHostileImages(canonicalImage()))
        driveImage(h, seed++);
    SCOPED_TRACE("no image");
    driveEngine(nullptr, waveRomChoices()[0], seed);
}

// Twenty seeds over four wave ROM choices give each choice five different images.
TEST(UntrustedImage, EngineStaysConsistentOnSeededImages)
{
    for (std::uint32_t seed = 0; seed < 20; ++seed)
        driveImage(testrom::seededHostileImage(canonicalImage(), seed), seed);
}

// The envelope and key helpers on any bytes: each result in its documented range.
TEST(UntrustedImage, EnvelopeAndKeyHelpersStayInTheirRanges)
{
    for (std::uint32_t seed = 0; seed < 8; ++seed)
    {
        const HostileImage h = testrom::seededHostileImage(canonicalImage(), seed);
        SCOPED_TRACE(h.name);
        const FirmwareImage& img = h.image;
        TestRandom random(seed);
        for (int curve = 0; curve < 4; ++curve)
            for (int sense = 0; sense < 16; ++sense)
                for (int velocity = 0; velocity < 128; ++velocity)
                {
                    // Reads the curve table entry itself, 128 bytes per curve: curve 2 at velocity
                    // 100 is 356 bytes into the table. The expected range depends on this byte.
                    const auto b = byteAtOffset(img, kVelocityCurveOffset + 128u * static_cast<std::uint32_t>(curve)
                                                         + static_cast<std::uint32_t>(velocity));
                    const std::int16_t scale = envelopeLevelScale(img, static_cast<std::uint8_t>(curve),
                                                                  static_cast<std::uint8_t>(sense), velocity);
                    // The range 2 to 256 is required only for table bytes up to 0x80. For larger
                    // ones the call above still runs, but its result is not judged.
                    if (b <= 0x80)
                    {
                        ASSERT_TRUE(scale >= 2 && scale <= 256)
                            << curve << " " << sense << " " << velocity << ": " << scale;
                    }
                }
        for (int k = 0; k < 16; ++k)
        {
            // Any index, negative or huge, must give a value that fits 16 unsigned bits.
            const std::int32_t r = rateAt(img, random.edgyInt());
            ASSERT_TRUE(r >= 0 && r <= 0xFFFF);
            Envelope env;
            env.value = random.next();
            setSegment(img, env, random.edgyInt(), random.edgyInt());
            // A rate of exactly 0 counts as falling.
            ASSERT_EQ(env.falling, env.rate <= 0);
            // The results are dropped; the steps only have to run without a fault from an
            // arbitrary value and segment.
            for (int n = 0; n < 64; ++n)
                (void)advanceEnvelope(env);
        }
        for (int k = 0; k < 64; ++k)
        {
            std::array<std::uint8_t, kVoiceBlockBytes> bytes{};
            for (auto& b : bytes)
                b = random.byte();
            VoiceBlock block{};
            decodeOscillatorBlock(block, bytes);
            // Runs to 255, beyond the MIDI range, because the helpers must also cope with keys
            // above 127.
            for (int key = 0; key < 256; ++key)
            {
                const int level = blockKeyLevel(block, key);
                // Reads as two cases: -1 is allowed only when keyLevelDepth is -128, and any other
                // result must lie from 0 to 127.
                ASSERT_TRUE(level == -1 ? block.keyLevelDepth == -128 : level >= 0 && level <= 127)
                    << key << ": " << level;
                const std::int16_t pitch = blockTargetPitch(block, key);
                ASSERT_TRUE(pitch >= 0 && pitch <= 0x7FFF);
            }
        }
    }
}

// A forged rate word above 0x8000 and a glide from a pitch below zero (an origin of key 128 or
// more reads as a negative pitch) make the legato product R(g) x (target - current) overflow 32 bits.
TEST(UntrustedImage, LegatoGlideStepWithAForgedRateWordWraps)
{
    testrom::FirmwareBuilder b = test::engineTablesBuilder();
    constexpr int g = 5;
    // Entries are two bytes wide, so entry 5 is at offsets 10 and 11. With both bytes 0xFF the
    // word is 0xFFFF in either byte order.
    b.mutableImage()[kRateTableOffset + 2 * g] = 0xFF;
    b.mutableImage()[kRateTableOffset + 2 * g + 1] = 0xFF;
    test::TestEngine t(b.image());
    test::SoundBytes s;
    s.enableVoices(1);
    s.plainBlock(0);
    s.playMode(0, 2);
    s.block(0, 36) = 0x80; // key track
    s.b[191] = g;          // glide time
    t.install(1, 1, s);
    t.noteOn(1, 60);
    const int v = t.vm().list(listActive).front();
    ASSERT_GE(v, 0);
    // Sets the lowest 16-bit pitch directly, so that the distance to the next target is as large
    // as it can be. The next note-on comes while key 60 is still held, which makes this same voice
    // glide.
    t.voice(v).currentPitch = INT16_MIN;
    t.noteOn(1, 127);
    // Key 127 gives 0x7F00, so the distance is 0x7F00 + 0x8000 = 0xFF00. Times 0xFFFF that is
    // 0xFEFF0100, too large for a signed 32-bit number. Shifted right by 15 it is 0x1FDFE, whose
    // low 16 bits are 0xFDFE, or -514 as the expected step.
    ASSERT_EQ(t.voice(v).targetPitch, 127 * 256);
    // Bits 15..30 of 0xFFFF x (0x7F00 + 0x8000), as the firmware's 32-bit product keeps them.
    EXPECT_EQ(t.voice(v).glideStep,
              wrap16(static_cast<std::int32_t>((std::int64_t{0xFFFF} * (0x7F00 + 0x8000)) >> 15)));
}

} // namespace
} // namespace vek
