#pragma once
// The arithmetic of a voice update over plain inputs: LFO step, filter cutoffs, gains, pitch to
// oscillator step, bend value and the bounded wave-descriptor scan. Every firmware read goes
// through the bounded accessors (0 outside the image).
#include <cstdint>

#include "common/FirmwareImage.h"

namespace vek {

// Firmware table offsets in the image.
inline constexpr std::uint32_t kRateTable = 0x843E;
inline constexpr std::uint32_t kLfoRateTable = 0x8506;
inline constexpr std::uint32_t kPanTable = 0x85CE;
inline constexpr std::uint32_t kLevelTable = 0x864E;
inline constexpr std::uint32_t kCutoffTable = 0x88CE;
inline constexpr std::uint32_t kScanFactorHigh = 0x92CE;
inline constexpr std::uint32_t kPitchTable = 0x98CE;
inline constexpr std::uint32_t kModDepthTable = 0x9ECE;
inline constexpr std::uint32_t kSampleFlags = 0xA196;
inline constexpr std::uint32_t kLfoWaves = 0xA19E;
inline constexpr std::uint32_t kUpdateCounts21 = 0x1BBE2;
inline constexpr std::uint32_t kInterpolationCounts = 0x1BBEE;
inline constexpr std::uint32_t kWaveScanRecords = 0x1C490;
inline constexpr std::uint32_t kMultisampleIndex = 0x1D7EA;
inline constexpr std::uint32_t kMultisampleBase = 0xC1C480;

// Longest multisample list the scan walks before it gives up (a genuine list ends with top key
// 0x7F well before this).
inline constexpr int kMaxDescriptorsPerList = 128;

// Level table byte for index 0..255 (bounded read).
inline std::int32_t levelTable(const FirmwareImage& image, std::uint32_t index) noexcept
{
    return byteAtOffset(image, kLevelTable + (index & 0xFFu));
}

struct LfoState
{
    std::uint16_t fadeStep = 0;
    std::uint16_t depthNow = 0;
    std::uint16_t depthTarget = 0;
    std::uint16_t phase = 0;
    std::int16_t output = 0;
};

// One LFO step; `depthSourceValue` is the value of the block's `lfoDepthSource`.
void stepLfo(LfoState& lfo, const FirmwareImage& image, std::uint8_t lfoRate, std::uint8_t lfoWave,
             std::int32_t depthSourceValue) noexcept;

// Cutoff target of one filter (16-bit accumulator scale: table word << 4).
std::uint16_t filterCutoff(const FirmwareImage& image, std::int16_t keyTerm, std::uint8_t base,
                           std::int32_t sourceValue, std::int8_t modDepth, std::int32_t envelope1Level,
                           std::int8_t envDepth, std::int16_t offset) noexcept;

struct GainInputs
{
    std::uint8_t levelModSource = 15;
    std::int32_t levelSourceValue = 0; // value of the source (source 0 already as lfo / 2 + 0x4000)
    std::int8_t levelModDepth = 0;
    std::uint8_t level = 0;
    std::uint8_t trackVolume = 127;
    std::int32_t keyLevel = 0;
    std::uint8_t levelBoost = 0;
    std::uint8_t volume = 127;
    std::uint8_t trackPan = 0x80;
    std::int8_t blockPan = 0;
    std::uint32_t envelope2Value = 0;
};

struct GainPair
{
    std::uint16_t left = 0x0FF0;
    std::uint16_t right = 0x0FF0;
};

GainPair computeGains(const FirmwareImage& image, const GainInputs& in) noexcept;

// Gain position of one side from the y value of a block voice.
std::uint16_t blockGainFromY(std::int32_t y) noexcept;
// Gain position of one side from the y value of a zone voice.
std::uint16_t zoneGainFromY(std::int32_t y) noexcept;

// Oscillator step for a pitch in 1/256 semitone (3072 units per octave).
std::int32_t pitchToStep(const FirmwareImage& image, std::int32_t pitch) noexcept;

// Bend value for bend MSB b.
inline std::int16_t bendValueFor(std::uint8_t b) noexcept
{
    return static_cast<std::int16_t>(b < 64 ? b * 256 - 0x4000 : b * 256 + 4 * b - 0x4100);
}

// Bend multiplier and whether a voice in `state` recomputes its bend (ranges 13..24 keep the bend
// of released voices).
struct BendRule
{
    std::int32_t multiplier;
    bool recompute;
};
inline BendRule bendRule(std::uint8_t bendRange, std::uint8_t state) noexcept
{
    if (bendRange < 13)
        return {bendRange, true};
    return {bendRange - 12, state == 1};
}

// Pitch of a block voice from its parts, in 32-bit wrapping arithmetic, taken as 16 bits.
std::int16_t combinePitch(std::int16_t currentPitch, std::int16_t rootOffset, std::int32_t modulation,
                          std::int32_t bendMultiplier, std::int16_t bendValue, std::int16_t masterTune) noexcept;

// Target pitch of a block voice: (keyTrack ? raw key * 256 : 0x3C00) + coarse * 256 + fine * 2,
// limited to 0..0x7FFF (a sum past 0x7FFF gives 0x7F00).
std::int16_t blockTargetPitch(bool keyTrack, std::int32_t rawKey, std::int8_t coarsePitch,
                              std::int8_t finePitch) noexcept;

// Random-source countdown reload for a period 0..15.
inline std::uint16_t randomReload(std::uint8_t period) noexcept
{
    const std::int32_t r = period;
    return static_cast<std::uint16_t>((-((r >> 1) | (r << 3))) & 0x7F);
}

// The wave descriptor of a wave for a pitch: the first of the wave's list whose top key (byte 5)
// is at least pitch >> 8 (pitch clamped to 0..0x7FFF for the comparison). The scan is bounded:
// it stops at the end of the image or after kMaxDescriptorsPerList entries and then reports no
// descriptor (the voice plays nothing).
struct DescriptorScan
{
    std::uint32_t address = 0; // 68000 address of the 14-byte descriptor
    bool found = false;
};
DescriptorScan findWaveDescriptor(const FirmwareImage& image, std::uint8_t wave, std::int32_t pitch) noexcept;

struct WaveDescriptor
{
    std::int16_t rootOffset = 0;
    std::uint32_t start = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t end = 0;
    std::uint8_t flagIndex = 0; // byte 9
    std::uint8_t flags = 0;     // the flag byte it selects: bit 3 loop, bit 4 alternate, bit 6 backward
};
WaveDescriptor readWaveDescriptor(const FirmwareImage& image, std::uint32_t address) noexcept;

// Scanning-loop start (the oscillator's new loopStart) and the pitch it adds, from the
// descriptor and the modulated start value u (0..0x7FFF).
struct ScanLoop
{
    std::uint32_t loopStart = 0;
    std::int32_t pitchAdd = 0;
};
ScanLoop scanningLoop(const FirmwareImage& image, const WaveDescriptor& d, std::int32_t u) noexcept;

// Per-tick voice-update count for voice count R at tick phase p (0..11).
int voiceUpdatesForPhase(const FirmwareImage& image, int voiceCount, int phase) noexcept;
// Interpolation calls for tick phase p.
int interpolationCallsForPhase(const FirmwareImage& image, int phase) noexcept;

// Step of a 16-bit accumulator towards a target over 2^shift calls, from the full 16-bit distance
// (a distance past 0x7FFF keeps its direction instead of flipping sign).
inline std::uint16_t accumulatorStep(std::uint16_t target, std::uint16_t from, unsigned shift) noexcept
{
    const std::int32_t distance = static_cast<std::int32_t>(target) - static_cast<std::int32_t>(from);
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(distance >> shift) & 0xFFFFu);
}

} // namespace vek
