#pragma once
// The firmware's 80 ROM sounds in the synthetic image, and where they lie: sounds 0..39 in the
// image's even bytes (the upper ROM half), sounds 40..79 in its odd bytes (the lower half), each
// record byte two image bytes after the one before.
#include <cstdint>

#include "testrom/FirmwareBuilder.h"
#include "testrom/SoundRecordEncoder.h"

namespace vek::testrom {

inline constexpr int kRomSoundCount = 80;
inline constexpr std::uint32_t kRomSoundsEvenOffset = 0x0134; // sound m < 40 at + 408 m
inline constexpr std::uint32_t kRomSoundsOddOffset = 0x0135;  // sound m >= 40 at + 408 (m - 40)
inline constexpr std::uint32_t kRomSoundStride = 408;
// The further factory sounds 80..99 (the front panel's, not the engine's) continue the pattern.
inline constexpr std::uint32_t kFurtherSoundsEvenOffset = 0x40F4; // n 80..89 at + 408 (n - 80)
inline constexpr std::uint32_t kFurtherSoundsOddOffset = 0x40F5;  // n 90..99 at + 408 (n - 90)
inline constexpr int kFactorySoundCount = 100;

// Image offset of byte k of factory sound n (0..99; 0..79 are the ROM sounds).
std::uint32_t factorySoundOffset(int n, int k);
inline std::uint32_t romSoundOffset(int m, int k) { return factorySoundOffset(m, k); }

void putRomSound(FirmwareBuilder& builder, int m, const SoundRecordBytes& record);
void putFactorySound(FirmwareBuilder& builder, int n, const SoundRecordBytes& record);

// The fixtures among the ROM sounds. The others are plain, audible filler voices.
inline constexpr int kSoundUnity = 0;       // the unity test voice
inline constexpr int kSoundZone = 1;        // zone layout
inline constexpr int kSoundThreeBlocks = 2; // three blocks on buses 0, 1 and 2
inline constexpr int kSoundDelays = 3;      // block delays 0, 10 ms and on release
inline constexpr int kSoundMono = 4;        // play mode 2 with glide
inline constexpr int kSoundOddFirst = 40;   // first sound of the odd half
inline constexpr int kSoundOddLast = 79;    // last sound of the odd half

// The unity test voice: block 0 alone, all envelope levels 127 and times 0, filters open (mode
// 3), level 127 with the boost, output bus 3 (bus 0, dry), every modulation source none, key
// tracking on, key-synced LFO of depth 0, the DC wave, effect type 0, damping rate 10. With the
// exact tables its gain position is 1280 and a note plays the DC wave at full gain on bus 0.
SoundDescription unityTestVoice();
// Zones: keys 0..35 DC; 36..59 square 64 with key tracking; 60..71 DC played in reverse; 72..95
// the start-aligned DC wave (84); 96..127 a silent zone (sample 120); zones 5..16 match no key.
SoundDescription zoneTestSound();
// Blocks 0, 1, 2 enabled: DC on output bus 3 (bus 0), square 64 on output bus 0 (bus 1), sine on
// output bus 1 (bus 2).
SoundDescription threeBlockSound();
// Blocks 0, 1, 2 enabled, all DC on bus 0, with delays 0, 10 ms and 251 (start on key release).
SoundDescription delayedBlocksSound();
// Block 0, square 64, play mode 2, glide time 20.
SoundDescription monoGlideSound();
SoundDescription oddFirstSound(); // square 64, blocks 0 and 1, effect type 1
SoundDescription oddLastSound();  // sine, block 2 only, effect type 2, effect parameters 1..10

// The description of every ROM sound 0..79.
SoundDescription canonicalRomSound(int m);

// Lays the 80 canonical ROM sounds.
void addRomSounds(FirmwareBuilder& builder);

} // namespace vek::testrom
