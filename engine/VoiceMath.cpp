/*
 * Turns a voice's settings and modulation values into the numbers its oscillator needs: LFO
 * output, filter cutoff, side gains, pitch, step and loop start. The functions keep no state of
 * their own; stepLfo changes the LfoState it is handed and the others only return results. Pitch
 * runs from blockTargetPitch to findWaveDescriptor, which picks the sample, then through
 * combinePitch, which adds root offset and modulation, to pitchToStep. scanningLoop returns a loop
 * start together with the pitch change that matches it.
 */
#include "engine/VoiceMath.h"

#include <algorithm>

#include "common/Arith.h"

namespace vek {

void stepLfo(LfoState& lfo, const FirmwareImage& image, std::uint8_t lfoRate, std::uint8_t lfoWave,
             std::int32_t depthSourceValue) noexcept
{
    // The sum is held in 32 bits so that a fade passing 0xFFFF is still caught by the comparison.
    // On overshoot the depth lands exactly on the target and the zeroed step ends the fade.
    const std::int32_t now = std::int32_t{lfo.depthNow} + lfo.fadeStep;
    if (now > lfo.depthTarget)
    {
        lfo.depthNow = lfo.depthTarget;
        lfo.fadeStep = 0;
    }
    else
        lfo.depthNow = static_cast<std::uint16_t>(now);
    lfo.phase = static_cast<std::uint16_t>(lfo.phase + wordAtOffset(image, kLfoRateTable + 2u * lfoRate));
    // Each wave takes 256 bytes, indexed by the high phase byte. The table byte becomes the high
    // half of a signed sample and the low phase byte fills the rest: phase 0x4080 over a table
    // byte of 0x20 gives 0x2080.
    const std::uint32_t waveByte = byteAtOffset(image, kLfoWaves + (std::uint32_t{lfoWave} << 8) + (lfo.phase >> 8));
    const std::int32_t w = static_cast<std::int16_t>(static_cast<std::uint16_t>((waveByte << 8) | (lfo.phase & 0xFFu)));
    const std::int32_t d = std::clamp(std::int32_t{lfo.depthNow} + depthSourceValue, 0, 0x7FFF);
    lfo.output = static_cast<std::int16_t>((w * d) >> 15);
}

std::uint16_t filterCutoff(const FirmwareImage& image, std::int16_t keyTerm, std::uint8_t base,
                           std::int32_t sourceValue, std::int8_t modDepth, std::int32_t envelope1Level,
                           std::int8_t envDepth, std::int16_t offset) noexcept
{
    const std::int32_t mod = wrapAdd32(wrapMul32(sourceValue, modDepth), wrapMul32(envelope1Level, envDepth)) >> 12;
    // The 16-bit wrap comes before the clamp, so a sum past 0x7FFF turns negative and ends at 0,
    // not 1023. The offset joins after the clamp and counts table words.
    const std::int32_t x16 = wrap16(wrapAdd32(wrapAdd32(keyTerm, base * 8), mod));
    const std::int32_t x = std::clamp(x16, 0, 1023);
    const std::uint32_t word = wordAtOffset(image, kCutoffTable + 2u * static_cast<std::uint32_t>(x + offset));
    return static_cast<std::uint16_t>((word << 4) & 0xFFFFu);
}

std::uint16_t blockGainFromY(std::int32_t y) noexcept
{
    const std::int16_t y16 = wrap16(y);
    if (y16 <= 0)
        return 0x0FF0;
    // Gain rises by 48 per unit of y: 1000 gives 0xBB80 and, with the floor added, 0xCB70. The
    // ceiling 0xFFF0 is reached at y = 1280.
    const std::uint32_t scaled = (48u * static_cast<std::uint32_t>(static_cast<std::uint16_t>(y16))) & 0xFFFFu;
    if (scaled > 0xF00Fu)
        return 0xFFF0;
    return static_cast<std::uint16_t>((scaled + 0x0FF0u) & 0xFFFFu);
}

std::uint16_t zoneGainFromY(std::int32_t y) noexcept
{
    if (y <= 2980)
        return 0x0FF0;
    // Modulo 65536 this equals 48 * (y - 2980) + 0x0FF0, the slope of blockGainFromY with its
    // origin moved to 2980. At 4260 it gives 0xFFF0; 4261 wraps to 32, and a result below the
    // floor is taken as full gain.
    const std::uint16_t g =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(wrapSub32(wrapMul32(48, y), 7888)) & 0xFFFFu);
    return g < 0x0FF0 ? std::uint16_t{0xFFF0} : g;
}

