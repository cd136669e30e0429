/*
 * Builds the sound fixtures as descriptions and lays their encoded records into the firmware
 * image. addRomSounds drives the path: canonicalRomSound picks a description by index, encodeSound
 * packs it, and putRomSound hands the bytes to the builder at the offset from factorySoundOffset.
 * Fixtures start from default fields and change only what their test case needs.
 */
#include "testrom/RomSounds.h"

#include <stdexcept>
#include <string>

#include "testrom/EngineTables.h"

namespace vek::testrom {
namespace {

// The wave goes into all three blocks although only block 0 is enabled, so a caller that enables
// further blocks gets the same wave there unless it sets another.
SoundDescription voiceSound(std::string name, int wave)
{
    SoundDescription s;
    s.name = std::move(name);
    s.voiceEnabled = {1, 0, 0};
    for (auto& v : s.voice)
        v.wave = static_cast<std::uint8_t>(wave);
    s.dampingRate = 10;
    return s;
}

// Gives two digits for m in 0..99, so 7 becomes "07".
std::string numbered(const char* prefix, int m)
{
    std::string s = prefix;
    s += static_cast<char>('0' + m / 10);
    s += static_cast<char>('0' + m % 10);
    return s;
}

} // namespace

std::uint32_t factorySoundOffset(int n, int k)
{
    if (n < 0 || n >= kFactorySoundCount || k < 0 || k >= 204)
        throw std::out_of_range("factorySoundOffset: no such sound or byte");
    // Record bytes lie two apart, so a 204-byte record spans 408 image bytes, which is the stride.
    // For n = 41, k = 3 the result is 0x135 + 408 + 6 = 0x2D3. The 40 even records end at 0x134 +
    // 40 * 408 = 0x40F4, where sound 80 starts.
    const auto kk = static_cast<std::uint32_t>(k);
    const auto at = [&](std::uint32_t base, int i) {
        return base + kRomSoundStride * static_cast<std::uint32_t>(i) + 2 * kk;
    };
    if (n < 40)
        return at(kRomSoundsEvenOffset, n);
    if (n < 80)
        return at(kRomSoundsOddOffset, n - 40);
    if (n < 90)
        return at(kFurtherSoundsEvenOffset, n - 80);
    return at(kFurtherSoundsOddOffset, n - 90);
}

void putFactorySound(FirmwareBuilder& b, int n, const SoundRecordBytes& record)
{
    // The step of 2 must agree with the 2 * k in factorySoundOffset; it leaves the interleaved
    // bytes of the other half to their own sounds.
    b.putStridedAtOffset(factorySoundOffset(n, 0), 2, record, "factory sound " + std::to_string(n));
}

void putRomSound(FirmwareBuilder& b, int m, const SoundRecordBytes& record)
{
    if (m < 0 || m >= kRomSoundCount)
        throw std::out_of_range("putRomSound: no such ROM sound");
    putFactorySound(b, m, record);
}

SoundDescription unityTestVoice()
{
    SoundDescription s = voiceSound("UNITY TEST VOICE", kWaveDc);
    return s;
}

SoundDescription zoneTestSound()
{
    // No voice is enabled, which is what makes encodeSound write key zones for this sound.
    SoundDescription s;
    s.name = "ZONE TEST SOUND";
    s.dampingRate = 10;
    const auto zone = [](int sample, int lo, int hi) {
        KeyZoneFields z;
        z.sample = static_cast<std::uint8_t>(sample);
        z.lowKey = static_cast<std::uint8_t>(lo);
        z.highKey = static_cast<std::uint8_t>(hi);
        z.holdTime = 20;
        z.releaseTime = 10;
        z.velocityCurve = 2; // velocity does not change the level
        z.levelBoost = 1;
        return z;
    };
    s.zone[0] = zone(kWaveDc, 0, 35);
    s.zone[1] = zone(kWaveSquare64, 36, 59);
    s.zone[1].keyTrack = 1;
    s.zone[2] = zone(kWaveDc, 60, 71);
    s.zone[2].reverse = 1;
    s.zone[3] = zone(kWaveDcAligned, 72, 95);
    s.zone[4] = zone(120, 96, 127);
    return s;
}

SoundDescription threeBlockSound()
{
    SoundDescription s = voiceSound("THREE BLOCKS", kWaveDc);
    s.voiceEnabled = {1, 1, 1};
    s.voice[1].wave = kWaveSquare64;
    s.voice[1].outputBus = 0;
    s.voice[2].wave = kWaveSine;
    s.voice[2].outputBus = 1;
    return s;
}

SoundDescription delayedBlocksSound()
{
    SoundDescription s = voiceSound("DELAYED BLOCKS", kWaveDc);
    s.voiceEnabled = {1, 1, 1};
    // Block 0 keeps delay 0, so the three blocks differ only in when they start.
    s.voice[1].delay = 10;
    s.voice[2].delay = 251;
    return s;
}

SoundDescription monoGlideSound()
{
    SoundDescription s = voiceSound("MONO GLIDE", kWaveSquare64);
    s.voice[0].playMode = 2;
    s.glideTime = 20;
    return s;
}

SoundDescription oddFirstSound()
{
    SoundDescription s = voiceSound("ODD HALF FIRST", kWaveSquare64);
    s.voiceEnabled = {1, 1, 0};
    s.voice[1].coarsePitch = 12;
    s.effectType = 1;
    return s;
}

SoundDescription oddLastSound()
{
    SoundDescription s = voiceSound("ODD HALF LAST", kWaveSine);
    // Only block 2 sounds; it has the sine because voiceSound set the wave in every block.
    s.voiceEnabled = {0, 0, 1};
    s.effectType = 2;
    for (int i = 0; i < 10; ++i)
        s.effectParams[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    return s;
}

SoundDescription canonicalRomSound(int m)
{
    switch (m)
    {
    case kSoundUnity: return unityTestVoice();
    case kSoundZone: return zoneTestSound();
    case kSoundThreeBlocks: return threeBlockSound();
    case kSoundDelays: return delayedBlocksSound();
    case kSoundMono: return monoGlideSound();
    case kSoundOddFirst: return oddFirstSound();
    case kSoundOddLast: return oddLastSound();
    default: break;
    }
    // The fixture cases have returned by now. This check must come before the filler, since a
    // negative m would give a negative index into waves.
    if (m < 0 || m >= kRomSoundCount)
        throw std::out_of_range("canonicalRomSound: no such ROM sound");
    // Filler: audible voices that cycle through the periodic waves.
    static constexpr int waves[] = {kWaveSquare64, kWaveSine, kWaveRampLoop, kWaveSquare4};
    // Sound 5, for example, takes waves[1], the sine, and the 12-character name "ROM SOUND 05",
    // within the limit of 16.
    SoundDescription s = voiceSound(numbered("ROM SOUND ", m), waves[m % 4]);
    s.voice[0].envelope[2].time = {0, 0, 0, 20};
    return s;
}

void addRomSounds(FirmwareBuilder& b)
{
    for (int m = 0; m < kRomSoundCount; ++m)
        putRomSound(b, m, encodeSound(canonicalRomSound(m)));
}

} // namespace vek::testrom
