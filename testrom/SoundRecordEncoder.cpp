/*
 * Packs a described sound into its 204-byte record. encodeSound chooses voice blocks or key zones,
 * encodes each part by itself and copies it to a fixed offset. The small helpers check narrow
 * fields and throw before anything is returned, so a caller never receives a partly valid record.
 * Fields that take a whole byte are stored unchecked, because their type already limits them.
 */
#include "testrom/SoundRecordEncoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vek::testrom {
namespace {

// Checks the width before the caller shifts the value, since an excess bit would spill into the
// neighbouring field: with 7 bits, 127 passes and 128 throws. Callers here ask for at most 7 bits,
// so the cast loses nothing.
std::uint8_t field(unsigned value, unsigned bits, const char* name)
{
    if (value >= (1u << bits))
        throw std::invalid_argument(std::string("sound encoder: ") + name + " does not fit " + std::to_string(bits)
                                    + " bits");
    return static_cast<std::uint8_t>(value);
}

// A signed 4-bit field: -8..7, stored in two's complement.
std::uint8_t nibble(int value, const char* name)
{
    if (value < -8 || value > 7)
        throw std::invalid_argument(std::string("sound encoder: ") + name + " is not in -8..7");
    // Masking drops the sign extension, which would otherwise set the bits of the upper field: -3
    // becomes 0x0D.
    return static_cast<std::uint8_t>(value & 0x0F);
}

// Keeps the two's complement bit pattern: -1 is stored as 0xFF.
std::uint8_t sbyte(std::int8_t value) { return static_cast<std::uint8_t>(value); }

} // namespace

std::array<std::uint8_t, kVoiceBlockSize> encodeVoiceBlock(const VoiceBlockFields& v)
{
    std::array<std::uint8_t, kVoiceBlockSize> out{};
    for (int g = 0; g < 3; ++g)
    {
        const EnvelopeFields& e = v.envelope[static_cast<std::size_t>(g)];
        // Groups take bytes 0..9, 10..19 and 20..29. Within a group, level and time alternate for
        // the four stages, then two packed bytes follow.
        std::uint8_t* in = out.data() + 10 * g;
        for (int i = 0; i < 4; ++i)
        {
            in[2 * i] = field(e.level[static_cast<std::size_t>(i)], 7, "level");
            in[2 * i + 1] = e.time[static_cast<std::size_t>(i)];
        }
        // With envFlags 1, velocityCurve 2 and keyRateScale -1 this is 0x40 | 0x20 | 0x0F = 0x6F.
        in[8] = static_cast<std::uint8_t>((field(e.envFlags, 2, "envFlags") << 6)
                                          | (field(e.velocityCurve, 2, "velocityCurve") << 4)
                                          | nibble(e.keyRateScale, "keyRateScale"));
        in[9] = static_cast<std::uint8_t>((field(e.velocityLevelSense, 4, "velocityLevelSense") << 4)
                                          | field(e.velocityTimeSense, 4, "velocityTimeSense"));
    }
    // From here indexes count from the start of the block, not of an envelope group.
    std::uint8_t* in = out.data();
    in[30] = sbyte(v.coarsePitch);
    in[31] = sbyte(v.finePitch);
    in[32] = sbyte(v.pitchEnvDepth);
    in[33] = sbyte(v.lfoPitchDepth);
    // The default voice gives 0xCF: filter mode 3 in the top two bits, play mode 0, source 15 in
    // the low four.
    in[34] =
        static_cast<std::uint8_t>((field(v.filterMode, 2, "filterMode") << 6) | (field(v.playMode, 2, "playMode") << 4)
                                  | field(v.pitchModSource, 4, "pitchModSource"));
    in[35] = sbyte(v.pitchModDepth);
    in[36] =
        static_cast<std::uint8_t>((field(v.keyTrack, 1, "keyTrack") << 7) | field(v.filterACutoff, 7, "filterACutoff"));
    in[37] = sbyte(v.filterAKeyFollow);
    in[38] = sbyte(v.filterAEnvDepth);
    // Pan is the high nibble here but the low nibble in a key zone's last byte. Pan -8 with source
    // 15 gives 0x8F.
    in[39] = static_cast<std::uint8_t>((nibble(v.pan, "pan") << 4) | field(v.filterModSource, 4, "filterModSource"));
    in[40] = sbyte(v.filterModDepth);
    in[41] = static_cast<std::uint8_t>((field(v.filterBUsesSource, 1, "filterBUsesSource") << 7)
                                       | field(v.filterBCutoff, 7, "filterBCutoff"));
    in[42] = sbyte(v.filterBKeyFollow);
    in[43] = sbyte(v.filterBEnvDepth);
    in[44] = sbyte(v.keyLevelDepth);
    in[45] = v.keyLow;
    in[46] = v.keyHigh;
    in[47] = static_cast<std::uint8_t>((field(v.levelBoost, 1, "levelBoost") << 7) | field(v.level, 7, "level"));
    // The default priority 0, bus 3 and source 15 pack to 0x3F.
    in[48] = static_cast<std::uint8_t>((field(v.stealPriority, 2, "stealPriority") << 6)
                                       | (field(v.outputBus, 2, "outputBus") << 4)
                                       | field(v.levelModSource, 4, "levelModSource"));
    in[49] = sbyte(v.levelModDepth);
    in[50] = static_cast<std::uint8_t>((field(v.randomPeriod, 4, "randomPeriod") << 4)
                                       | field(v.lfoDepthSource, 4, "lfoDepthSource"));
    in[51] = static_cast<std::uint8_t>((field(v.lfoKeySync, 1, "lfoKeySync") << 7) | field(v.lfoDepth, 7, "lfoDepth"));
    in[52] = v.lfoRate;
    in[53] = static_cast<std::uint8_t>((field(v.lfoDelay, 4, "lfoDelay") << 4) | field(v.lfoWave, 4, "lfoWave"));
    in[54] = static_cast<std::uint8_t>((field(v.reverseStart, 1, "reverseStart") << 7) | field(v.wave, 7, "wave"));
    in[55] = static_cast<std::uint8_t>((nibble(v.velocityThreshold, "velocityThreshold") << 4)
                                       | field(v.startModSource, 4, "startModSource"));
    in[56] = sbyte(v.startModDepth);
    in[57] = v.startOffset;
    in[58] = v.delay;
    return out;
}

