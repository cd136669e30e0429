/*
 * Unpacks the 204-byte sound record into structs with one byte per parameter. decodeSound drives
 * it: it clears the output, reads the name and the flag byte 203, then reads the leading bytes
 * either as three voice blocks or as 17 key zones, never both. The layout not chosen keeps its
 * reset values. The fixed-size spans settle the input lengths at compile time, so the functions
 * have no range checks or error returns.
 */
#include "engine/Sound.h"

#include "common/Arith.h"

namespace vek {

namespace {

std::int8_t s8(std::uint8_t b) { return static_cast<std::int8_t>(b); }
// Masks first, so a caller may pass a whole byte: 0x9C keeps 0xC and gives -4.
std::int8_t s4(unsigned nibble) { return static_cast<std::int8_t>(signExtend(nibble & 0x0Fu, 4)); }

// No source is 15, not 0, so zeroing a block is not enough to switch these modulations off.
void setBlockDefaults(VoiceBlock& b)
{
    b.pitchModSource = kModSourceNone;
    b.filterModSource = kModSourceNone;
    b.levelModSource = kModSourceNone;
    b.lfoDepthSource = kModSourceNone;
}

} // namespace

DecodedSound resetDecodedSound()
{
    DecodedSound s{};
    for (auto& b : s.voice)
        setBlockDefaults(b);
    return s;
}

// Bytes 0..29 are three ten-byte envelope groups, bytes 30..58 the rest. Every field of the block
// is written, but the parts of one packed byte can be lines apart: byte 34 feeds pitchModSource,
// filterMode and, at the very end, playMode.
void decodeOscillatorBlock(VoiceBlock& out, std::span<const std::uint8_t, kVoiceBlockBytes> in)
{
    for (int g = 0; g < 3; ++g)
    {
        const std::uint8_t* e = in.data() + 10 * g;
        EnvelopeParams& p = out.env[g];
        for (int i = 0; i < 4; ++i)
        {
            p.level[i] = e[2 * i] & 0x7F;
            p.time[i] = e[2 * i + 1];
        }
        // One byte holds three fields: 0xBE gives envFlags 2, velocityCurve 3 and keyRateScale -2.
        p.envFlags = e[8] >> 6;
        p.velocityCurve = (e[8] >> 4) & 3;
        p.keyRateScale = s4(e[8]);
        p.velocityLevelSense = e[9] >> 4;
        p.velocityTimeSense = e[9] & 0x0F;
    }
    out.coarsePitch = s8(in[30]);
    out.finePitch = s8(in[31]);
    out.pitchEnvDepth = s8(in[32]);
    out.lfoPitchDepth = s8(in[33]);
    out.pitchModSource = in[34] & 0x0F;
    out.pitchModDepth = s8(in[35]);
    out.keyTrack = in[36] >> 7;
    out.filterMode = in[34] >> 6;
    out.filterACutoff = in[36] & 0x7F;
    out.filterAKeyFollow = s8(in[37]);
    out.filterAEnvDepth = s8(in[38]);
    out.filterModSource = in[39] & 0x0F;
    out.filterModDepth = s8(in[40]);
    out.filterBUsesSource = in[41] >> 7;
    out.filterBCutoff = in[41] & 0x7F;
    out.filterBKeyFollow = s8(in[42]);
    out.filterBEnvDepth = s8(in[43]);
    out.pan = s4(in[39] >> 4);
    out.keyLevelDepth = s8(in[44]);
    out.keyLow = in[45];
    out.keyHigh = in[46];
    out.levelBoost = in[47] >> 7;
    out.level = in[47] & 0x7F;
    out.levelModSource = in[48] & 0x0F;
    out.levelModDepth = s8(in[49]);
    out.stealPriority = in[48] >> 6;
    out.outputBus = (in[48] >> 4) & 3;
    out.randomPeriod = in[50] >> 4;
    out.lfoDepthSource = in[50] & 0x0F;
    out.unused68 = 0;
    out.lfoKeySync = in[51] >> 7;
    out.lfoDepth = in[51] & 0x7F;
    out.lfoRate = in[52];
    out.lfoDelay = in[53] >> 4;
    out.lfoWave = in[53] & 0x0F;
    out.reverseStart = in[54] >> 7;
    out.wave = in[54] & 0x7F;
    out.velocityThreshold = s4(in[55] >> 4);
    out.startModSource = in[55] & 0x0F;
    out.startModDepth = s8(in[56]);
    out.startOffset = in[57];
    out.delay = in[58];
    out.playMode = (in[34] >> 4) & 3;
}

void decodeKeyZone(KeyZone& out, std::span<const std::uint8_t, kKeyZoneBytes> in)
{
    out.noRelease = in[0] >> 7;
    out.holdTime = in[0] & 0x7F;
    out.releaseTime = in[1] & 0x7F;
    out.keyTrack = in[1] >> 7;
    out.reverse = in[2] >> 7;
    out.sample = in[2] & 0x7F;
    out.coarsePitch = s8(in[3]);
    out.velocityLevelSense = in[4] >> 4;
    out.finePitch = in[4] & 0x0F;
    out.lowKey = in[5];
    out.highKey = in[6];
    out.cutoff = in[7] >> 4;
    out.cutoffVelocity = in[7] & 0x0F;
    out.levelBoost = in[8] >> 7;
    out.level = in[8] & 0x7F;
    out.velocityCurve = in[9] >> 6;
    out.outputBus = (in[9] >> 4) & 3;
    out.pan = s4(in[9]);
}

SoundName decodeSoundName(std::span<const std::uint8_t, kSoundRecordSize> in)
{
    SoundName name;
    for (int h = 0; h < 2; ++h)
    {
        // Eight 7-bit characters fill seven bytes exactly, so each half of the name starts on a
        // byte boundary.
        const std::uint8_t* group = in.data() + 177 + 7 * h;
        for (int c = 0; c < 8; ++c)
        {
            unsigned v = 0;
            for (int bit = 0; bit < 7; ++bit)
            {
                const int pos = 7 * c + bit; // bit position in the group, most significant first
                // Character 1 covers positions 7..13: the lowest bit of byte 0, then the top six
                // bits of byte 1.
                const unsigned b = (group[pos / 8] >> (7 - pos % 8)) & 1u;
                v = (v << 1) | b;
            }
            name.chars[static_cast<std::size_t>(8 * h + c)] = static_cast<char>(v);
        }
    }
    return name;
}

void decodeSound(DecodedSound& out, std::span<const std::uint8_t, kSoundRecordSize> in)
{
    // Clears what an earlier sound left in a reused output, since only one layout is written
    // below.
    out = resetDecodedSound();
    out.name = decodeSoundName(in);
    // Bits 5..7 enable voices 0..2 and the low five bits are the effect type: 0x63 enables voices
    // 0 and 1 with effect type 3.
    const std::uint8_t flags = in[203];
    for (int i = 0; i < 3; ++i)
        out.voiceEnabled[i] = (flags >> (5 + i)) & 1;
    out.effectType = flags & 0x1F;
    for (int i = 0; i < 12; ++i)
        out.extra[i] = in[191 + static_cast<std::size_t>(i)];
    // Above 31 means at least one enable bit is set, the same condition as usesVoiceBlocks.
    // Disabled voices are decoded too.
    if (flags > 31)
    {
        for (int i = 0; i < 3; ++i)
            decodeOscillatorBlock(out.voice[i],
                                  in.subspan(static_cast<std::size_t>(kVoiceBlockBytes * i)).first<kVoiceBlockBytes>());
    }
    else
    {
        for (int z = 0; z < kZoneCount; ++z)
            decodeKeyZone(out.zone[z], in.subspan(static_cast<std::size_t>(kKeyZoneBytes * z)).first<kKeyZoneBytes>());
    }
}

} // namespace vek
