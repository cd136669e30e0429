/*
 * Moves the three envelopes of a voice through their segments and frees the voice when the third
 * one ends. A value holds the level in its upper 16 bits and a fraction below; each step adds the
 * rate, and once the target is passed the stage decides the next segment. Voices with a voice
 * block run attack, two decays, then sustain, repeat or release, while zone voices use the third
 * envelope alone for a hold and a fall. Starting, releasing and damping set up a segment, and
 * stepVoiceEnvelopes carries it on from there.
 */
#include "engine/Envelope.h"

#include <algorithm>

#include "common/Arith.h"
#include "engine/Sound.h"
#include "engine/VoiceManager.h"

namespace vek {

namespace {

constexpr std::uint32_t kSampleFlagsOffset = 0xA196;
constexpr std::int32_t kZoneFallFactor = -0xFE00;

int clampTime(int t) { return std::clamp(t, 0, 99); }

// Velocity lowers the time index: time 50 with sense 7 and velocity 64 gives 50 - (63 * 64 >> 7) =
// 19. At velocity 127 the same settings give -12, so callers clamp the result.
int attackTime(std::uint8_t time, std::uint8_t sense, int velocity)
{
    return (time & 0x7F) - ((((sense << 3) | sense) * velocity) >> 7);
}

// Falls from the current level to 0 at time index i (release segment and damping).
void releaseFrom(const FirmwareImage& image, Envelope& env, int index)
{
    const std::int32_t r = rateAt(image, index);
    env.target = 0;
    // At level 0 the product below would be 0 and the release would never end. Counting down from
    // 0x7FFF by r gives it the usual length instead.
    if (env.value <= 0xFFFF)
    {
        env.rate = wrapNeg32(r);
        env.value = 0x7FFF;
    }
    else
    {
        env.value &= 0xFFFF0000u;
        env.rate = wrapMul32(wrapMul32(r, -static_cast<std::int32_t>(env.value >> 16)), 2);
    }
    env.falling = env.rate <= 0;
    env.stage = stageRelease;
}

// The fall of a zone voice to silence.
void startZoneFall(const FirmwareImage& image, Envelope& env, std::uint8_t releaseTime)
{
    env.target = 0;
    env.value &= 0xFFFF0000u;
    // The slope does not depend on the current level: it is the one releaseFrom would choose for
    // level 0x7F00, so a quieter voice reaches 0 sooner.
    env.rate = wrapMul32(rateAt(image, std::min<int>(releaseTime, 99)), kZoneFallFactor);
    env.falling = 1;
}

// The repeat of an amplitude envelope restarts a sampled wave from its start (or its end).
void restartOscillator(VoiceManager& vm, const Voice& v)
{
    // Reads v.voiceBlock unchecked; stepEnvelope calls this after its own null check.
    const FirmwareImage& image = vm.firmware();
    const VoiceBlock& block = *v.voiceBlock;
    const std::uint32_t start = longAt(image, v.descriptorAddress + 2);
    const std::uint32_t end = longAt(image, v.descriptorAddress + 10);
    const std::uint8_t flagIndex = byteAt(image, v.descriptorAddress + 9);
    const std::uint8_t flags = byteAtOffset(image, kSampleFlagsOffset + flagIndex);
    Oscillator& o = vm.oscillators[v.oscillator];
    // A reversed start forces backward play from the end address; otherwise bit 6 of the sample's
    // flags gives the direction.
    o.backward = block.reverseStart ? 1 : ((flags >> 6) & 1);
    o.position = (block.reverseStart ? end : start) & 0x1FFFFF00u;
    o.ended = 0;
    o.halted = 0;
}

} // namespace

// Clamps the index to 0..99 itself, so callers may pass times that an offset has pushed out of
// range.
std::int32_t rateAt(const FirmwareImage& image, int index)
{
    return wordAtOffset(image, kRateTableOffset + 2u * static_cast<std::uint32_t>(clampTime(index)));
}

// The rate is 2 * r * distance, so a segment's length depends on the time index and not on how far
// it goes. With r = 0x100 and a distance of 0x1000 each step adds 0x200000, and the target
// 0x10000000 away is reached after 128 steps.
void setSegment(const FirmwareImage& image, Envelope& env, std::int32_t level, int index)
{
    const auto target = static_cast<std::uint16_t>(level);
    const auto current = static_cast<std::uint16_t>(env.value >> 16);
    const std::int32_t r = rateAt(image, index);
    env.target = static_cast<std::uint32_t>(target) << 16;
    if (target == current)
    {
        // A hold still lasts its time: the low half is filled so the count runs down from 0x7FFF.
        env.rate = wrapNeg32(r);
        env.value = (env.value & 0xFFFF0000u) | 0x7FFFu;
    }
    else
    {
        // The distance is a signed 16-bit value, so a segment may rise by at most 0x7FFF.
        const auto diff = static_cast<std::int16_t>(static_cast<std::uint16_t>(target - current));
        env.rate = wrapMul32(wrapMul32(r, diff), 2);
        // A leftover fraction would shift the step on which the target is met.
        env.value &= 0xFFFF0000u;
    }
    env.falling = env.rate <= 0;
}

// Returns true when the segment has ended: a rise ends at the target or above, a fall only below
// it. The difference is taken as signed, so a hold at level 0 that runs from 0x7F to -1 still
// counts as below. A rate of 0 with falling set and the value on target never ends, which is how
// sustain works.
bool advanceEnvelope(Envelope& env)
{
    env.value += static_cast<std::uint32_t>(env.rate);
    const bool notBelow = static_cast<std::int32_t>(env.value - env.target) >= 0;
    return notBelow != static_cast<bool>(env.falling);
}

// The factor that turns a level byte into a 16-bit level. Sense 0 gives 256 whatever the velocity,
// so level 127 becomes 0x7F00. Sense 7 gives 138 for a curve byte of 0 and 256 for one of 0x80.
// Each curve has 128 bytes, so velocity must stay within 0..127.
std::int16_t envelopeLevelScale(const FirmwareImage& image, std::uint8_t curve, std::uint8_t sense, int velocity)
{
    // Outside the image the curve byte reads 0 like every other byte, so c is 0x80 there.
    const std::uint32_t offset = kVelocityCurveOffset + 128u * curve + static_cast<std::uint32_t>(velocity);
    const std::int64_t c = static_cast<std::uint8_t>(0x80 - byteAtOffset(image, offset));
    const std::int64_t s = ((sense & 0xFE) << 15) | (sense << 19);
    return static_cast<std::int16_t>((std::int64_t{0x40000000} - s * c) >> 22);
}

// The split applies to a rise of at least 0x3001 with a time index of 21 or more; stepEnvelope
// adds the last part when the first has ended.
void startAmplitudeAttack(const FirmwareImage& image, int velocity, Envelope& env, std::uint8_t time,
                          std::uint8_t sense, std::int32_t level, bool isAmplitude)
{
    const int a = attackTime(time, sense, velocity);
    const std::int32_t current = env.level();
    if (isAmplitude && level - current >= 0x3001 && a >= 21)
    {
        // A long rise is split: most of it, then the last 0x1400 at the same time index.
        env.splitTime = static_cast<std::int16_t>(a - 10);
        setSegment(image, env, level - 0x1400, std::min(a - 10, 99));
        env.stage = stageSplitAttack;
    }
    else
    {
        setSegment(image, env, level, clampTime(a));
        env.stage = stageAttack;
    }
}

// Starts all three envelopes from level[0] towards level[1]. A voice without a voice block is left
// as it is.
void startEnvelopes(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    if (v.voiceBlock == nullptr)
        return;
    const FirmwareImage& image = vm.firmware();
    const VoiceBlock& block = *v.voiceBlock;
    for (int k = 0; k < 3; ++k)
    {
        const EnvelopeParams& p = block.env[k];
        Envelope& e = v.env[k];
        e = Envelope{};
        e.levelScale = envelopeLevelScale(image, p.velocityCurve, p.velocityLevelSense, v.velocity);
        // This is 0x120000 * (key - 64), so key 64 is neutral. With a rate scale of 1, key 96
        // gives 9 and a time offset of -9. The offset applies to the two decays, not to attack or
        // release.
        const std::int64_t keyTerm = std::int64_t{v.clampedKey} * 0x120000 - 0x4800000;
        e.timeOffset = static_cast<std::int16_t>(-((p.keyRateScale * keyTerm) >> 22));
        e.value = static_cast<std::uint32_t>(p.level[0] * e.levelScale) << 16;
        const std::int32_t level1 = p.level[1] * e.levelScale;
        if (k < 2)
        {
            setSegment(image, e, level1, clampTime(attackTime(p.time[0], p.velocityTimeSense, v.velocity)));
            e.stage = stageAttack;
        }
        else
        {
            startAmplitudeAttack(image, v.velocity, e, p.time[0], p.velocityTimeSense, level1, true);
        }
    }
}

// Adds the track's release offset to the envelope's signed time byte; no valid track means offset
// 0.
void startReleaseSegment(VoiceManager& vm, int voice, int k)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    if (v.voiceBlock == nullptr)
        return;
    const int offset = (v.soundTrack >= 0 && v.soundTrack < kTrackCount)
                           ? vm.tracks[static_cast<std::size_t>(v.soundTrack)].releaseOffset
                           : 0;
    const int t = offset + static_cast<std::int8_t>(v.voiceBlock->env[k].time[3]);
    // Time 80 with offset 30 gives 110 and is capped at 99; time 60 with offset -70 gives 0.
    const int index = (t > 127 || t < -128) ? 99 : (t < 0 ? 0 : std::min(t, 99));
    releaseFrom(vm.firmware(), v.env[k], index);
}