GainPair computeGains(const FirmwareImage& image, const GainInputs& in) noexcept
{
    std::int32_t term = 0xFE;
    if (in.levelModSource != 15)
    {
        const std::int32_t s = std::max(in.levelSourceValue, 0);
        const std::int32_t d = in.levelModDepth;
        // Modulation only lowers the level from 0xFE. With depth 100 a source of 0 gives 54 and
        // 0x7FFF gives 252; with depth -100 the same sources give 254 and 54.
        term = (((s * d) >> 15) - std::max(d, 0)) * 2 + 0xFE;
    }
    const std::int32_t sum = levelTable(image, in.level) + levelTable(image, in.trackVolume) + in.keyLevel + term
                             + (in.levelBoost ? 43 : 0) + (in.volume != 0 ? in.volume + 127 : 0);
    std::int32_t c = static_cast<std::int8_t>(in.trackPan);
    // A track pan of 0x80 hands the choice to the block's pan. The two table indexes mirror each
    // other: c = 0 reads entry 63 for the left and 64 for the right.
    if (c == -128)
        c = 16 * in.blockPan;
    const std::int32_t panLeft = byteAtOffset(image, kPanTable + static_cast<std::uint32_t>((63 - (c >> 1)) & 0xFF));
    const std::int32_t panRight = byteAtOffset(image, kPanTable + static_cast<std::uint32_t>(64 + (c >> 1)));
    const std::int32_t env = static_cast<std::int32_t>(in.envelope2Value >> 21);
    GainPair g;
    g.left = blockGainFromY(env + (panLeft + sum) * 4 - 6008);
    g.right = blockGainFromY(env + (panRight + sum) * 4 - 6008);
    return g;
}

std::int32_t pitchToStep(const FirmwareImage& image, std::int32_t pitch) noexcept
{
    if (pitch >= 0)
    {
        const std::int32_t p = std::min(pitch, 0x5400);
        // The table holds one octave, and q shifts its word up. Pitch 3100 has q = 1 and remainder
        // 28, so it reads byte offset 14 and doubles the word.
        const std::int32_t q = p / 3072;
        const std::uint32_t w =
            wordAtOffset(image, kPitchTable + static_cast<std::uint32_t>(((p - 3072 * q) >> 1) & ~1));
        return static_cast<std::int32_t>(((w << q) >> 1) & 0x7FFFu);
    }
    const std::int32_t p = std::max(pitch, -0x4800);
    // q rounds up to keep the table offset from going negative: -100 gives q = 1 and remainder
    // 2972, and the word is halved once.
    const std::int32_t q = (3071 - p) / 3072;
    const std::uint32_t w = wordAtOffset(image, kPitchTable + static_cast<std::uint32_t>(((3072 * q + p) >> 1) & ~1));
    return static_cast<std::int32_t>(((w >> q) >> 1) & 0x7FFFu);
}

std::int16_t combinePitch(std::int16_t currentPitch, std::int16_t rootOffset, std::int32_t modulation,
                          std::int32_t bendMultiplier, std::int16_t bendValue, std::int16_t masterTune) noexcept
{
    const std::int32_t inner = wrapAdd32(asr32(modulation, 4), wrapMul32(bendMultiplier, bendValue));
    const std::int32_t scaled = wrapAdd32(wrapMul32(inner, 1024), wrapMul32(masterTune, 131072));
    const std::int32_t sum = wrapAdd32(wrapAdd32(currentPitch, rootOffset), asr32(scaled, 16));
    return wrap16(sum);
}

