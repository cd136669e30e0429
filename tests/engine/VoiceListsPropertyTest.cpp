/*
 * Drives a voice engine through long pseudo-random runs of events and checks after each step that
 * its voice lists, voice states and update ring still agree. One function builds five differing
 * sounds, and the test installs them on three tracks, then plays, releases, ticks and reconfigures
 * the same engine for 3000 steps per seed. The checker returns an empty string when all is well,
 * otherwise a text for the first broken rule, which the test asserts on together with the seed,
 * step and operation.
 */
#include <gtest/gtest.h>

#include <string>

#include "EngineTestSupport.h"

namespace vek {
namespace {

using test::SoundBytes;
using test::TestEngine;

// Every voice below the voice count is in exactly the list its state says (free ones in the free
// list, released and damped ones in the released list, playing ones in the active list), nothing
// is left in the started list after an event, and the update ring is one cycle over the voices.
std::string checkInvariants(TestEngine& t)
{
    VoiceManager& vm = t.vm();
    if (!test::ringIsOneCycle(vm))
        return "ring";
    if (vm.list(listStarted).count != 0)
        return "started list not empty";
    int total = 0;
    for (int l = 0; l < 4; ++l)
        total += vm.list(static_cast<VoiceListId>(l)).count;
    // Together with the one-list check per voice below, this total rules out surplus entries: six
    // voices in one list each account for all six entries, so none can be a duplicate or a voice
    // above the count.
    if (total != vm.voiceCount)
        return "lists hold " + std::to_string(total) + " of " + std::to_string(vm.voiceCount);
    for (int v = 0; v < kVoiceCount; ++v)
    {
        const Voice& x = t.voice(v);
        const int l = vm.listOf(v);
        if (v >= vm.voiceCount)
        {
            // Voices from the count upward must be free and in no list, for which listOf gives -1.
            // When the count drops from 6 to 4, voices 4 and 5 come under this rule.
            if (l != -1 || x.state != voiceFree)
                return "voice above the count in use: " + std::to_string(v);
            continue;
        }
        int lists = 0;
        for (int i = 0; i < 4; ++i)
            lists += vm.list(static_cast<VoiceListId>(i)).contains(v);
        if (lists != 1)
            return "voice in " + std::to_string(lists) + " lists: " + std::to_string(v);
        // Any state other than free, released or damped is expected in the active list.
        const int expected = x.state == voiceFree                                   ? listFree
                             : (x.state == voiceReleased || x.state == voiceDamped) ? listReleased
                                                                                    : listActive;
        if (l != expected)
            return "voice " + std::to_string(v) + " state " + std::to_string(x.state) + " in list " + std::to_string(l);
        // The two null tests are equal when both pointers are set or both are null, and either
        // case is a fault for a voice in use. Free voices are exempt.
        if (x.state != voiceFree && (x.voiceBlock == nullptr) == (x.zone == nullptr))
            return "voice without exactly one of block and zone: " + std::to_string(v);
    }
    return {};
}

// The order matters: the test puts entries 0 to 2 on tracks 1 to 3 at the start, while entries 3
// and 4 come in only through later random installs.
std::vector<SoundBytes> soundMix()
{
    std::vector<SoundBytes> sounds;
    SoundBytes poly;
    poly.enableVoices(7);
    for (int b = 0; b < 3; ++b)
        poly.plainBlock(b, b);
    poly.envelope(0, 2, {0, 127, 100, 80}, {3, 2, 4, 5});
    poly.b[192] = 12;
    sounds.push_back(poly);

    SoundBytes mono = poly;
    mono.enableVoices(3);
    mono.playMode(0, 1);
    mono.playMode(1, 2);
    mono.b[191] = 7;
    sounds.push_back(mono);

    SoundBytes delayed = poly;
    delayed.block(0, 58) = 3;
    delayed.block(1, 58) = 251;
    delayed.envelope(2, 2, {0, 127, 60, 30}, {1, 1, 1, 2}, 0x40); // self-releasing block 2
    delayed.block(2, 58) = 2;
    sounds.push_back(delayed);

    SoundBytes zones;
    zones.keyZone(0, 0, 50, 5, 4, 6);
    zones.keyZone(1, 51, 80, 6, 2, 3, true);
    zones.keyZone(2, 81, 127, kSilentZoneSample);
    sounds.push_back(zones);

    // Copied from the first sound, not from the single-mode one above, so it doesn't inherit that
    // one's play modes.
    SoundBytes legato = poly;
    legato.enableVoices(1);
    legato.playMode(0, 3);
    legato.envelope(0, 2, {0, 127, 127, 127}, {0, 0, 0, 1}, 0x80);
    sounds.push_back(legato);
    return sounds;
}

TEST(VoiceLists, StayConsistentUnderAnyMixOfEvents)
{
    const std::vector<SoundBytes> sounds = soundMix();
    for (std::uint32_t seed : {1u, 7u, 1234u, 99991u})
    {
        TestEngine t;
        std::uint32_t r = seed;
        // The product wraps modulo 2^32. The low bits of such a generator repeat quickly, so the
        // lowest eight are dropped before the remainder is taken. n must not be 0. Each call
        // advances r, so an added draw changes all that follows.
        auto next = [&](std::uint32_t n) {
            r = r * 1664525u + 1013904223u;
            return (r >> 8) % n;
        };
        t.vm().setVoiceCount(6);
        for (int track = 1; track <= 3; ++track)
            t.install(track, 10 + track, sounds[static_cast<std::size_t>(track - 1)]);

        for (int step = 0; step < 3000; ++step)
        {
            const std::uint32_t op = next(100);
            VoiceManager& vm = t.vm();
            const int track = 1 + static_cast<int>(next(3));
            TrackState& tr = vm.tracks[static_cast<std::size_t>(track)];
            if (op < 35)
            {
                t.noteOn(track, 30 + static_cast<int>(next(70)), 1 + static_cast<int>(next(127)));
            }
            else if (op < 65)
            {
                // With no key held the step changes nothing, and the remainder below is never
                // taken by 0.
                if (tr.heldCount > 0)
                {
                    // A note-off: the key leaves the held keys, then its starts and voices release.
                    const int i = static_cast<int>(next(static_cast<std::uint32_t>(tr.heldCount)));
                    // Read the serial before the shift, which overwrites slot i unless it is the
                    // last one.
                    const std::int32_t serial = tr.heldNotes[i].serial;
                    for (int j = i; j + 1 < tr.heldCount; ++j)
                        tr.heldNotes[j] = tr.heldNotes[j + 1];
                    --tr.heldCount;
                    vm.releaseDelayedStarts(serial);
                    // Works on a copy, because releasing a voice can change the live list during
                    // the walk. Each voice's current list is therefore checked again before it is
                    // released.
                    const VoiceList active = vm.list(listActive);
                    for (int k = 0; k < active.count; ++k)
                    {
                        const int v = active.voices[static_cast<std::size_t>(k)];
                        if (vm.listOf(v) != listActive || t.voice(v).noteSerial != serial)
                            continue;
                        if (t.voice(v).playMode == 0)
                            releaseVoice(vm, v);
                        else
                            releaseSingleModeVoice(vm, v);
                    }
                    vm.finishNoteEvent();
                }
            }
            else if (op < 85)
            {
                // The state is read just before each voice's turn, so a voice that has become free
                // by then is skipped.
                for (int v = 0; v < vm.voiceCount; ++v)
                    if (t.voice(v).state != voiceFree)
                        stepVoiceEnvelopes(vm, v);
                t.tickClock();
            }
            else if (op < 90)
            {
                const int v = static_cast<int>(next(static_cast<std::uint32_t>(vm.voiceCount)));
                t.voice(v).gainLeftAcc = 0xA000; // still audible when taken again
            }
            else if (op < 94)
            {
                // Numbers 0 to 7 differ from the initial 11 to 13. Nothing is released here first,
                // so the sound can change under held keys and sounding voices.
                t.install(track, static_cast<std::int32_t>(next(8)),
                          sounds[next(static_cast<std::uint32_t>(sounds.size()))]);
            }
            else if (op < 96)
            {
                vm.releaseAllVoices();
            }
            else if (op < 98)
            {
                // Gives 1 to 9 voices, so the count both shrinks and grows around the initial 6
                // while notes sound. It must stay above 0, as other operations draw a voice below
                // it.
                vm.setVoiceCount(1 + static_cast<int>(next(9)));
            }
            else
            {
                vm.ringPosition = static_cast<int>(next(static_cast<std::uint32_t>(vm.voiceCount)));
            }
            const std::string fault = checkInvariants(t);
            // The assertion leaves the whole test at the first fault, since later steps would run
            // on a state already broken.
            ASSERT_TRUE(fault.empty()) << "seed " << seed << " step " << step << " op " << op << ": " << fault;
        }
    }
}

} // namespace
} // namespace vek