// Chooses what follows a segment that has just ended. True means the envelope is done, and for the
// third envelope the caller then frees the voice.
bool stepEnvelope(VoiceManager& vm, int voice, int k)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    const FirmwareImage& image = vm.firmware();
    Envelope& e = v.env[k];
    // Removes the overshoot. After a hold the value lies just under its target, which would read
    // as one level lower.
    e.value = e.target;

    if (v.zone != nullptr)
    {
        if (e.stage != stageZoneHold)
            return true;
        // Also ends a fall begun by releaseVoice, which leaves the stage at stageZoneHold: its
        // level is 0 by now.
        if (e.level() <= 0xFF)
            return true;
        startZoneFall(image, e, v.zone->releaseTime);
        e.stage = stageRelease;
        return false;
    }
    if (v.voiceBlock == nullptr)
        return false;

    const EnvelopeParams& p = v.voiceBlock->env[k];
    switch (e.stage)
    {
    case stageAttack:
        setSegment(image, e, p.level[2] * e.levelScale, clampTime((p.time[1] & 0x7F) + e.timeOffset));
        e.stage = stageDecay1;
        return false;
    case stageSplitAttack:
    {
        const std::int32_t r = rateAt(image, e.splitTime);
        // Adds the 0x1400 held back by startAmplitudeAttack. The factor 0x2800 is 2 * 0x1400, the
        // same formula as in setSegment, and stageAttack then leads on to the first decay.
        e.target = (e.value & 0xFFFF0000u) + 0x14000000u;
        e.rate = wrapMul32(r, 0x2800);
        e.value &= 0xFFFF0000u;
        e.falling = 2 * r <= 0;
        e.stage = stageAttack;
        return false;
    }
    case stageDecay1:
        setSegment(image, e, p.level[3] * e.levelScale, clampTime((p.time[2] & 0x7F) + e.timeOffset));
        e.stage = stageDecay2;
        return false;
    case stageDecay2:
        // Flag 1 makes the envelope release by itself and wins over flag 2, which repeats it from
        // the attack. With neither it sustains.
        if (p.envFlags & 1)
        {
            startReleaseSegment(vm, voice, k);
            return e.level() < 0x100;
        }
        if (p.envFlags & 2)
        {
            if (k == 2 && v.voiceBlock->wave < 84)
                restartOscillator(vm, v);
            startAmplitudeAttack(image, v.velocity, e, p.time[0], p.velocityTimeSense, p.level[1] * e.levelScale,
                                 k == 2);
            return false;
        }
        e.rate = 0;
        e.falling = 1;
        e.stage = stageSustain;
        // Sustaining below level 0x100 counts as finished, so an amplitude envelope that decays to
        // silence gives up its voice while the key is still down.
        return e.level() < 0x100;
    case stageSustain: return false;
    case stageRelease:
        // The first two envelopes can finish before the voice does. The value is 0 here and stays
        // there: a leftover rate moves it, the segment ends at once and stepEnvelope puts it back
        // on the target.
        e.rate &= 0xFFFF;
        e.target = e.value & 0xFFFFu;
        e.falling = e.rate == 0;
        e.stage = stageFinished;
        return true;
    default: return false;
    }
}

