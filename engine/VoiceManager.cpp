/*
 * Turns note starts into playing voices: it picks a sound's blocks or zone, finds or steals a
 * voice for each, and keeps a voice in at most one of four lists. startNote and startDelayed fill
 * the shared note context, which startBlock, allocateVoice and setupVoice then read, so it must be
 * filled before they run. New voices gather in the started list until finishNoteEvent un-halts
 * those without a pending restart, places them in the update ring and moves them on. Starts with a
 * delay wait in a queue that is served by the clock or by the key's release.
 */
#include "engine/VoiceManager.h"

#include <algorithm>
#include <cstdlib>

#include "common/Arith.h"
#include "engine/Sound.h"
#include "engine/VoiceHooks.h"

namespace vek {

namespace {

bool validTrack(int t) { return t >= 0 && t < kTrackCount; }

// A left or right gain accumulator above this counts as still audible and makes setupVoice defer
// the restart.
constexpr std::uint16_t kAudibleGain = 0x9600;

} // namespace

bool VoiceList::contains(int v) const
{
    for (int i = 0; i < count; ++i)
        if (voices[static_cast<std::size_t>(i)] == v)
            return true;
    return false;
}

// The pointers are kept as given, so what they point to must outlive the manager. The lists stay
// empty, and no voice can be allocated, until resetVoiceLists fills the free list.
VoiceManager::VoiceManager(const FirmwareImage* img, Oscillator* osc, const DecodedSound* rom,
                           std::int32_t* activeCount)
    : image(img), oscillators(osc), romSounds(rom), activeOscillatorCount(activeCount)
{
    for (int v = 0; v < kVoiceCount; ++v)
        voiceRecords[static_cast<std::size_t>(v)].oscillator = v;
}

// Voices at or above voiceCount are in no list after a reset and give -1.
int VoiceManager::listOf(int voice) const
{
    for (int l = 0; l < 4; ++l)
        if (lists[static_cast<std::size_t>(l)].contains(voice))
            return l;
    return -1;
}

// Keeps the handed-out serial in newestNoteSerial, so several startNote calls after one call here
// share it. The counter wraps at 32 bits instead of overflowing.
std::int32_t VoiceManager::takeNoteSerial()
{
    newestNoteSerial = noteSerialCounter;
    noteSerialCounter = wrapAdd32(noteSerialCounter, 1);
    return newestNoteSerial;
}

// The sound is looked up at each call, so a delayed start plays what the track holds when it comes
// due, not what it held when queued.
const DecodedSound* VoiceManager::noteSound() const
{
    return validTrack(note.soundTrack) ? tracks[static_cast<std::size_t>(note.soundTrack)].sound : nullptr;
}

void VoiceManager::setNoteKeys(int soundTrack, int key)
{
    note.key = key & 0x7F;
    const int transpose = validTrack(soundTrack) ? tracks[static_cast<std::size_t>(soundTrack)].transpose : 0;
    // The sum is cut to a byte before the clamp: key 5 with transpose -12 becomes 249, which then
    // clamps to 108 and not to 21.
    note.rawKey = static_cast<std::uint8_t>(note.key + transpose);
    note.clampedKey = std::clamp(note.rawKey, 21, 108);
}

void VoiceManager::moveVoiceToList(VoiceListId id, int voice, bool atFront)
{
    if (voice < 0 || voice >= kVoiceCount)
        return;
    // Taking the voice out of all four lists first keeps it from being listed twice. It also
    // guarantees room for the insertion, since at most 127 other voices can remain in a list of
    // 128.
    for (auto& l : lists)
    {
        // Compacts in place and keeps the order, which stealing relies on to find the voice that
        // was listed first.
        int w = 0;
        for (int r = 0; r < l.count; ++r)
            if (l.voices[static_cast<std::size_t>(r)] != voice)
                l.voices[static_cast<std::size_t>(w++)] = l.voices[static_cast<std::size_t>(r)];
        l.count = w;
    }
    VoiceList& l = lists[static_cast<std::size_t>(id)];
    const auto v8 = static_cast<std::uint8_t>(voice);
    if (atFront)
    {
        for (int i = l.count; i > 0; --i)
            l.voices[static_cast<std::size_t>(i)] = l.voices[static_cast<std::size_t>(i - 1)];
        l.voices[0] = v8;
    }
    else
    {
        l.voices[static_cast<std::size_t>(l.count)] = v8;
    }
    ++l.count;
}

// ---- note start -----------------------------------------------------------------------------

void VoiceManager::startNote(int track, int sourceTrack, int key, int velocity)
{
    if (!validTrack(track) || !validTrack(sourceTrack))
        return;
    TrackState& t = tracks[static_cast<std::size_t>(track)];
    // A track refused here also keeps its last key unchanged.
    if (t.sound == nullptr || t.midiStatus == 2 || t.midiStatus == 3)
        return;
    note.soundTrack = track;
    note.sourceTrack = sourceTrack;
    note.velocity = velocity & 0x7F;
    setNoteKeys(track, key);
    note.pressureFlag = t.pressureMode != 0;
    // takeNoteSerial must have run for this note-on before, or the note would carry the serial of
    // the previous one.
    note.serial = newestNoteSerial;

    const DecodedSound& sound = *t.sound;
    if (sound.usesVoiceBlocks())
    {
        // Blocks run from 2 down to 0, so when several start at once, the lowest-numbered one
        // leaves its values in the note context.
        for (int b = 2; b >= 0; --b)
        {
            const std::uint8_t delay = sound.voice[b].delay;
            if (delay == 0)
                startBlock(b);
            else
                queueBlockStart(b, delay);
        }
    }
    else
    {
        startZone(sound);
    }
    // Written only after the blocks have started, because startBlock still needs the previous key
    // for its glide origin.
    t.lastKey = static_cast<std::uint8_t>(note.key);
}

bool VoiceManager::queueBlockStart(int block, std::uint8_t delay)
{
    const DecodedSound* sound = noteSound();
    if (sound == nullptr || block < 0 || block > 2 || delayedCount >= kMaxDelayedStarts)
        return false;
    DelayedStart& e = delayedStarts[static_cast<std::size_t>(delayedCount++)];
    const bool onRelease = delay == kDelayOnRelease;
    // A delay of 50 queued at clock 1000 is due at 1050; -1 keeps the entry out of the clock's
    // reach until its key is released.
    e.due = onRelease ? -1 : clock + delay;
    e.soundTrack = note.soundTrack;
    e.sourceTrack = note.sourceTrack;
    e.block = block;
    e.noReleaseFlag = !onRelease && (sound->voice[block].env[2].envFlags & 1);
    // Bit 0 of the velocity gives way to the flag: velocity 101 is stored as 100 without the flag,
    // and 100 as 101 with it.
    e.velocity = e.noReleaseFlag | (note.velocity & ~1);
    e.key = note.key;
    e.noteSerial = note.serial;
    e.active = 1;
    e.onRelease = onRelease;
    return true;
}

bool velocityPasses(int velocityThreshold, int velocity)
{
    // The mask leaves a multiple of 4 from 0 to 124. A threshold of 5 gives 90 & 0x7C = 88, so
    // velocities from 88 pass; -5 gives the same limit but passes those below 88. A threshold of 0
    // passes everything.
    const int t = (std::abs(velocityThreshold) * 18) & 0x7C;
    return velocityThreshold >= 0 ? velocity >= t : velocity < t;
}

int blockKeyLevel(const VoiceBlock& block, int k)
{
    const int d = block.keyLevelDepth;
    const int lo = block.keyLow;
    const int hi = block.keyHigh;
    // Depth -128 selects a hard key range, the case that answers -1 and so keeps the block silent;
    // the sloped cases go down to 0 at depth 127 or -127 and still sound.
    if (d == -128)
        return (lo <= k && k <= hi) ? 127 : -1;
    if (d >= 0)
    {
        if (k >= hi)
            return 127;
        if (k < lo)
            return 127 - d;
        if (hi <= lo) // unreachable through the comparisons above; the bytes come from outside
            return 127;
        // The position in the range as a 16-bit fraction. With depth 64, range 40..80 and key 50,
        // f is 16384 and the level is 127 - 64 + 16 = 79.
        const int f = (((k - lo) << 16) / (hi - lo)) & 0xFFFF;
        return 127 - d + ((f * d) >> 16);
    }
    if (k <= lo)
        return 127;
    if (k >= hi)
        return 127 + d;
    if (hi <= lo)
        return 127;
    // The mirrored slope, measured from the high key. With depth -64, range 40..80 and key 50, f
    // is 49152 and the level is 127 - 64 + 48 = 111.
    const int f = (((hi - k) << 16) / (hi - lo)) & 0xFFFF;
    return 127 + d - ((f * d) >> 16);
}

// Checks the block's switch, velocity threshold and key range in turn, and returns without taking
// a voice if one fails. Mode 0 goes straight to a new voice; the other modes first look for a
// voice to reuse.
void VoiceManager::startBlock(int b)
{
    const DecodedSound* sound = noteSound();
    if (sound == nullptr || b < 0 || b > 2 || sound->voiceEnabled[b] != 1)
        return;
    const VoiceBlock& block = sound->voice[b];
    if (!velocityPasses(block.velocityThreshold, note.velocity))
        return;
    const int level = blockKeyLevel(block, note.rawKey);
    if (level < 0)
        return;
    note.keyLevel = level;

    // MIDI modes 3 and 4 turn a mode 0 block into mode 3, so it too reuses its voice instead of
    // adding one.
    int m = block.playMode;
    if (m == 0 && (midiMode == 3 || midiMode == 4))
        m = 3;
    note.playMode = static_cast<std::uint8_t>(m);
    if (m == 0)
    {
        note.glideTime = 0;
        allocateVoice(b, 0);
        return;
    }

    const TrackState& t = tracks[static_cast<std::size_t>(note.soundTrack)];
    // Only the high byte is replaced, by the track's last key plus the coarse pitch; the low byte
    // stays from the previous origin. Last key 60, coarse pitch 12 and an old origin of 0x3C40
    // give 0x4840.
    note.glideOrigin = static_cast<std::int16_t>((static_cast<std::uint8_t>(block.coarsePitch + t.lastKey) << 8)
                                                 | (static_cast<std::uint16_t>(note.glideOrigin) & 0xFF));

    // A single-mode block reuses its voice: same sound track, block and source track.
    auto matches = [&](int v) {
        const Voice& x = voiceRecords[static_cast<std::size_t>(v)];
        // The key is not compared, since a new key is meant to take over the voice. The null test
        // leaves out zone voices.
        return x.voiceBlock != nullptr && x.soundTrack == note.soundTrack && x.block == b
               && x.sourceTrack == note.sourceTrack;
    };
    int found = -1;
    for (VoiceListId id : {listReleased, listActive, listStarted})
    {
        const VoiceList& l = lists[id];
        for (int i = 0; i < l.count && found < 0; ++i)
        {
            const int v = l.voices[static_cast<std::size_t>(i)];
            // A damped voice is already fading out for reuse, so it cannot carry the new note.
            if (id == listReleased && voiceRecords[static_cast<std::size_t>(v)].state == voiceDamped)
                continue;
            if (matches(v))
                found = v;
        }
        if (found >= 0)
            break;
    }
    if (found >= 0)
    {
        reuseSingleVoice(found, b, m);
        return;
    }
    // With no voice to take over, only mode 2 glides, from the last-key origin set above.
    note.glideTime = m == 2 ? sound->glideTime() : 0;
    allocateVoice(b, m);
}

// Handles three cases: a released voice is damped and the note gets a fresh set-up, mode 1
// restarts on another voice if one is free, and the other modes keep the voice running and only
// move its pitch.
void VoiceManager::reuseSingleVoice(int voice, int b, int m)
{
    const DecodedSound* sound = noteSound();
    Voice& v = voiceRecords[static_cast<std::size_t>(voice)];
    if (sound == nullptr || v.voiceBlock == nullptr)
        return;
    const int g = sound->glideTime();

    if (v.state == voiceReleased)
    {
        damp(*this, voice, kFastDampIndex);
        v.freezePressure();
        note.glideTime = m == 2 ? g : 0;
        // With no free voice, the voice just damped is set up again itself.
        const int f = lists[listFree].front();
        setupVoice(f >= 0 ? f : voice, b, m);
        return;
    }

    // Replaces the last-key origin with the pitch sounding now, so a note that interrupts a glide
    // goes on from where that glide had got to.
    note.glideOrigin = v.currentPitch;
    note.glideTime = g;
    if (m == 1)
    {
        const int f = lists[listFree].front();
        if (f >= 0)
        {
            // The old voice fades at the sound's own damping rate, capped at 99, while the new one
            // starts beside it.
            moveVoiceToList(listReleased, voice, false);
            damp(*this, voice, std::min<int>(sound->dampingRate(), 99));
            setupVoice(f, b, m);
        }
        else
        {
            setupVoice(voice, b, m);
        }
        return;
    }

    // Legato: the voice keeps playing and glides to the new key.
    v.targetPitch = blockTargetPitch(*v.voiceBlock, note.rawKey);
    // The envelopes are not restarted, and the velocity stays that of the note that set the voice
    // up.
    v.key = note.key;
    v.noteSerial = note.serial;
    v.pressureMode = note.pressureFlag ? pressureFollows : pressureNone;
    if (g == 0)
    {
        v.currentPitch = v.targetPitch;
        v.glideStep = 0;
    }
    else
    {
        // The rate is a fraction of 0x8000: a rate of 0x0800 is 1/16, so a rise of 12 semitones
        // (3072) gives a step of 192. A downward glide gives a negative step.
        const std::int32_t diff = v.targetPitch - v.currentPitch;
        // A forged rate word above 0x8000 can carry the product past 32 bits: it wraps there.
        v.glideStep = wrap16(asr32(wrapMul32(rateAt(*image, g), diff), 15));
    }
    v.state = voicePlaying;
    // A voice started by this very event stays in the started list, so the end of the event
    // still un-halts it and links it into the ring.
    if (listOf(voice) != listStarted)
        moveVoiceToList(listActive, voice, false);
}

// Voices join the active and released lists at the back, so the first match is the one that has
// been there longest.
int VoiceManager::firstWithPriority(VoiceListId id, int priority) const
{
    const VoiceList& l = lists[id];
    for (int i = 0; i < l.count; ++i)
    {
        const int v = l.voices[static_cast<std::size_t>(i)];
        if (voiceRecords[static_cast<std::size_t>(v)].stealPriority == priority)
            return v;
    }
    return -1;
}

// Looks for priority 0, then 1, then any voice, and at each stage tries released voices before
// active ones. A block of priority 0 or 1 stops at its own level and cannot take a higher voice.
// The started list is not searched, so voices begun by the current event are not stolen from it.
int VoiceManager::stealVoice(int p)
{
    int v = firstWithPriority(listReleased, 0);
    if (v < 0)
        v = firstWithPriority(listActive, 0);
    if (v < 0)
    {
        if (p == 0)
            return -1;
        v = firstWithPriority(listReleased, 1);
        if (v < 0)
            v = firstWithPriority(listActive, 1);
        if (v < 0)
        {
            if (p == 1)
                return -1;
            v = lists[listReleased].front();
            if (v < 0)
                v = lists[listActive].front();
            if (v < 0)
                return -1;
        }
    }
    const Voice& x = voiceRecords[static_cast<std::size_t>(v)];
    // A voice of the same priority that still waits for its deferred restart has not been heard
    // yet and is left alone.
    if (x.stealPriority == p && x.restartPending)
        return -1;
    return v;
}

void VoiceManager::allocateVoice(int b, int m)
{
    const DecodedSound* sound = noteSound();
    if (sound == nullptr || b < 0 || b > 2)
        return;
    const VoiceBlock& block = sound->voice[b];
    const int slowDamp = std::min<int>(sound->dampingRate(), 99);

    // The same key struck again: its released voices are damped.
    const VoiceList released = lists[listReleased];
    int matchCount = 0;
    int last = -1;
    int beforeLast = -1;
    // Walks a copy of the released list, so a change to the real list cannot disturb it. Each
    // match is damped at the sound's rate, and the one before it is then damped fast. With matches
    // A, B and C in that order, A and B end up fast and only C keeps the slower fade.
    for (int i = 0; i < released.count; ++i)
    {
        const int v = released.voices[static_cast<std::size_t>(i)];
        const Voice& x = voiceRecords[static_cast<std::size_t>(v)];
        if (x.voiceBlock == nullptr || x.clampedKey != note.clampedKey || x.soundTrack != note.soundTrack
            || x.block != b)
            continue;
        damp(*this, v, slowDamp);
        if (last >= 0)
            damp(*this, last, kFastDampIndex);
        beforeLast = last;
        last = v;
        ++matchCount;
    }

    int chosen = lists[listFree].front();
    // With no free voice, the second newest match is taken if there is one, so the newest can
    // finish its fade; a single match is taken itself.
    if (chosen < 0 && matchCount > 0)
        chosen = matchCount >= 2 ? beforeLast : last;
    if (chosen < 0)
        chosen = stealVoice(block.stealPriority);
    // Nothing may be stolen, so this block is not started.
    if (chosen < 0)
        return;
    setupVoice(chosen, b, m);
}

// Copies the note context into the voice record, starts the envelopes and completes the set-up. A
// silent voice starts its oscillator now; an audible one is marked restartPending and has its
// oscillator halted and its first filter pulled down.
void VoiceManager::setupVoice(int voice, int b, int m)
{
    const DecodedSound* sound = noteSound();
    if (sound == nullptr)
        return;
    Voice& v = voiceRecords[static_cast<std::size_t>(voice)];
    Oscillator& o = oscillators[v.oscillator];
    const VoiceBlock& block = sound->voice[b];
    // Audibility is judged before anything touches the accumulators.
    const bool audible = v.gainLeftAcc > kAudibleGain || v.gainRightAcc > kAudibleGain;

    v.state = voicePlaying;
    v.soundTrack = note.soundTrack;
    v.sourceTrack = note.sourceTrack;
    v.block = b;
    v.key = note.key;
    v.clampedKey = note.clampedKey;
    v.noteSerial = note.serial;
    // This points into the track's sound, so the sound must stay in place for as long as the voice
    // refers to it.
    v.voiceBlock = &block;
    v.zone = nullptr;
    v.velocity = note.velocity;
    v.modVelocity = note.velocity;
    v.pressureMode = note.pressureFlag ? pressureFollows : pressureNone;
    v.pressure = 0;
    v.heldPressure = 0;
    v.stealPriority = block.stealPriority;
    v.playMode = static_cast<std::uint8_t>(m);
    v.noSample = 0;
    v.restartPending = audible;
    if (audible)
    {
        v.gainLeftStep = 0;
        v.gainRightStep = 0;
        v.filterAStep = 0;
        // The step is -0x800 held as 0xF800 in 16 bits, and is set only when the second filter
        // stands above 0xE000.
        v.filterBStep = v.filterBAcc > 0xE000 ? static_cast<std::uint16_t>(-0x800) : 0;
        o.halted = 1;
    }
    startEnvelopes(*this, voice);
    // Must come before the oscillator starts: its first update may free the voice again, and a
    // later move would pull it back out of the free list.
    moveVoiceToList(listStarted, voice, false);
    note.lastVoice = voice;
    setupBlockVoice(*this, voice);

    if (v.restartPending)
    {
        // The real start waits for the voice's next update; meanwhile the first filter closes.
        const std::uint16_t a = v.filterAAcc;
        if (a >= 0x2000)
        {
            v.filterAAcc = 0x2000;
            // The cutoff moves by a sixteenth of the accumulator's drop, in four equal parts: from
            // 0xA000 the drop is 0x8000, each step is 0x200 and together they take off 0x800. An
            // accumulator below 0x2000 is left as it is.
            const auto step = static_cast<std::uint16_t>(((a - 0x2000) / 4) >> 4);
            for (int i = 0; i < 4; ++i)
                o.cutoffA = static_cast<std::uint16_t>(o.cutoffA - step);
        }
    }
    else
    {
        startVoiceOscillator(*this, voice);
    }
}

void VoiceManager::startZone(const DecodedSound& sound)
{
    const KeyZone* zone = nullptr;
    // Zones are matched by the received key without transpose, and the first match wins where
    // ranges overlap.
    for (const KeyZone& z : sound.zone)
        if (z.lowKey <= note.key && note.key <= z.highKey)
        {
            zone = &z;
            break;
        }
    if (zone == nullptr || zone->sample == kSilentZoneSample)
        return;

    int voice = lists[listFree].front();
    if (voice < 0)
    {
        // Priority 0 is tried before 1, and released before active. Voices with a priority above 1
        // are not taken for a zone.
        for (auto [id, p] : {std::pair{listReleased, 0}, {listActive, 0}, {listReleased, 1}, {listActive, 1}})
        {
            voice = firstWithPriority(id, p);
            if (voice >= 0)
                break;
        }
        if (voice < 0)
            return;
        const Voice& x = voiceRecords[static_cast<std::size_t>(voice)];
        if (x.stealPriority == 1 && x.restartPending)
            return;
    }

    Voice& v = voiceRecords[static_cast<std::size_t>(voice)];
    v.state = voicePlaying;
    // A zone voice does not defer its start, even when taken from a sounding voice; a flag left
    // set would keep finishNoteEvent from un-halting it.
    v.restartPending = 0;
    v.soundTrack = note.soundTrack;
    v.sourceTrack = note.sourceTrack;
    v.block = -1;
    v.voiceBlock = nullptr;
    v.zone = zone;
    v.key = note.key;
    v.clampedKey = note.clampedKey;
    v.noteSerial = note.serial;
    v.velocity = note.velocity;
    v.modVelocity = note.velocity;
    v.pressureMode = note.pressureFlag ? pressureFollows : pressureNone;
    v.pressure = 0;
    v.heldPressure = 0;
    v.stealPriority = 0;
    v.playMode = 0;
    v.noSample = 0;
    // Clears what the previous note left in all three envelopes before setupZoneVoice starts the
    // amplitude one.
    for (Envelope& e : v.env)
        e = Envelope{};
    moveVoiceToList(listStarted, voice, false);
    note.lastVoice = voice;
    setupZoneVoice(*this, voice);
}

// ---- end of a note event and the update ring ------------------------------------------------

void VoiceManager::unlinkFromRing(int voice)
{
    // The position must move on first, or it would go on pointing at a voice outside the ring. The
    // voice's own links stay stale until linkBefore rewrites them.
    if (ringPosition == voice)
        ringPosition = ringNext[static_cast<std::size_t>(voice)];
    const int p = ringPrevious[static_cast<std::size_t>(voice)];
    const int n = ringNext[static_cast<std::size_t>(voice)];
    ringNext[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(n);
    ringPrevious[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(p);
}

// Expects the voice to be unlinked already and the next one to be in the ring.
void VoiceManager::linkBefore(int voice, int next)
{
    const int p = ringPrevious[static_cast<std::size_t>(next)];
    ringNext[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(voice);
    ringPrevious[static_cast<std::size_t>(voice)] = static_cast<std::uint8_t>(p);
    ringNext[static_cast<std::size_t>(voice)] = static_cast<std::uint8_t>(next);
    ringPrevious[static_cast<std::size_t>(next)] = static_cast<std::uint8_t>(voice);
}

// Works in two passes over a copy of the started list: the first un-halts and links the voices,
// the second moves them to their lists, which changes the real list.
void VoiceManager::finishNoteEvent()
{
    const VoiceList started = lists[listStarted];
    for (int i = 0; i < started.count; ++i)
    {
        const int voice = started.voices[static_cast<std::size_t>(i)];
        if (!lists[listStarted].contains(voice)) // freed again by its first update
            continue;
        const Voice& v = voiceRecords[static_cast<std::size_t>(voice)];
        Oscillator& o = oscillators[v.oscillator];
        if (!v.restartPending)
        {
            o.ended = 0;
            o.halted = 0;
        }
        // The ring holds only voices below voiceCount, and a ring of one has no order to change.
        if (voice >= voiceCount || voiceCount < 2)
            continue;
        unlinkFromRing(voice);
        int target = ringPosition;
        // A pending restart goes in four places later: with the ring in number order and the
        // position at 5, it lands between 8 and 9.
        if (v.restartPending)
            for (int s = 0; s < 4; ++s)
                target = ringNext[static_cast<std::size_t>(target)];
        linkBefore(voice, target);
    }
    for (int i = 0; i < started.count; ++i)
    {
        const int voice = started.voices[static_cast<std::size_t>(i)];
        if (listOf(voice) != listStarted)
            continue;
        const bool released = voiceRecords[static_cast<std::size_t>(voice)].state == voiceReleased;
        moveVoiceToList(released ? listReleased : listActive, voice, false);
    }
}

// ---- delayed starts -------------------------------------------------------------------------

void VoiceManager::startDelayed(const DelayedStart& e)
{
    if (!validTrack(e.soundTrack) || !validTrack(e.sourceTrack))
        return;
    const TrackState& t = tracks[static_cast<std::size_t>(e.soundTrack)];
    note.soundTrack = e.soundTrack;
    note.sourceTrack = e.sourceTrack;
    note.velocity = e.velocity;
    // The keys are worked out again with the transpose in force now, not the one at queueing time.
    setNoteKeys(e.soundTrack, e.key);
    // An entry whose key was released in the meantime no longer belongs to a held note, so it
    // takes the newest serial and does not follow pressure.
    if (e.active)
    {
        note.serial = e.noteSerial;
        note.pressureFlag = t.pressureMode != 0;
    }
    else
    {
        note.serial = newestNoteSerial;
        note.pressureFlag = 0;
    }
    // Stays -1 if no voice gets set up, which releaseDelayedStarts checks.
    note.lastVoice = -1;
    startBlock(e.block);
}

void VoiceManager::startDueDelayedStarts()
{
    int i = 0;
    for (int guard = 0; i < delayedCount && guard < 4 * kMaxDelayedStarts; ++guard)
    {
        // Copied because the slot is overwritten when the queue closes up, which happens before
        // the start. The index then stays, as the next entry has moved into its place.
        const DelayedStart e = delayedStarts[static_cast<std::size_t>(i)];
        if (e.due < 0 || e.due > clock)
        {
            ++i;
            continue;
        }
        std::copy(delayedStarts.begin() + i + 1, delayedStarts.begin() + delayedCount, delayedStarts.begin() + i);
        --delayedCount;
        startDelayed(e);
        // Each due start is an event of its own, so its voices are linked and listed before the
        // next one allocates.
        finishNoteEvent();
    }
}

// Does not end the event itself: voices started here stay in the started list until the caller
// runs finishNoteEvent.
void VoiceManager::releaseDelayedStarts(std::int32_t serial)
{
    int i = 0;
    for (int guard = 0; i < delayedCount && guard < 4 * kMaxDelayedStarts; ++guard)
    {
        DelayedStart& entry = delayedStarts[static_cast<std::size_t>(i)];
        if (entry.noteSerial != serial)
        {
            ++i;
            continue;
        }
        if (entry.noReleaseFlag)
        { // self-releasing blocks still start when due
            entry.active = 0;
            ++i;
            continue;
        }
        const DelayedStart e = entry;
        std::copy(delayedStarts.begin() + i + 1, delayedStarts.begin() + delayedCount, delayedStarts.begin() + i);
        --delayedCount;
        // The key went up before the delay ran out, so this start is dropped.
        if (!e.onRelease)
            continue;
        startDelayed(e);
        const int voice = note.lastVoice;
        if (voice < 0)
            continue;
        Voice& v = voiceRecords[static_cast<std::size_t>(voice)];
        if (v.state == voiceFree || v.voiceBlock == nullptr || listOf(voice) != listStarted)
            continue;
        // Envelopes with flag bit 0 set are not sent into release and run on by themselves.
        for (int k = 0; k < 3; ++k)
            if (!(v.voiceBlock->env[k].envFlags & 1))
                startReleaseSegment(*this, voice, k);
        v.state = voiceReleased; // moves to the released list at the end of the event
    }
}

// ---- freeing, reset, voice count, panic ------------------------------------------------------

void VoiceManager::freeVoice(int voice)
{
    if (voice < 0 || voice >= kVoiceCount)
        return;
    // Goes to the front of the free list, so the voice freed last is the next one taken.
    moveVoiceToList(listFree, voice, true);
    Voice& v = voiceRecords[static_cast<std::size_t>(voice)];
    v.state = voiceFree;
    // Zero gains also make the next setupVoice treat the voice as silent and start it at once.
    v.gainLeftAcc = v.gainRightAcc = 0;
    v.filterAAcc = v.filterBAcc = 0;
    v.gainLeftStep = v.gainRightStep = 0;
    v.filterAStep = v.filterBStep = 0;
    Oscillator& o = oscillators[v.oscillator];
    o.gainLeft = o.gainRight = 0;
    o.ended = 1;
    o.halted = 1;
}

void VoiceManager::resetVoiceLists()
{
    for (auto& l : lists)
        l.count = 0;
    for (int v = 0; v < voiceCount; ++v)
    {
        Voice& x = voiceRecords[static_cast<std::size_t>(v)];
        x = Voice{};
        x.oscillator = v;
        Oscillator& o = oscillators[v];
        o.ended = 1;
        o.halted = 1;
        o.gainLeft = o.gainRight = 0;
        // Each voice goes in at the front, so the highest number is taken first: voice 31 out of
        // 32.
        moveVoiceToList(listFree, v, true);
        // Closes the ring over the voices in use: with 32 voices, 31 is followed by 0 and 0 is
        // preceded by 31.
        ringNext[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v + 1) % voiceCount);
        ringPrevious[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v + voiceCount - 1) % voiceCount);
    }
    ringPosition = 0;
    *activeOscillatorCount = voiceCount;
    delayedCount = 0;
}

void VoiceManager::setVoiceCount(int count)
{
    const int n = std::clamp(count, 1, kVoiceCount);
    // An unchanged count returns early and leaves the sounding notes alone; a real change cuts
    // them all.
    if (n == voiceCount)
        return;
    // Voices beyond the new count must be silenced here, because resetVoiceLists only reaches
    // those below it.
    for (int v = n; v < kVoiceCount; ++v)
        freeVoice(v);
    voiceCount = n;
    resetVoiceLists();
    for (auto& t : tracks)
        t.heldCount = 0;
}

void VoiceManager::releaseAllVoices()
{
    for (auto& t : tracks)
        t.heldCount = 0;
    // Emptied so that no waiting block starts after the panic.
    delayedCount = 0;
    for (int v = 0; v < voiceCount; ++v)
    {
        Voice& x = voiceRecords[static_cast<std::size_t>(v)];
        if (x.state == voiceFree)
            continue;
        // Voices fade out quickly instead of being cut, and wait in the released list, where new
        // notes can take them.
        damp(*this, v, kFastDampIndex);
        x.freezePressure();
        moveVoiceToList(listReleased, v, false);
    }
}

} // namespace vek