// The same checks as for voice blocks apply, but the layout is separate: finePitch, for one, is an
// unsigned 4-bit field here and a signed whole byte in a voice block.
std::array<std::uint8_t, kKeyZoneSize> encodeKeyZone(const KeyZoneFields& z)
{
    std::array<std::uint8_t, kKeyZoneSize> in{};
    in[0] = static_cast<std::uint8_t>((field(z.noRelease, 1, "noRelease") << 7) | field(z.holdTime, 7, "holdTime"));
    in[1] = static_cast<std::uint8_t>((field(z.keyTrack, 1, "keyTrack") << 7) | field(z.releaseTime, 7, "releaseTime"));
    in[2] = static_cast<std::uint8_t>((field(z.reverse, 1, "reverse") << 7) | field(z.sample, 7, "sample"));
    in[3] = sbyte(z.coarsePitch);
    in[4] = static_cast<std::uint8_t>((field(z.velocityLevelSense, 4, "velocityLevelSense") << 4)
                                      | field(z.finePitch, 4, "finePitch"));
    in[5] = z.lowKey;
    in[6] = z.highKey;
    in[7] =
        static_cast<std::uint8_t>((field(z.cutoff, 4, "cutoff") << 4) | field(z.cutoffVelocity, 4, "cutoffVelocity"));
    in[8] = static_cast<std::uint8_t>((field(z.levelBoost, 1, "levelBoost") << 7) | field(z.level, 7, "level"));
    // Curve 2, bus 3 and pan 0 give 0x80 | 0x30 = 0xB0.
    in[9] = static_cast<std::uint8_t>((field(z.velocityCurve, 2, "velocityCurve") << 6)
                                      | (field(z.outputBus, 2, "outputBus") << 4) | nibble(z.pan, "pan"));
    return in;
}

std::array<std::uint8_t, 14> encodeSoundName(std::string_view name)
{
    if (name.size() > 16)
        throw std::invalid_argument("sound encoder: a name has at most 16 characters");
    std::array<std::uint8_t, 14> out{};
    // A 112-bit big-endian field: character c occupies bits 7c .. 7c + 6 counted from the top.
    for (std::size_t c = 0; c < 16; ++c)
    {
        // Going through unsigned char turns a character with its top bit set into 128..255, which
        // the field call below rejects; that call is made only for its check. Short names are
        // padded with spaces, not zeros.
        const unsigned code = c < name.size() ? static_cast<unsigned char>(name[c]) : unsigned{' '};
        field(code, 7, "a name character");
        for (unsigned bit = 0; bit < 7; ++bit)
            if (code & (0x40u >> bit))
            {
                // Characters straddle byte borders, hence the bit-by-bit OR. For "AB", A (0x41)
                // sets bits 0 and 6, B (0x42) sets bits 7 and 12, and the first padding space sets
                // bit 15, so the name begins 0x83, 0x09.
                const std::size_t pos = 7 * c + bit;
                out[pos / 8] = static_cast<std::uint8_t>(out[pos / 8] | (0x80u >> (pos % 8)));
            }
    }
    return out;
}

// The effect type takes bits 0..4 and voice i takes bit 5 + i. Voice 2 alone with effect type 2
// gives 0x80 | 0x02 = 0x82.
std::uint8_t encodeTypeByte(const std::array<std::uint8_t, 3>& voiceEnabled, std::uint8_t effectType)
{
    unsigned b = field(effectType, 5, "effectType");
    for (unsigned i = 0; i < 3; ++i)
        b |= static_cast<unsigned>(field(voiceEnabled[i], 1, "voiceEnabled")) << (5 + i);
    return static_cast<std::uint8_t>(b);
}

SoundRecordBytes encodeSound(const SoundDescription& s)
{
    SoundRecordBytes out{};
    // Only the chosen layout is encoded, so a bad value in the other one goes unnoticed. Three
    // blocks fill 3 * 59 = 177 bytes, right up to the name; 17 zones fill 170, and the gap keeps
    // its initial zeros.
    if (s.voiceLayout())
        for (std::size_t i = 0; i < 3; ++i)
        {
            const auto block = encodeVoiceBlock(s.voice[i]);
            std::copy(block.begin(), block.end(), out.begin() + static_cast<std::ptrdiff_t>(kVoiceBlockSize * i));
        }
    else
        for (std::size_t z = 0; z < kKeyZoneCount; ++z)
        {
            const auto zone = encodeKeyZone(s.zone[z]);
            std::copy(zone.begin(), zone.end(), out.begin() + static_cast<std::ptrdiff_t>(kKeyZoneSize * z));
        }
    const auto name = encodeSoundName(s.name);
    std::copy(name.begin(), name.end(), out.begin() + kNameOffset);
    out[kGlideOffset] = s.glideTime;
    out[kDampingOffset] = s.dampingRate;
    std::copy(s.effectParams.begin(), s.effectParams.end(), out.begin() + kEffectParamsOffset);
    // Any nonzero enable selects the voice layout above, but a value over 1 throws here.
    out[kTypeByteOffset] = encodeTypeByte(s.voiceEnabled, s.effectType);
    return out;
}

} // namespace vek::testrom