// Returns true if the voice was freed, after which its record must not be used as a sounding
// voice. The results of the first two envelopes do not end it.
bool stepVoiceEnvelopes(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    for (int k = v.zone != nullptr ? 2 : 0; k < 3; ++k)
    {
        if (!advanceEnvelope(v.env[k]))
            continue;
        if (stepEnvelope(vm, voice, k) && k == 2)
        {
            vm.freeVoice(voice);
            return true;
        }
    }
    return false;
}

// Enters at full level with no attack; the hold is counted in the low half, from 0x7FFF down past
// the target.
void startZoneEnvelope(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    if (v.zone == nullptr)
        return;
    const KeyZone& z = *v.zone;
    for (Envelope& e : v.env)
        e = Envelope{};
    Envelope& e = v.env[2];
    e.levelScale = envelopeLevelScale(vm.firmware(), z.velocityCurve, z.velocityLevelSense, v.velocity);
    const auto level = static_cast<std::uint16_t>(z.level * e.levelScale);
    e.target = static_cast<std::uint32_t>(level) << 16;
    e.value = e.target | 0x7FFFu;
    e.rate = wrapNeg32(rateAt(vm.firmware(), std::min<int>(z.holdTime, 99)));
    e.falling = 1;
    e.stage = stageZoneHold;
}

