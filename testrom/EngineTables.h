#pragma once
// The sound engine's firmware tables in the synthetic image, with contents chosen so that tests
// can predict the engine's output exactly (a ramp of time index i lasts i + 1 updates, pitch
// 0x1800 plays one sample per sample, the level and pan tables leave a unity voice at full
// gain). All positions are image offsets (68000 address - 0xC00000) unless named an address.
#include <array>
#include <cstdint>
#include <vector>

#include "testrom/FirmwareBuilder.h"

namespace vek::testrom {

// Exact: flat pan, level and cutoff tables (no panning, full level, filters open). Ramp: those
// three tables rise with their index, for tests of panning, level scaling and cutoff tracking.
enum class TableVariant
{
    exact,
    ramp
};

// --- Table positions (image offsets) ---------------------------------------------------------
inline constexpr std::uint32_t kRateTableOffset = 0x843E; // 100 words R(i)
inline constexpr int kRateTableEntries = 100;
inline constexpr std::uint32_t kLfoRateTableOffset = 0x8506; // 100 words R'(n); also the effects' rate table
inline constexpr int kLfoRateTableEntries = 100;
inline constexpr std::uint32_t kPanTableOffset = 0x85CE;      // 128 bytes
inline constexpr std::uint32_t kLevelTableOffset = 0x864E;    // 128 bytes; indices 128..255 read velocity curve 0
inline constexpr std::uint32_t kVelocityCurveOffset = 0x86CE; // 4 curves x 128 bytes
inline constexpr std::uint32_t kCutoffTableOffset = 0x88CE;   // 2048 words
inline constexpr int kCutoffTableEntries = 2048;
inline constexpr std::uint32_t kPitchTableOffset = 0x98CE; // 768 words: one octave
inline constexpr int kPitchTableEntries = 768;
inline constexpr std::uint32_t kPitchModCurveOffset = 0x9ECE; // 100 words; |d| >= 100 reads the effect level table
inline constexpr int kPitchModCurveEntries = 100;
inline constexpr std::uint32_t kEffectLevelTableOffset = 0x9F96; // 128 signed words
inline constexpr std::uint32_t kEffectPanTableOffset = 0xA096;   // 128 signed words
inline constexpr std::uint32_t kSampleFlagOffset = 0xA196;       // flag byte b at + b; b >= 8 reads the LFO waves
inline constexpr int kSampleFlagEntries = 8;
inline constexpr std::uint32_t kLfoWaveOffset = 0xA19E; // wave w at + 256 w
inline constexpr int kLfoWaveCount = 6;                 // waves 6.. lie over other tables (0xA95A is inside wave 7)
inline constexpr std::uint32_t kVoiceUpdateTableOffset = 0x1BBE2;   // 12 bytes, used with 21 voices
inline constexpr std::uint32_t kInterpolationTableOffset = 0x1BBEE; // 12 bytes
inline constexpr std::uint32_t kDescriptorBaseOffset = 0x1C480;     // multisample lists, 14-byte descriptors
inline constexpr std::uint32_t kWaveScanRecordOffset = 0x1C490;     // record r's first long = descriptor r + 1's start
inline constexpr std::uint32_t kWaveListTableOffset = 0x1D7EA;      // word per wave: list offset from the base
inline constexpr std::uint32_t kEffectProgramByteOffset = 0x1D8E1;  // + 16 t
// The first effect row (page byte, program byte, ten defaults of type 0) lies over the list
// words of waves 123..127; the ledger accepts writes of that row over them.
inline constexpr std::uint32_t kSharedEffectRowOffset = 0x1D8E0;
inline constexpr std::uint32_t kSharedEffectRowLength = 12;
inline constexpr std::uint32_t kEffectPointerTableOffset = 0x1D9AC; // + 4 programByte
inline constexpr std::uint32_t kEffectDefinitionOffset = 0x1DB00;   // the bootstrap definition (free space)

// --- Table contents --------------------------------------------------------------------------
std::uint16_t rateTableWord(int i);                         // ceil(32768 / (i + 1))
std::uint16_t lfoRateWord(int n);                           // 256 (n + 1)
std::uint8_t panTableByte(TableVariant variant, int i);     // 252 | 2 i
std::uint8_t levelTableByte(TableVariant variant, int i);   // 255 | min(255, 2 i + 1)
std::uint8_t velocityCurveByte(int curve, int velocity);    // c0 min(0x80, v + 1), c1 v, c2 0x80, c3 0
std::uint16_t cutoffTableWord(TableVariant variant, int x); // 0x0FFF | 2 x
std::uint16_t pitchTableWord(int k);                        // round(256 * 2^(k / 768))
std::uint16_t pitchModCurveWord(int d);                     // 64 d
std::uint8_t sampleFlagByte(int b);                         // see the flag indices below
std::uint8_t lfoWaveByte(int wave, int phase);              // see the LFO waves below
std::int16_t effectLevelWord(int level);                    // level * 0x7FFF / 127
std::int16_t effectPanWord(int i);                          // equal power: round(0x7FFF sin(pi i / 254))

inline constexpr std::array<std::uint8_t, 12> kVoiceUpdateCounts{1, 2, 2, 2, 1, 2, 2, 2, 1, 2, 2, 2};   // sum 21
inline constexpr std::array<std::uint8_t, 12> kInterpolationCounts{2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 1, 1}; // sum 16

// Sample flag indices (descriptor byte 9) and their flag bytes: bit 3 loop, bit 4 alternate,
// bit 6 start backward.
inline constexpr std::uint8_t kFlagOneShot = 0;         // 0x00
inline constexpr std::uint8_t kFlagLoop = 1;            // 0x08
inline constexpr std::uint8_t kFlagAlternate = 2;       // 0x18
inline constexpr std::uint8_t kFlagBackwardOneShot = 3; // 0x40
inline constexpr std::uint8_t kFlagBackwardLoop = 4;    // 0x48
// A scanning loop (bit 7 of byte 9) reads its flag byte from the LFO wave area: index 0x80 is
// LFO wave 0 at phase 0x78, whose triangle byte 0x0E has the loop bit.
inline constexpr std::uint8_t kFlagScanLoop = 0x80;

// LFO waves: 0 triangle (0, 2, .. 126 at phase 63, down to -128 at 191, back up), 1 square
// +127 / -127, 2 constant 0x40, 3 rising saw (phase - 128), 4 falling saw (127 - phase),
// 5 sine of peak 127.
inline constexpr int kLfoTriangle = 0, kLfoSquare = 1, kLfoConstant = 2, kLfoSawUp = 3, kLfoSawDown = 4, kLfoSine = 5;

// --- Wave numbers (block `wave`, zone `sample`) -----------------------------------------------
// Every wave number has a multisample list; numbers without one of their own share wave 0's
// list (silence), and every list ends with top key 0x7F.
inline constexpr int kWaveSilence = 0;
inline constexpr int kWaveDc = 1;       // looped DC 0x4000
inline constexpr int kWaveSquare64 = 2; // looped, period 64 samples
inline constexpr int kWaveRampLoop = 3; // ramp, loop forward
inline constexpr int kWaveOneShot = 4;  // 256 samples of 0x4000, then zeros, no loop
inline constexpr int kWaveSine = 5;     // looped, period 256
inline constexpr int kWaveSquare4 = 6;  // looped, period 4
inline constexpr int kWaveU26Dc = 7;    // looped DC -0x2000 in the second ROM
// The last 16 samples of the wave memory, looped, ending half a sample past the last one. Steps
// below 0x100 loop properly and read sample 0 as the sample after 0xFFFFF; a larger step can carry
// the 29-bit position past the top to a value below the loop end, and the oscillator then runs on
// from the start of the wave memory, as its arithmetic does.
inline constexpr int kWaveWrapRamp = 8;
inline constexpr int kWaveRampAlternate = 9;     // ramp, alternating loop
inline constexpr int kWaveRampBackward = 10;     // ramp, from its end backward, no loop
inline constexpr int kWaveRampBackwardLoop = 11; // ramp, from its end backward, looped
inline constexpr int kWaveSplit = 12;            // keys up to 59: square 64; above: DC
inline constexpr int kWaveScanLoop = 13;         // square 64 marked as a scanning loop
inline constexpr int kWaveDcAligned = 84;        // DC; numbers 84..110 start at a whole sample
inline constexpr int kWaveNoSample = 111;        // 111..119: no sample
inline constexpr int kWaveScan = 120;            // 120..: address pairs from the wave-scan records
inline constexpr int kSplitTopKey = 59;

// Root offset of every canonical descriptor: key 60 (pitch 0x3C00) plays at pitch 0x1800, one
// sample per output sample (step 512).
inline constexpr std::int16_t kUnityRootOffset = -0x2400;
inline constexpr std::uint32_t kGapMarker = 0x1DCAA07F;

// One 14-byte wave descriptor. Positions have 9 fraction bits; the low byte of `start` is the
// top key and the low byte of `loopStart` the flag index.
struct WaveDescriptor
{
    std::int16_t rootOffset;
    std::uint32_t start;
    std::uint32_t loopStart;
    std::uint32_t end;
};
WaveDescriptor makeDescriptor(std::uint32_t startSample, std::uint32_t loopStartSample, std::uint32_t endSample,
                              std::uint8_t topKey, std::uint8_t flagIndex, std::int16_t rootOffset = kUnityRootOffset);
std::array<std::uint8_t, 14> encodeDescriptor(const WaveDescriptor& d);

struct MultisampleList
{
    int wave; // -1: a list that no wave number names (the gap record)
    std::vector<WaveDescriptor> descriptors;
};
// The canonical lists in the order they lie in the descriptor array (wave 0's first, at offset 0).
const std::vector<MultisampleList>& canonicalMultisampleLists();
// Index in the descriptor array of descriptor j of wave `wave`'s list (wave 0's for a wave
// without a list of its own), and its image offset.
int descriptorIndex(int wave, int j = 0);
std::uint32_t descriptorOffset(int wave, int j = 0);
// The descriptor whose start is the gap marker, and how many descriptors the array holds.
int gapDescriptorIndex();
int descriptorCount();

// --- Layers ----------------------------------------------------------------------------------
// Every table above except the effect bytes.
void addVoiceTables(FirmwareBuilder& builder, TableVariant variant);
// What the engine's construction reads of the effects: program byte 0 for effect type 0, the
// definition pointer of program byte 0 and its definition (no records: 0xFF at + 8), the effect
// level table and the effect pan table.
void addEffectBootstrap(FirmwareBuilder& builder);
// Both of the above.
void addEngineTables(FirmwareBuilder& builder, TableVariant variant = TableVariant::exact);

} // namespace vek::testrom
