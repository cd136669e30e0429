/*
 * Turns MIDI messages and settings records into changes of the track states and the voices.
 * handleMidiEvent parses a message, notes its values for the effects, routes it to a track and
 * calls the handler for its kind, while applyGlobals takes in a whole settings record. A key press
 * and its voices are tied by a note serial: note-on stores it in the track's held list, and
 * note-off looks it up there and releases the voices that carry it. Voices that a pedal holds
 * after their key is up wait in listReleased.
 */
#include "engine/Tracks.h"

#include <algorithm>
#include <span>

#include "engine/Effects.h"
#include "engine/Envelope.h"
#include "engine/MidiRouting.h"
#include "engine/Sound.h"
#include "engine/SynthEngine.h"
#include "engine/VoiceManager.h"

namespace vek {

namespace {

bool validTrack(int t) { return t >= 0 && t < kTrackCount; }

// Clamps numbers that come from settings or voices, such as currentTrack, so they cannot index
// outside the array: -1 gives track 0 and 20 gives track 16.
TrackState& trackAt(VoiceManager& vm, int t)
{
    return vm.tracks[static_cast<std::size_t>(std::clamp(t, 0, kTrackCount - 1))];
}

// The caller must have checked that heldCount is below kMaxHeldNotes, as the shift writes one
// entry past the present end. The ranges overlap, so the copy has to run from the back.
void pushHeldNote(VoiceManager& vm, TrackState& t, int key)
{
    std::copy_backward(t.heldNotes, t.heldNotes + t.heldCount, t.heldNotes + t.heldCount + 1);
    t.heldNotes[0].key = static_cast<std::uint8_t>(key);
    t.heldNotes[0].serial = vm.takeNoteSerial();
    ++t.heldCount;
}

// Stores the pressure of this moment, so it is kept apart from later changes to v.pressure.
void freezePressure(Voice& v)
{
    v.pressureMode = pressureFrozen;
    v.heldPressure = v.pressure;
}

// Key release of one voice (no pedal holds it).
void releaseByKey(VoiceManager& vm, int voice)
{
    // Play mode 0 is poly; the single-voice modes 1..3 have a release path of their own.
    if (vm.voiceRecords[static_cast<std::size_t>(voice)].playMode == 0)
        releaseVoice(vm, voice);
    else
        releaseSingleModeVoice(vm, voice);
}

// Applies `f` to every voice of a snapshot of the list that is still in that list: lists change
// while the voices are released or moved.
template <typename F>
void forEachVoiceIn(VoiceManager& vm, VoiceListId id, F&& f)
{
    // This has to be a copy by value. If the list holds voices 5 and 9 and handling 5 also moves 9
    // away, the listOf test skips 9; voices that join the list meanwhile are not visited.
    const VoiceList copy = vm.list(id);
    for (int i = 0; i < copy.count; ++i)
    {
        const int voice = copy.voices[static_cast<std::size_t>(i)];
        if (vm.listOf(voice) == id)
            f(voice, vm.voiceRecords[static_cast<std::size_t>(voice)]);
    }
}

// Runs before routing, so it also records messages that no track accepts.
void captureForEffects(EffectCapture& cap, const ChannelMessage& m)
{
    switch (m.kind())
    {
    case 0x90:
        // Velocity 0 is a key release and must not replace the last struck key.
        if (m.data2 != 0)
        {
            cap.key = m.data1;
            cap.velocity = m.data2;
        }
        break;
    case 0xB0:
        switch (m.data1)
        {
        case 1: cap.cc1 = m.data2; break;
        case 4: cap.cc4 = m.data2; break;
        case 64: cap.cc64 = m.data2; break;
        case 71: cap.cc71 = m.data2; break;
        default: break;
        }
        break;
    case 0xD0: cap.pressure = m.data1; break;
    // Only the high seven bits of the bend are kept, so the centre is 64.
    case 0xE0: cap.bend = m.data2; break;
    default: break;
    }
}

} // namespace

// Decodes into a local first and then copies field by field, so manager state outside the record,
// such as the voices and their lists, stays as it is.
void applyGlobals(SynthEngine& engine, const GlobalsUpdate& record)
{
    VoiceManager& vm = *engine.voices;
    MidiGlobals g;
    decodeGlobals(record, g);
    vm.masterTune = g.masterTune;
    vm.bendRange = g.bendRange;
    vm.midiMode = g.midiMode;
    vm.baseChannel = g.baseChannel;
    vm.controllersEnabled = g.controllersEnabled;
    vm.programChangeEnabled = g.programChangeEnabled;
    vm.layerFilter = g.layerFilter;
    vm.firstSelectedTrack = g.firstSelectedTrack;
    vm.currentTrack = g.currentTrack;
    std::copy(std::begin(g.layerTracks), std::end(g.layerTracks), vm.layerTracks.begin());
    vm.layerCount = g.layerCount;
    vm.layerBase = g.layerBase;
    vm.trackBank = g.trackBank;
    for (int k = 0; k < kTrackCount; ++k)
    {
        // Only settings are replaced. The track's sound, held keys and controller values are left
        // alone, so notes that are down can still be released.
        const DecodedTrackSettings d = decodeTrackSettings(record.tracks[k]);
        TrackState& t = vm.tracks[static_cast<std::size_t>(k)];
        t.channel = d.channel;
        t.midiStatus = d.midiStatus;
        t.pressureMode = d.pressureMode;
        t.sustainEnabled = d.sustainEnabled;
        t.lowKey = d.lowKey;
        t.highKey = d.highKey;
        t.transpose = d.transpose;
        t.trackVolume = d.trackVolume;
        t.trackPan = d.trackPan;
        t.busSetting = d.busSetting;
        t.playsInternally = d.playsInternally;
    }
    // An effect type above 12 leaves the present effect running; the settings above have been
    // applied all the same.
    if (record.effectType <= 12)
        changeEffect(engine, record.effectType, std::span<const std::uint8_t, kEffectParamCount>(record.effectParams));
}

// Plays the track's own sound. A track without a sound returns before the key is recorded, so the
// later note-off finds nothing and does nothing.
void noteOn(VoiceManager& vm, int track, int key, int velocity)
{
    if (!validTrack(track))
        return;
    TrackState& t = vm.tracks[static_cast<std::size_t>(track)];
    if (t.sound == nullptr)
        return;
    key &= 0x7F;
    // Drops the pressure left from the last time this key was down, before the new voices can read
    // it.
    t.keyPressure[key] = 0;
    // With a full list the note is dropped altogether: a voice started without a held entry could
    // not be found again by noteOff.
    if (t.heldCount >= kMaxHeldNotes)
        return;
    pushHeldNote(vm, t, key);
    vm.startNote(track, track, key, velocity);
}

// Starts one voice group per layered track whose key range contains the key, all under a single
// held entry on the receiving track, so that one note-off ends them together.
void noteOnLayered(VoiceManager& vm, int track, int key, int velocity)
{
    if (!validTrack(track) || vm.layerCount <= 0)
        return;
    key &= 0x7F;
    const int base = vm.layerBase;
    // Bit n stands for track base + n: with base 1, track 3 sets bit 2.
    std::uint32_t mask = 0;
    const int count = std::min<int>(vm.layerCount, static_cast<int>(vm.layerTracks.size()));
    for (int i = 0; i < count; ++i)
    {
        const int k = vm.layerTracks[static_cast<std::size_t>(i)];
        // Keeps the shift below within 0..15 and the index inside the track array.
        if (k < base || k > base + 15 || !validTrack(k))
            continue;
        const TrackState& lt = vm.tracks[static_cast<std::size_t>(k)];
        if (lt.lowKey <= key && key <= lt.highKey)
            mask |= 1u << (k - base);
    }
    // No layer covers this key, so nothing is recorded and the receiving track does not sound
    // either.
    if (mask == 0)
        return;
    TrackState& t = vm.tracks[static_cast<std::size_t>(track)];
    t.keyPressure[key] = 0;
    if (t.heldCount >= kMaxHeldNotes)
        return;
    pushHeldNote(vm, t, key);
    // With base 0 the mask only decides whether the note plays at all; the sound is the receiving
    // track's own.
    if (base == 0)
    {
        if (t.sound != nullptr)
            vm.startNote(track, track, key, velocity);
        return;
    }
    const int first = base + 8 * (vm.trackBank ? 1 : 0);
    if (vm.layerFilter)
        for (int j = 0; j < 8; ++j)
            if (!vm.tracks[static_cast<std::size_t>((first + j) & 15)].playsInternally)
                mask &= ~(1u << j);
    // When no layer is left in the low eight bits, the receiving track's own sound plays instead.
    if ((mask & 0xFFu) == 0)
    {
        if (t.sound != nullptr)
            vm.startNote(track, track, key, velocity);
        return;
    }
    // Goes downwards, so the lowest track starts last. The first argument changes with each layer,
    // while the second stays the track that holds the key.
    for (int j = 7; j >= 0; --j)
        if ((mask >> j) & 1u)
            if (validTrack(first + j)) // a window past track 16 starts nothing
                vm.startNote(first + j, track, key, velocity);
}

// Releases the newest press of the key. Its voices end at once, or move to listReleased if a pedal
// holds them.
void noteOff(VoiceManager& vm, int track, int key)
{
    if (!validTrack(track))
        return;
    TrackState& t = vm.tracks[static_cast<std::size_t>(track)];
    key &= 0x7F;
    int found = -1;
    // The list is newest first, so if a key is held twice, this finds the later press and leaves
    // the earlier one for the next note-off.
    for (int i = 0; i < t.heldCount; ++i)
        if (t.heldNotes[i].key == key)
        {
            found = i;
            break;
        }
    if (found < 0)
        return;
    // Read before the shift below overwrites the entry.
    const std::int32_t serial = t.heldNotes[found].serial;
    std::copy(t.heldNotes + found + 1, t.heldNotes + t.heldCount, t.heldNotes + found);
    --t.heldCount;

    vm.releaseDelayedStarts(serial);
    forEachVoiceIn(vm, listActive, [&](int voice, Voice& v) {
        if (v.noteSerial != serial)
            return;
        freezePressure(v);
        // The pedal is read from the track that holds the key, but the permission from the track
        // whose sound plays. In a layered note one layer can therefore sustain while another ends.
        const TrackState& soundTrack = trackAt(vm, v.soundTrack);
        if (t.sustain != 0 && soundTrack.sustainEnabled)
        {
            // A sostenuto voice keeps its state, because the release of the sustain pedal frees
            // only voices marked voiceSustained.
            if (v.state != voiceSostenuto)
                v.state = voiceSustained;
            vm.moveVoiceToList(listReleased, voice, false);
        }
        else if (v.state == voiceSostenuto)
            vm.moveVoiceToList(listReleased, voice, false);
        else
            releaseByKey(vm, voice);
    });
}

// Stores the value in the track state first and then, for the two pedals 64 and 66, updates the
// voices already sounding.
void controlChange(VoiceManager& vm, int track, bool allTracks, int controller, int value)
{
    if (!validTrack(track))
        return;
    const auto set = [&](TrackState& t) {
        switch (controller)
        {
        case 1: t.modWheel = static_cast<std::uint8_t>(value); break;
        case 4: t.foot = static_cast<std::uint8_t>(value); break;
        case 7: t.volume = static_cast<std::uint8_t>(value); break;
        case 64: t.sustain = static_cast<std::uint8_t>(value); break;
        case 66: t.sostenuto = static_cast<std::uint8_t>(value); break;
        case 71: t.timbre = static_cast<std::uint8_t>(value); break;
        // Centred on 64: value 64 gives 0, value 0 gives -64 and value 127 gives 63.
        case 72: t.releaseOffset = static_cast<std::int8_t>(value - 64); break;
        default: break;
        }
    };
    // A global message sets tracks 0..8, not all 17.
    if (allTracks)
        for (int k = 0; k <= 8; ++k)
            set(vm.tracks[static_cast<std::size_t>(k)]);
    else
    {
        set(vm.tracks[static_cast<std::size_t>(track)]);
        // Values for track 0 are passed on to the first selected track as well.
        if (track == 0)
            set(trackAt(vm, vm.firstSelectedTrack));
    }

    // Compares the source track, not the sound track, so a pedal reaches every layer of a note.
    const auto selected = [&](const Voice& v) { return allTracks || v.sourceTrack == track; };
    if (controller == 64)
    {
        // Pedal up: only voices whose key is already up are in this list, so keys still down go on
        // sounding.
        if (value < 64)
            forEachVoiceIn(vm, listReleased, [&](int voice, Voice& v) {
                if (v.state == voiceSustained && selected(v))
                    releaseByKey(vm, voice);
            });
        else
            forEachVoiceIn(vm, listActive, [&](int, Voice& v) {
                if (selected(v))
                    freezePressure(v);
            });
    }
    else if (controller == 66)
    {
        // Only voices active at this moment are marked, so notes played after the pedal went down
        // are not held by it.
        if (value >= 64)
            forEachVoiceIn(vm, listActive, [&](int, Voice& v) {
                if (selected(v))
                {
                    v.state = voiceSostenuto;
                    freezePressure(v);
                }
            });
        else
        {
            // The key is still down for voices in this list, so they return to normal playing and
            // end with their note-off.
            forEachVoiceIn(vm, listActive, [&](int, Voice& v) {
                if (selected(v) && v.state == voiceSostenuto)
                    v.state = voicePlaying;
            });
            forEachVoiceIn(vm, listReleased, [&](int, Voice& v) {
                if (selected(v) && v.state == voiceSostenuto)
                    v.state = voiceSustained;
            });
        }
    }
}

// Points a track at a ROM sound without using a pool slot, which lets chooseSoundSlot reuse the
// slot the track pointed into before, once no voice needs it. On track 0 the program goes to the
// current track instead, and that track's timbre and release offset return to neutral.
void programChange(SynthEngine& engine, int track, int program)
{
    VoiceManager& vm = *engine.voices;
    if (program < 0 || program >= kRomSoundCount || !validTrack(track))
        return;
    const DecodedSound* sound = &engine.romSounds[static_cast<std::size_t>(program)];
    TrackState& current = trackAt(vm, vm.currentTrack);
    if (track != 0)
        vm.tracks[static_cast<std::size_t>(track)].sound = sound;
    else
    {
        current.sound = sound;
        current.timbre = 0;
        current.releaseOffset = 0;
    }
    const TrackState& t0 = vm.tracks[0];
    // The current track takes over the live controller values of track 0, so a pedal or wheel
    // keeps its position across the change.
    current.bend = t0.bend;
    current.modWheel = t0.modWheel;
    current.foot = t0.foot;
    current.volume = t0.volume;
    current.sustain = t0.sustain;
    current.sostenuto = t0.sostenuto;
}

void handleMidiEvent(SynthEngine& engine, const std::uint8_t* bytes, int count)
{
    ChannelMessage m;
    if (!readChannelMessage(bytes, count, m))
        return;
    captureForEffects(engine.effectCapture, m);

    VoiceManager& vm = *engine.voices;
    std::uint8_t channels[kTrackCount];
    for (int k = 0; k < kTrackCount; ++k)
        channels[k] = vm.tracks[static_cast<std::size_t>(k)].channel;
    const MidiRoute route = routeMessage(vm.midiMode, vm.baseChannel, vm.trackBank, channels, m);
    if (!route.accepted)
        return;
    const int t = route.global ? 0 : std::clamp(route.target, 0, kTrackCount - 1);
    TrackState& track = vm.tracks[static_cast<std::size_t>(t)];

    switch (m.kind())
    {
    case 0x90:
        if (route.global)
            break;
        // In MIDI a note-on with velocity 0 means note-off.
        if (m.data2 == 0)
            noteOff(vm, t, m.data1);
        else if (route.layered)
            noteOnLayered(vm, t, m.data1, m.data2);
        else
            noteOn(vm, t, m.data1, m.data2);
        break;
    case 0x80:
        if (!route.global)
            noteOff(vm, t, m.data1);
        break;
    case 0xA0:
        if (!route.global)
            track.keyPressure[m.data1] = m.data2;
        break;
    case 0xB0:
        switch (m.data1)
        {
        case 1:
        case 4:
        case 7:
        case 64:
        case 66:
        case 71:
        case 72:
            if (vm.controllersEnabled)
                controlChange(vm, t, route.global, m.data1, m.data2);
            break;
        case 101:
        case 100:
        case 6:
        case 38:
            // Controllers 101 and 100 select a registered parameter, and 6 and 38 carry its value.
            // The selection is copied back to the manager because the parts arrive as separate
            // messages.
            if (m.channel() == vm.baseChannel)
            {
                RpnState rpn{vm.rpnMsb, vm.rpnLsb};
                applyRpnController(rpn, vm.bendRange, vm.masterTune, m.data1, m.data2);
                vm.rpnMsb = rpn.msb;
                vm.rpnLsb = rpn.lsb;
            }
            break;
        default: break;
        }
        break;
    case 0xC0:
        // A global program change arrives as track 0 and so lands on the current track.
        if (vm.programChangeEnabled && m.data1 < kRomSoundCount)
            programChange(engine, t, m.data1);
        break;
    case 0xD0:
        // Channel pressure overwrites the value of all 128 keys, so voices need to read only the
        // per-key table.
        if (!route.global)
            std::fill(std::begin(track.keyPressure), std::end(track.keyPressure), m.data1);
        break;
    case 0xE0:
        // Covers the same tracks 0..8 as a global controller.
        if (route.global)
            for (int k = 0; k <= 8; ++k)
                vm.tracks[static_cast<std::size_t>(k)].bend = m.data2;
        else
        {
            track.bend = m.data2;
            if (t == 0)
                trackAt(vm, vm.firstSelectedTrack).bend = m.data2;
        }
        break;
    default: break;
    }
    // Reached by every accepted message, not only by notes; the early returns above skip it.
    vm.finishNoteEvent();
}

} // namespace vek