std::int16_t blockTargetPitch(bool keyTrack, std::int32_t rawKey, std::int8_t coarsePitch,
                              std::int8_t finePitch) noexcept
{
    const std::int32_t sum = (keyTrack ? rawKey * 256 : 0x3C00) + coarsePitch * 256 + finePitch * 2;
    if (sum > 0x7FFF)
        return 0x7F00;
    if (sum < 0)
        return 0;
    return static_cast<std::int16_t>(sum);
}

DescriptorScan findWaveDescriptor(const FirmwareImage& image, std::uint8_t wave, std::int32_t pitch) noexcept
{
    const std::int32_t key = std::clamp(pitch, 0, 0x7FFF) >> 8;
    const std::uint32_t list = kMultisampleBase + wordAtOffset(image, kMultisampleIndex + 2u * wave);
    const std::uint32_t imageEnd = kFirmwareBase + static_cast<std::uint32_t>(image.size());
    DescriptorScan scan;
    for (int j = 0; j < kMaxDescriptorsPerList; ++j)
    {
        const std::uint32_t address = list + 14u * static_cast<std::uint32_t>(j);
        // The whole 14-byte record has to fit in the image.
        if (address < kFirmwareBase || address + 14u > imageEnd)
            break;
        if (byteAt(image, address + 5u) >= key)
        {
            scan.address = address;
            scan.found = true;
            return scan;
        }
    }
    return scan;
}

WaveDescriptor readWaveDescriptor(const FirmwareImage& image, std::uint32_t address) noexcept
{
    WaveDescriptor d;
    d.rootOffset = static_cast<std::int16_t>(wordAt(image, address));
    d.start = longAt(image, address + 2u);
    d.loopStart = longAt(image, address + 6u);
    d.end = longAt(image, address + 10u);
    // Byte 9 also lies within the loopStart long, as byte 5, the top key, lies within start. Users
    // of these positions therefore mask off low bits.
    d.flagIndex = byteAt(image, address + 9u);
    d.flags = byteAtOffset(image, kSampleFlags + d.flagIndex);
    return d;
}

ScanLoop scanningLoop(const FirmwareImage& image, const WaveDescriptor& d, std::int32_t u) noexcept
{
    const std::int32_t upper = static_cast<std::int16_t>(static_cast<std::uint16_t>(d.start >> 16));
    const std::int32_t t = wrapMul32(std::clamp(u, 0, 0x7FFF), upper);
    const std::int32_t e = t >> 17;
    const std::uint32_t ev = static_cast<std::uint32_t>(e & ~1);
    std::uint32_t c;
    // The three branches read the same pitch table: kScanFactorHigh starts 0x600 bytes before it
    // and kModDepthTable 0x600 after. An offset one octave up is folded back and doubled, one
    // below zero is folded up and halved. The loop length thus scales by the same ratio as
    // pitchAdd scales the step.
    if (e >= 0 && (e & 0xFE00) <= 0x5FF)
        c = wordAtOffset(image, kPitchTable + ev);
    else if (e >= 0)
        c = 2u * wordAtOffset(image, kScanFactorHigh + ev);
    else
        c = wordAtOffset(image, kModDepthTable + ev) >> 1;
    const std::uint64_t span = ((d.end - d.loopStart) >> 4) & 0xFFFFu;
    const std::uint32_t pull = static_cast<std::uint32_t>((std::uint64_t{c} * span) >> 6);
    ScanLoop s;
    s.loopStart = (d.end - pull) & 0x1FFFFFE0u;
    s.pitchAdd = t >> 16;
    return s;
}

int voiceUpdatesForPhase(const FirmwareImage& image, int voiceCount, int phase) noexcept
{
    if (voiceCount == 21)
        return byteAtOffset(image, kUpdateCounts21 + static_cast<std::uint32_t>(phase));
    // The differences telescope, so twelve phases add up to voiceCount: 16 voices get 1, 1 and 2
    // updates in phases 0 to 2.
    return voiceCount * (phase + 1) / 12 - voiceCount * phase / 12;
}

int interpolationCallsForPhase(const FirmwareImage& image, int phase) noexcept
{
    return byteAtOffset(image, kInterpolationCounts + static_cast<std::uint32_t>(phase));
}

} // namespace vek
