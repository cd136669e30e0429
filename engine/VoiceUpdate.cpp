// The voice side of the engine between note events: the rest of a voice's set-up, the start of
// its oscillator, the periodic update (envelopes, LFO, random source, pitch, filters, gains,
// scanning loops and the end of one-shot waves) and zone voices.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/Arith.h"
#include "engine/Envelope.h"
#include "engine/Render.h"
#include "engine/Sound.h"
#include "engine/SynthEngine.h"
#include "engine/VoiceHooks.h"
#include "engine/VoiceManager.h"
#include "engine/VoiceMath.h"

namespace vek {

namespace {

// A scan record whose first long has this value holds no position; startVoiceOscillator then takes
// a neighbouring one.
constexpr std::uint32_t kWaveGap = 0x1DCAA07Fu;

// Clamping the index means a track number out of range still yields a valid track, the nearest
// one.
const TrackState& trackOf(const VoiceManager& vm, int t)
{
    return vm.tracks[static_cast<std::size_t>(std::clamp(t, 0, kTrackCount - 1))];
}

// The second addition uses the already updated random2, so the order of the two lines shapes the
// sequence: from random1 = 1 and random2 = 0 it returns 2, then 5. The pair is shared by the
// voices, and a state of 0, 0 would stay there.
std::int16_t nextRandom(VoiceManager& vm)
{
    vm.random2 = wrapAdd16(vm.random2, vm.random1);
    vm.random1 = wrapAdd16(vm.random1, vm.random2);
    return vm.random1;
}

std::int32_t envelopeLevel(const Envelope& e) { return static_cast<std::int16_t>(e.level()); }

// The 15 modulation sources of a voice (value as int16).
std::int32_t sourceValue(const VoiceManager& vm, const Voice& v, int source)
{
    // Timbre comes from the sound track, while the played controllers (foot, bend, modulation
    // wheel) come from the source track. The two can differ for one voice. Source 11 and numbers
    // from 15 up give 0, which setupBlockVoice uses to switch a source off.
    const TrackState& T = trackOf(vm, v.soundTrack);
    const TrackState& S = trackOf(vm, v.sourceTrack);
    switch (source)
    {
    case 0: return v.lfoOutput;
    case 1: return envelopeLevel(v.env[0]);
    case 2: return envelopeLevel(v.env[1]);
    case 3: return envelopeLevel(v.env[2]);
    case 4: return v.randomValue;
    case 5: return v.randomWalk;
    case 6: return wrap16(v.velocity * 256 + (v.modVelocity & 0xFF));
    // Centred on key 60, so that key gives 0 and key 72 gives 3072.
    case 7: return v.clampedKey * 256 - 0x3C00;
    case 8: return T.timbre * 256;
    case 9: return S.foot * 256;
    case 10: return S.bend * 256;
    case 12: return S.modWheel * 256;
    case 13: return v.pressure * 256;
    case 14: return 0x7FFF;
    default: return 0;
    }
}

std::uint8_t busFor(const TrackState& T, std::uint8_t outputBus)
{
    // A track setting of 0 to 2 overrides the sound's own bus. The result is rotated by one, so 2
    // becomes 3 and an outputBus of 3 becomes 0.
    const int b = T.busSetting <= 2 ? T.busSetting : outputBus;
    return static_cast<std::uint8_t>((b + 1) & 3);
}

// Step 3 of an update: the voice's pressure and its second velocity byte.
void updatePressure(VoiceManager& vm, Voice& v)
{
    const TrackState& T = trackOf(vm, v.soundTrack);
    const TrackState& S = trackOf(vm, v.sourceTrack);
    int p = 0;
    if (v.pressureMode == pressureFollows)
        p = S.keyPressure[v.key & 0x7F];
    else if (v.pressureMode == pressureFrozen)
        p = v.heldPressure;
    // While a pedal holds the voice, pressure can rise but not fall below the stored peak.
    // Otherwise the peak decays by 4 per update and the pressure rides down on it: a peak of 40
    // with the key at 0 gives 36, then 32.
    if (v.state == voiceSostenuto || (T.sustainEnabled && S.sustain != 0))
        p = std::max<int>(p, v.heldPressure);
    else if (p < v.heldPressure)
    {
        v.heldPressure = static_cast<std::uint8_t>(std::max(v.heldPressure - 4, 0));
        p = v.heldPressure;
    }
    // The peak follows the pressure upward (it only decays above).
    v.heldPressure = static_cast<std::uint8_t>(std::max<int>(v.heldPressure, p));
    v.pressure = static_cast<std::uint8_t>(p);
    // Only the overflow matters here; the sum is not stored. With a second velocity byte of 100
    // and pressure 30 the sum is 130, so the byte drops by one per update until it reaches 97.
    const int sum = static_cast<std::int8_t>(v.modVelocity & 0xFF) + static_cast<std::int8_t>(v.pressure);
    if (sum > 127 || sum < -128)
        v.modVelocity = v.modVelocity - 1;
}

// Computes both targets without storing them, because the callers use them differently: a start
// loads them straight into the accumulators, an update ramps towards them. The filters share one
// depth but have their own source, key term and envelope depth.
void computeFilterTargets(VoiceManager& vm, const Voice& v, std::uint16_t& cA, std::uint16_t& cB)
{
    const VoiceBlock& b = *v.voiceBlock;
    const FirmwareImage& image = vm.firmware();
    const std::int32_t env1 = envelopeLevel(v.env[1]);
    cA = filterCutoff(image, v.filterAKeyTerm, b.filterACutoff, sourceValue(vm, v, b.filterModSource), b.filterModDepth,
                      env1, b.filterAEnvDepth, 0);
    cB = filterCutoff(image, v.filterBKeyTerm, b.filterBCutoff, sourceValue(vm, v, v.filterBSource), b.filterModDepth,
                      env1, b.filterBEnvDepth, v.filterBOffset);
}

GainPair blockGains(VoiceManager& vm, const Voice& v)
{
    // The default GainPair holds the floor value 0x0FF0 on both sides. A noSample of 1 does not
    // take this exit and gets normal gains.
    if (v.noSample == 2) // no wave descriptor: silent
        return {};
    const VoiceBlock& b = *v.voiceBlock;
    const TrackState& T = trackOf(vm, v.soundTrack);
    GainInputs in;
    in.levelModSource = b.levelModSource;
    // computeGains cuts negative sources to 0, which would lose half of each LFO cycle. Halving
    // and shifting maps -32768..32767 onto 0..32767 instead.
    if (b.levelModSource != 15)
        in.levelSourceValue = b.levelModSource == 0 ? v.lfoOutput / 2 + 0x4000 : sourceValue(vm, v, b.levelModSource);
    in.levelModDepth = b.levelModDepth;
    in.level = b.level;
    in.trackVolume = T.trackVolume;
    in.keyLevel = v.keyLevel;
    in.levelBoost = b.levelBoost;
    in.volume = T.volume;
    in.trackPan = T.trackPan;
    in.blockPan = b.pan;
    in.envelope2Value = v.env[2].value;
    return computeGains(vm.firmware(), in);
}

// Pan bytes of a zone voice (left, right).
std::pair<std::int32_t, std::int32_t> zonePan(const VoiceManager& vm, const Voice& v)
{
    const TrackState& T = trackOf(vm, v.soundTrack);
    // w is the right-hand table index and 127 - w the left-hand one, with 64 as the middle. A zone
    // pan of -8 gives w = 0 and one of 7 gives 120.
    const std::int32_t w = T.trackPan != 0x80 ? (static_cast<std::int8_t>(T.trackPan) >> 1) + 64 : 64 + 8 * v.zone->pan;
    const FirmwareImage& image = vm.firmware();
    return {byteAtOffset(image, kPanTable + static_cast<std::uint32_t>(127 - w)),
            byteAtOffset(image, kPanTable + static_cast<std::uint32_t>(w))};
}

GainPair zoneGains(const VoiceManager& vm, const Voice& v)
{
    const TrackState& T = trackOf(vm, v.soundTrack);
    const std::int32_t sum = levelTable(vm.firmware(), T.trackVolume) + (T.volume != 0 ? T.volume + 127 : 0);
    const auto [panLeft, panRight] = zonePan(vm, v);
    // The boost joins after the multiplication by 4, so 168 is in units of y. No baseline is
    // subtracted here because zoneGainFromY has its own origin.
    const std::int32_t env = static_cast<std::int32_t>(v.env[2].value >> 21) + (v.zone->levelBoost ? 168 : 0);
    return {zoneGainFromY(4 * (panLeft + sum) + env), zoneGainFromY(4 * (panRight + sum) + env)};
}

void setGainSteps(Voice& v, const GainPair& g)
{
    // The distance is spread over 16 accumulator calls and measured from where the accumulator
    // stands now, not from the last target, so a ramp cut short continues without a jump. A
    // distance of 0x1000 gives a step of 0x100.
    v.gainLeftStep = accumulatorStep(g.left, v.gainLeftAcc, 4);
    v.gainRightStep = accumulatorStep(g.right, v.gainRightAcc, 4);
}

// A zone voice changes only its envelopes and gains while it sounds; pitch and filter keep their
// values from setupZoneVoice. When stepVoiceEnvelopes returns true the voice has ended, so nothing
// more may be done with it.
void updateZoneVoice(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    if (stepVoiceEnvelopes(vm, voice))
        return;
    setGainSteps(v, zoneGains(vm, v));
    const Oscillator& o = std::as_const(vm.oscillators)[v.oscillator];
    // Set-up leaves ended and halted both at 1. Only ended without halted means that a running
    // oscillator has reached the end of its wave.
    if (o.ended && !o.halted)
        vm.freeVoice(voice);
}

// The zero-crossing start: a position near `position` where the wave is small.
std::uint32_t zeroCrossingStart(const VoiceManager& vm, std::uint32_t position, std::int32_t offset,
                                std::uint32_t start, std::uint32_t end)
{
    const auto* engine = vm.waveMemory;
    auto sampleAt = [&](std::uint32_t p, bool& outside) -> std::int32_t {
        // One sample spans 512 position units. Without wave memory, or past its end, the position
        // counts as outside and reads as 0.
        const std::size_t idx = (p >> 9) & 0xFFFFFu;
        outside = engine == nullptr || idx >= engine->size();
        return outside ? 0 : (*engine)[idx];
    };
    std::uint32_t c = position & ~0xFFu;
    bool outside = false;
    std::int32_t s = sampleAt(c, outside);
    std::uint32_t result = c;
    if (!outside && std::abs(s) >= 0x800)
    {
        std::uint32_t best = c;
        std::int32_t bestMagnitude = std::abs(s);
        // Offsets above 0x4000 already saturate to the full wave length in startVoiceOscillator,
        // so from there the first probe goes back.
        bool forward = offset <= 0x4000;
        std::int32_t previous = s;
        std::uint32_t p = c;
        std::uint32_t stepSize = 0x10000;
        bool found = false;
        // Eight probes with a halving stride cover 128, 64 and so on down to 1 sample. A change of
        // sign means a crossing was passed, so the search turns round. It stops at the first
        // magnitude below 0x800 or on leaving the memory; failing both, the quietest probe is
        // used.
        for (int probe = 0; probe < 8; ++probe, stepSize >>= 1)
        {
            p = forward ? p + stepSize : p - stepSize;
            const std::int32_t x = sampleAt(p, outside);
            if (outside || std::abs(x) < 0x800)
            {
                result = p;
                found = true;
                break;
            }
            if (std::abs(x) < bestMagnitude)
            {
                bestMagnitude = std::abs(x);
                best = p;
            }
            if ((x < 0) != (previous < 0))
                forward = !forward;
            previous = x;
        }
        if (!found)
            result = best;
    }
    // std::clamp needs its lower bound not to exceed the upper one; the max keeps that true even
    // if end lies before start.
    return std::clamp(result, start, std::max(start, end));
}

} // namespace

std::int16_t blockTargetPitch(const VoiceBlock& block, int rawKey)
{
    return blockTargetPitch(block.keyTrack != 0, rawKey, block.coarsePitch, block.finePitch);
}

// Fills the voice record from its block and from vm.note, and leaves the oscillator alone.
// startVoiceOscillator later relies on the descriptor address, key terms and LFO fields set here.
void setupBlockVoice(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    const VoiceBlock& b = *v.voiceBlock;
    const FirmwareImage& image = vm.firmware();

    v.keyLevel = levelTable(image, static_cast<std::uint32_t>(std::clamp(vm.note.keyLevel, 0, 255)));

    v.lfoDepthTarget = static_cast<std::uint16_t>(b.lfoDepth << 8);
    v.lfoDepthNow = 0;
    // The fade step is a fraction of the target, so the fade time does not depend on the depth.
    // For a target of 0x4000 a rate of 0x1000 gives 0x400, which is 16 LFO steps.
    v.lfoFadeStep = static_cast<std::uint16_t>(
        (std::uint32_t{v.lfoDepthTarget} * static_cast<std::uint32_t>(rateAt(image, 4 * b.lfoDelay))) >> 16);
    // Without key sync the phase borrows the current random value and does not advance the
    // generator.
    v.lfoPhase = b.lfoKeySync ? 0 : static_cast<std::uint16_t>(vm.random1);

    v.targetPitch = blockTargetPitch(b, vm.note.rawKey);

    const DescriptorScan scan = findWaveDescriptor(image, b.wave, v.targetPitch);
    v.descriptorAddress = scan.found ? scan.address : 0;
    // 0 means a descriptor was found and 2 that there is none, which mutes the voice in
    // blockGains. startVoiceOscillator can change 0 to 1.
    v.noSample = scan.found ? 0 : 2;

    const int g = vm.note.glideTime;
    if (g != 0)
    {
        v.currentPitch = vm.note.glideOrigin;
        // The step is a share of the distance: a rate of 0x4000 over 1024 pitch units gives 512
        // per update. If it comes out as 0, updateVoice goes straight to the target.
        v.glideStep = wrap16(asr32(wrapMul32(rateAt(image, g), v.targetPitch - v.currentPitch), 15));
    }
    else
    {
        v.currentPitch = v.targetPitch;
        v.glideStep = 0;
    }

    v.rootOffset = scan.found ? static_cast<std::int16_t>(wordAt(image, v.descriptorAddress)) : 0;
    const std::int32_t keyTerm = v.clampedKey * 256 - 0x3C00;
    // The key term counts from key 60, so key follow does nothing there. Key 72 with a follow of 8
    // gives 3072 * 8 >> 11 = 12 table entries.
    v.filterAKeyTerm = wrap16((b.filterAKeyFollow * keyTerm) >> 11);
    v.filterBKeyTerm = wrap16((b.filterBKeyFollow * keyTerm) >> 11);
    v.filterBOffset = (b.filterMode & 2) ? 0 : 0x400;
    // Source 15 reads as 0 in sourceValue, which leaves filter B with its key and envelope terms.
    v.filterBSource = b.filterBUsesSource ? b.filterModSource : 15;
}

void setupZoneVoice(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    const KeyZone& z = *v.zone;
    const TrackState& T = trackOf(vm, v.soundTrack);
    const FirmwareImage& image = vm.firmware();
    Oscillator& o = vm.oscillators[v.oscillator];

    // The envelope has to start first, because zoneGains below reads its value for the initial
    // gain.
    startZoneEnvelope(vm, voice);

    // With key tracking the lowest key of the zone plays as key 60: key 40 in a zone starting at
    // 36 gives 64. Without it every key gives 60, and the master tune is left out too.
    const int base = z.keyTrack ? v.key - z.lowKey + 60 : 60;
    const int semis = std::clamp(T.transpose + base + z.coarsePitch, 0, 127);
    const std::int32_t pitch = semis * 256 + z.finePitch * 16 + (z.keyTrack ? 2 * vm.masterTune : 0);
    v.targetPitch = wrap16(pitch);
    v.currentPitch = v.targetPitch;
    v.glideStep = 0;

    const DescriptorScan scan = findWaveDescriptor(image, z.sample, pitch);
    v.descriptorAddress = scan.found ? scan.address : 0;
    v.noSample = scan.found ? 0 : 2;
    // If no descriptor was found this reads from address 0, outside the image, so the positions
    // come back as 0. The root offset is still tested on its own in the next line.
    const WaveDescriptor d = readWaveDescriptor(image, v.descriptorAddress);
    v.rootOffset = scan.found ? d.rootOffset : 0;

    // Filter: both cutoffs from the velocity and the zone's cutoff.
    const std::int32_t x = std::clamp(((v.velocity * 256 + (v.modVelocity & 0xFF)) * z.cutoffVelocity >> 9)
                                          + ((z.cutoff << 6) | (z.cutoffVelocity << 2)),
                                      0, 1023);
    const std::uint16_t cutoff = static_cast<std::uint16_t>(
        (wordAtOffset(image, kCutoffTable + 2u * static_cast<std::uint32_t>(x)) << 4) & 0xFFFFu);
    v.filterATarget = v.filterBTarget = cutoff;
    v.filterAAcc = v.filterBAcc = cutoff;
    v.filterAStep = v.filterBStep = 0;

    // Oscillator.
    o.gainLeft = o.gainRight = 0;
    o.stage1 = o.stage2 = o.stage2Previous = o.stage3 = o.stage3Previous = o.stage4 = -1;
    o.bus = busFor(T, z.outputBus);
    o.filterMode = 3;
    o.loopOn = (d.flags >> 3) & 1;
    o.alternate = (d.flags >> 4) & 1;
    o.backward = (d.flags >> 6) & 1;
    // Samples above 83 start on a whole sample and ignore the zone's reverse setting. For the
    // others, reverse turns looping off and starts at the end.
    if (z.sample > 83)
        o.position = d.start & ~0x1FFu & kPositionMask; // positions are 29-bit addresses
    else if (z.reverse)
    {
        o.loopOn = 0;
        o.alternate = 0;
        o.backward = 1;
        o.position = d.end & 0x1FFFFF00u;
    }
    else
        o.position = d.start & 0x1FFFFF00u;
    o.loopStart = d.loopStart & 0x1FFFFFE0u;
    o.loopEnd = d.end & 0x1FFFFFE0u;
    o.step = pitchToStep(image, wrapAdd32(pitch, v.rootOffset));
    // Both flags at 1 keep the oscillator stopped; this function does not release it.
    o.ended = 1;
    o.halted = 1;
    o.cutoffA = o.cutoffB = static_cast<std::uint16_t>(cutoff >> 4);

    // Gains start at their computed values, so the zone is heard from its first sample.
    const GainPair g = v.noSample == 2 ? GainPair{} : zoneGains(vm, v);
    v.gainLeftAcc = g.left;
    v.gainRightAcc = g.right;
    v.gainLeftStep = v.gainRightStep = 0;
    o.gainLeft = static_cast<std::uint8_t>(v.gainLeftAcc >> 8);
    o.gainRight = static_cast<std::uint8_t>(v.gainRightAcc >> 8);
}

// Called by updateVoice for a pending restart, and itself calls updateVoice for the first update.
// That does not recurse again, because restartPending is cleared before the call. The oscillator
// is left stopped and the caller releases it.
void startVoiceOscillator(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    if (v.voiceBlock == nullptr)
        return;
    const VoiceBlock& b = *v.voiceBlock;
    const TrackState& T = trackOf(vm, v.soundTrack);
    const FirmwareImage& image = vm.firmware();
    Oscillator& o = vm.oscillators[v.oscillator];

    // 1. Silence.
    o.gainLeft = o.gainRight = 0;
    o.ended = o.halted = 1;
    o.stage1 = o.stage2 = o.stage2Previous = o.stage3 = o.stage3Previous = o.stage4 = -1;
    // 2. Bus and filter mode.
    o.bus = busFor(T, b.outputBus);
    o.filterMode = b.filterMode;

    // 3. The modulation state as in an update; the accumulators start at the results.
    updatePressure(vm, v);
    vm.timbreSource = static_cast<std::int16_t>(T.timbre * 256);
    v.randomValue = nextRandom(vm);
    v.randomCountdown = randomReload(b.randomPeriod);
    {
        // stepLfo works on a copy. The target is not written back because stepLfo leaves it
        // unchanged. The first update in step 8 advances the LFO once more.
        LfoState lfo{v.lfoFadeStep, v.lfoDepthNow, v.lfoDepthTarget, v.lfoPhase, v.lfoOutput};
        stepLfo(lfo, image, b.lfoRate, b.lfoWave, sourceValue(vm, v, b.lfoDepthSource));
        v.lfoFadeStep = lfo.fadeStep;
        v.lfoDepthNow = lfo.depthNow;
        v.lfoPhase = lfo.phase;
        v.lfoOutput = lfo.output;
    }
    std::uint16_t cA, cB;
    computeFilterTargets(vm, v, cA, cB);
    // With target and accumulator equal, the first update starts its ramp from these values and
    // not from those of the voice's previous note.
    v.filterATarget = v.filterAAcc = cA;
    v.filterBTarget = v.filterBAcc = cB;
    v.filterAStep = v.filterBStep = 0;
    const GainPair g = blockGains(vm, v);
    v.gainLeftAcc = g.left;
    v.gainRightAcc = g.right;
    v.gainLeftStep = v.gainRightStep = 0;

    // 4. The wave descriptor.
    const WaveDescriptor d = readWaveDescriptor(image, v.descriptorAddress);
    const std::uint8_t w = b.wave;
    std::uint8_t loopOn = (d.flags >> 3) & 1, alternate = (d.flags >> 4) & 1, backward = (d.flags >> 6) & 1;
    std::uint32_t loopStart = d.loopStart, end = d.end, position = d.start;
    std::int32_t remembered = 0;
    const bool noSample = v.noSample == 2 || (w >= 111 && w <= 119);

    // 5. Start position by wave number.
    if (noSample)
    {
        // Waves 111 to 119 are marked 1, which skips the start position but, unlike 2, does not
        // mute the gains.
        if (v.noSample == 0)
            v.noSample = 1;
        o.loopOn = 1;
    }
    else if (w <= 83)
    {
        // The offset is a share of the wave length, with 0x4000 as the whole. startOffset 10,
        // depth 5 and velocity 100 give 1780; doubled to 3560 of 32768, that is about 11 percent
        // of the wave.
        const std::int16_t offset = wrap16(b.startOffset * 128 + b.startModDepth * v.velocity);
        std::int32_t o16 = 0;
        if (offset > 0)
        {
            remembered = offset;
            const std::int16_t doubled = wrap16(2 * offset);
            // Doubling an offset of 0x4000 or more overflows 16 bits and turns negative, which is
            // taken as the maximum.
            const std::int32_t scaledOffset = doubled < 0 ? 0x7FFF : doubled;
            const std::int16_t span = wrap16(static_cast<std::int32_t>((d.end - d.start) >> 10));
            o16 = (scaledOffset * span) >> 5;
        }
        const std::uint32_t o32 = static_cast<std::uint32_t>(o16);
        if (b.reverseStart)
        {
            loopOn = 0;
            alternate = 0;
            backward = 1;
            loopStart = d.start;
            // An offset that would pass the far end falls back to a point just inside it, so some
            // of the wave is left to play.
            position = d.end - o32 < d.start ? d.start + 400u : d.end - o32;
        }
        else
            position = d.start + o32 > d.end ? d.end - 100u : d.start + o32;
    }
    else if (w <= 110)
        position = d.start & ~0x1FFu;
    else
    {
        // Waves from 120 up loop between two scan records: startOffset names the first and
        // startModDepth the distance to the second, limited to record 250.
        const int ra = b.startOffset;
        int rb = std::clamp(b.startOffset + b.startModDepth, 0, 250);
        auto recordLong = [&](int r, std::uint32_t extra) {
            return longAtOffset(image, kWaveScanRecords + 14u * static_cast<std::uint32_t>(r) + extra);
        };
        std::uint32_t a = recordLong(ra, 0);
        if (a == kWaveGap)
        {
            a = recordLong(ra + 1, 0);
            if (rb == ra)
                ++rb;
        }
        std::uint32_t bb = recordLong(rb, 0);
        // Extra 18 is one 14-byte record plus 4, so a gap at the end is replaced by the long at
        // byte 4 of the following record.
        if (bb == kWaveGap)
            bb = recordLong(rb, 18);
        loopOn = 1;
        alternate = 0;
        if (b.reverseStart)
        {
            backward = 1;
            loopStart = a + 0x800u;
            position = bb;
        }
        else
        {
            backward = 0;
            loopStart = a;
            position = a;
        }
        end = bb;
    }

    // 6. The oscillator's loop, direction and position.
    if (!noSample)
    {
        o.loopOn = loopOn;
        o.alternate = alternate;
        o.backward = backward;
        o.ended = o.halted = 1;
        // The masks drop the descriptor bytes that share these longs and the address bits above
        // 29. Loop bounds become multiples of 32 and the position a multiple of 256.
        o.loopStart = loopStart & 0x1FFFFFE0u;
        o.loopEnd = end & 0x1FFFFFE0u;
        o.position = position & 0x1FFFFF00u;
    }

    // 7. Zero-crossing start for an offset start.
    std::uint32_t crossing = o.position;
    if (remembered > 0)
        crossing = zeroCrossingStart(vm, o.position, remembered, d.start, d.end);

    // 8. The first update, then the oscillator takes the accumulators.
    updateVoice(vm, voice);
    if (noSample)
    {
        // Step 6 was skipped, so loopStart is what the oscillator already held, unless the
        // update's scanning loop has just set it.
        o.loopStart &= ~0x1Fu;
        o.loopEnd = d.end & 0x1FFFFFE0u;
        o.position = o.loopStart & ~0x1FFu;
    }
    else if (remembered > 0)
        o.position = crossing & kPositionMask; // the descriptor's bounds may carry higher bits
    o.cutoffA = static_cast<std::uint16_t>(v.filterAAcc >> 4);
    o.cutoffB = static_cast<std::uint16_t>(v.filterBAcc >> 4);
    o.gainLeft = static_cast<std::uint8_t>(v.gainLeftAcc >> 8);
    o.gainRight = static_cast<std::uint8_t>(v.gainRightAcc >> 8);
}

// Runs one periodic update. The order matters: envelopes and LFO move first, because pitch,
// filters and gains read their new values through sourceValue, and the step is written last, after
// a scanning loop may have changed the pitch.
void updateVoice(VoiceManager& vm, int voice)
{
    // 1. A deferred restart starts now; the update then goes on to the next voice of the ring.
    for (int hop = 0; hop <= kVoiceCount; ++hop)
    {
        Voice& r = vm.voiceRecords[static_cast<std::size_t>(voice)];
        if (r.state == voiceFree)
            return;
        if (r.zone != nullptr)
        {
            updateZoneVoice(vm, voice);
            return;
        }
        if (!r.restartPending)
            break;
        // Cleared before the start, since the start calls updateVoice for this same voice and
        // would otherwise begin again.
        r.restartPending = 0;
        startVoiceOscillator(vm, voice);
        // The start's own first update can end the voice (a key released before the restart);
        // a free voice's oscillator stays stopped.
        if (r.state != voiceFree)
        {
            Oscillator& ro = vm.oscillators[r.oscillator];
            ro.ended = 0;
            ro.halted = 0;
        }
        // The ring position moves on by one for each restart handled here. The hop limit ends the
        // walk even if every voice in the ring has a restart pending.
        voice = vm.ringPosition;
        vm.ringPosition = vm.ringNext[static_cast<std::size_t>(std::clamp(voice, 0, kVoiceCount - 1))];
        if (hop == kVoiceCount)
            return;
    }

    // After a restart this is another voice than the one passed in.
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    if (v.voiceBlock == nullptr)
        return;
    const VoiceBlock& b = *v.voiceBlock;
    const TrackState& T = trackOf(vm, v.soundTrack);
    const TrackState& S = trackOf(vm, v.sourceTrack);
    const FirmwareImage& image = vm.firmware();
    Oscillator& o = vm.oscillators[v.oscillator];

    // 2. Timbre source and the effects flag.
    vm.timbreSource = static_cast<std::int16_t>(T.timbre * 256);
    if (v.state == voicePlaying && T.busSetting == 4)
        vm.effectsFlag = 1;

    // 3. Pressure.
    updatePressure(vm, v);

    // 4. Envelopes; the end of the amplitude envelope frees the voice.
    if (stepVoiceEnvelopes(vm, voice))
        return;

    // 5. LFO.
    {
        LfoState lfo{v.lfoFadeStep, v.lfoDepthNow, v.lfoDepthTarget, v.lfoPhase, v.lfoOutput};
        // If the depth source is the LFO itself, it reads the output of the previous step, as the
        // new one is stored only afterwards.
        stepLfo(lfo, image, b.lfoRate, b.lfoWave, sourceValue(vm, v, b.lfoDepthSource));
        v.lfoFadeStep = lfo.fadeStep;
        v.lfoDepthNow = lfo.depthNow;
        v.lfoPhase = lfo.phase;
        v.lfoOutput = lfo.output;
    }

    // 6. Pitch.
    const int depth = b.pitchModDepth;
    // The table is indexed by the size of the depth, and the sign is put back afterwards.
    std::int32_t m = wordAtOffset(image, kModDepthTable + 2u * static_cast<std::uint32_t>(std::abs(depth)));
    if (depth < 0)
        m = -m;
    const std::int32_t s = sourceValue(vm, v, b.pitchModSource);
    // Counting down comes before the test, so a reload of 1 (period 15) draws a new value on each
    // update and 120 (period 1) on every 120th. A reload of 0 (period 0) wraps to 65535 and holds
    // the value for 65536 updates.
    v.randomCountdown = static_cast<std::uint16_t>(v.randomCountdown - 1);
    if (v.randomCountdown == 0)
    {
        v.randomCountdown = randomReload(b.randomPeriod);
        v.randomValue = nextRandom(vm);
    }
    v.randomWalk = saturate16(std::int64_t{v.randomWalk} + (v.randomValue >> 4));
    // The pitch envelope counts from its fourth level, so it adds no pitch while it stands there.
    const std::int32_t env0 = wrap16(envelopeLevel(v.env[0]) - b.env[0].level[3] * 256);
    const std::int32_t modulation =
        wrapAdd32(wrapAdd32(asr32(wrapMul32(m, s), 4), b.lfoPitchDepth * v.lfoOutput), b.pitchEnvDepth * env0);
    const BendRule bend = bendRule(vm.bendRange, v.state);
    if (bend.recompute)
        v.bendValue = bendValueFor(S.bend);
    if (v.glideStep != 0)
    {
        const std::int32_t next = std::int32_t{v.currentPitch} + v.glideStep;
        // The test follows the direction of the glide, so an overshoot also counts as arrival.
        // Until then next lies between two 16-bit pitches and the cast below loses nothing.
        const bool reached = v.glideStep > 0 ? next >= v.targetPitch : next <= v.targetPitch;
        if (reached)
        {
            v.currentPitch = v.targetPitch;
            v.glideStep = 0;
        }
        else
            v.currentPitch = static_cast<std::int16_t>(next);
    }
    else
        v.currentPitch = v.targetPitch;
    std::int32_t pitch =
        combinePitch(v.currentPitch, v.rootOffset, modulation, bend.multiplier, v.bendValue, vm.masterTune);

    // 7. Filters: the accumulators restart at the old targets and run to the new ones.
    std::uint16_t cA, cB;
    computeFilterTargets(vm, v, cA, cB);
    // Each ramp takes four calls: from 0x8000 to 0x8400 the step is 0x100. The steps must be taken
    // before the old targets are overwritten.
    v.filterAStep = accumulatorStep(cA, v.filterATarget, 2);
    v.filterBStep = accumulatorStep(cB, v.filterBTarget, 2);
    v.filterAAcc = v.filterATarget;
    v.filterBAcc = v.filterBTarget;
    v.filterATarget = cA;
    v.filterBTarget = cB;

    // 8. Gains.
    setGainSteps(v, blockGains(vm, v));

    // 9. Scanning loops follow their start value; ended one-shot waves free the voice.
    const WaveDescriptor d = readWaveDescriptor(image, v.descriptorAddress);
    // Bit 7 of the flag index marks a scanning wave. Such a wave does not reach the one-shot test
    // below.
    if (v.noSample != 2 && (d.flagIndex & 0x80))
    {
        const std::int32_t ss = b.startModSource >= 15 ? 0 : sourceValue(vm, v, b.startModSource);
        // A startOffset of 64 with depth 32 and a source of 0x4000 gives 16384 + 4096 = 20480.
        const std::int32_t u = std::clamp(b.startOffset * 256 + ((b.startModDepth * ss) >> 7), 0, 0x7FFF);
        const ScanLoop scan = scanningLoop(image, d, u);
        o.loopStart = scan.loopStart;
        // The loop has changed length, so the pitch moves by the same ratio and the loop's repeat
        // rate stays about the same.
        pitch += scan.pitchAdd;
    }
    else if (o.ended && !o.halted && !(b.env[2].envFlags & 2) && b.playMode == 0)
    {
        vm.freeVoice(voice);
        return;
    }

    // 10. Oscillator step.
    o.step = pitchToStep(image, pitch);
}

} // namespace vek