void releaseVoice(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    if (v.zone != nullptr)
    {
        Envelope& e = v.env[2];
        // A zone marked noRelease plays its hold out, and a fall that stepEnvelope has already
        // started is not begun again.
        if (!v.zone->noRelease && e.stage != stageRelease)
            startZoneFall(vm.firmware(), e, v.zone->releaseTime);
    }
    else if (v.voiceBlock != nullptr)
    {
        for (int k = 0; k < 3; ++k)
            if (!(v.voiceBlock->env[k].envFlags & 1)) // self-releasing envelopes keep running
                startReleaseSegment(vm, voice, k);
    }
    v.state = voiceReleased;
    vm.moveVoiceToList(listReleased, voice, false);
}

// Handles a key release in single mode: while other keys are held the sound passes to one of them,
// otherwise the voice is released. Without a valid source track or voice block it is a plain
// release.
void releaseSingleModeVoice(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    const int s = v.sourceTrack;
    if (s < 0 || s >= kTrackCount || v.voiceBlock == nullptr)
    {
        releaseVoice(vm, voice);
        return;
    }
    TrackState& source = vm.tracks[static_cast<std::size_t>(s)];
    if (source.heldCount <= 0)
    {
        source.lastKey = static_cast<std::uint8_t>(v.clampedKey);
        releaseVoice(vm, voice);
        return;
    }

    // Last-note priority: the newest key still held takes the voice over.
    const HeldNote held = source.heldNotes[0];
    const int t = v.soundTrack;
    NoteContext& note = vm.note;
    note.soundTrack = t;
    note.sourceTrack = s;
    vm.setNoteKeys(t, held.key);
    note.serial = held.serial;
    note.velocity = v.velocity;
    note.pressureFlag = (t >= 0 && t < kTrackCount) && vm.tracks[static_cast<std::size_t>(t)].pressureMode != 0;
    if (vm.noteSound() == nullptr)
    {
        releaseVoice(vm, voice);
        return;
    }

    // These two modes carry the same voice on to the held key, so it is not released.
    if (v.playMode == 2 || v.playMode == 3)
    {
        vm.reuseSingleVoice(voice, v.block, note.playMode);
        return;
    }
    // Block and delay are read before startBlock, which may give this very voice to the new note.
    const int block = v.block;
    const std::uint8_t delay = v.voiceBlock->delay;
    if (delay == 0)
    {
        // Cleared so that a number left by an earlier note cannot pass for the voice started here.
        note.lastVoice = -1;
        vm.startBlock(block);
        // The new note took over this voice; releasing it now would cut that note off.
        if (note.lastVoice == voice)
            return;
    }
    else
    {
        vm.queueBlockStart(block, delay);
    }
    releaseVoice(vm, voice);
}

// Fades the third envelope out at the given time index while the other two carry on.
// stepVoiceEnvelopes frees the voice when the fall ends. Unlike releaseVoice, this does not move
// the voice to another list.
void damp(VoiceManager& vm, int voice, int index)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    releaseFrom(vm.firmware(), v.env[2], index);
    // releaseFrom takes the direction from the sign of the rate; here it is a fall whatever the
    // rate.
    v.env[2].falling = 1;
    v.state = voiceDamped;
}

} // namespace vek
