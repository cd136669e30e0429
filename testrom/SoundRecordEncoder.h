#pragma once
// Encoders for the firmware's packed 204-byte sound record, written from the record's byte and
// bit layout. Fixtures describe a sound by named fields; the encoder packs them and refuses a
// value that does not fit its field, so a mistyped fixture fails where it is written.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vek::testrom {

using SoundRecordBytes = std::array<std::uint8_t, 204>;

inline constexpr int kVoiceBlockSize = 59;
inline constexpr int kKeyZoneSize = 10;
inline constexpr int kKeyZoneCount = 17;
inline constexpr int kNameOffset = 177; // bytes 177..190
inline constexpr int kGlideOffset = 191;
inline constexpr int kDampingOffset = 192;
inline constexpr int kEffectParamsOffset = 193; // bytes 193..202
inline constexpr int kTypeByteOffset = 203;

// One envelope group (10 packed bytes). Envelope 0 drives the pitch, 1 is free, 2 the amplitude.
struct EnvelopeFields
{
    std::array<std::uint8_t, 4> level{0x7F, 0x7F, 0x7F, 0x7F}; // 0..127
    std::array<std::uint8_t, 4> time{0, 0, 0, 0};              // whole bytes; time 3 = release
    std::uint8_t envFlags = 0;                                 // 0..3
    std::uint8_t velocityCurve = 0;                            // 0..3
    std::int8_t keyRateScale = 0;                              // -8..7
    std::uint8_t velocityLevelSense = 0;                       // 0..15
    std::uint8_t velocityTimeSense = 0;                        // 0..15
};

// One 59-byte voice block. The defaults are a plain, full-level voice: filters open (mode 3, both
// cutoffs 127), every modulation source none (15), key tracking on, level 127 with the boost,
// output bus 3 (the dry bus), LFO key-synced with depth 0, wave 0.
struct VoiceBlockFields
{
    std::array<EnvelopeFields, 3> envelope{};
    std::int8_t coarsePitch = 0;
    std::int8_t finePitch = 0;
    std::int8_t pitchEnvDepth = 0;
    std::int8_t lfoPitchDepth = 0;
    std::uint8_t pitchModSource = 15; // 0..15
    std::int8_t pitchModDepth = 0;
    std::uint8_t keyTrack = 1;   // 0..1
    std::uint8_t filterMode = 3; // 0..3
    std::uint8_t filterACutoff = 127;
    std::int8_t filterAKeyFollow = 0;
    std::int8_t filterAEnvDepth = 0;
    std::uint8_t filterModSource = 15;
    std::int8_t filterModDepth = 0;
    std::uint8_t filterBUsesSource = 0;
    std::uint8_t filterBCutoff = 127;
    std::int8_t filterBKeyFollow = 0;
    std::int8_t filterBEnvDepth = 0;
    std::int8_t pan = 0; // -8..7
    std::int8_t keyLevelDepth = 0;
    std::uint8_t keyLow = 0;
    std::uint8_t keyHigh = 127;
    std::uint8_t levelBoost = 1;
    std::uint8_t level = 127;
    std::uint8_t levelModSource = 15;
    std::int8_t levelModDepth = 0;
    std::uint8_t stealPriority = 0; // 0..3
    std::uint8_t outputBus = 3;     // 0..3
    std::uint8_t randomPeriod = 0;  // 0..15
    std::uint8_t lfoDepthSource = 15;
    std::uint8_t lfoKeySync = 1;
    std::uint8_t lfoDepth = 0; // 0..127
    std::uint8_t lfoRate = 0;
    std::uint8_t lfoDelay = 0; // 0..15
    std::uint8_t lfoWave = 0;  // 0..15
    std::uint8_t reverseStart = 0;
    std::uint8_t wave = 0;             // 0..127
    std::int8_t velocityThreshold = 0; // -8..7
    std::uint8_t startModSource = 15;  // 0..15
    std::int8_t startModDepth = 0;
    std::uint8_t startOffset = 0;
    std::uint8_t delay = 0;    // ms; 251 = start on key release
    std::uint8_t playMode = 0; // 0..3
};

// One 10-byte key zone. The defaults never match a key (lowKey > highKey) and play nothing.
struct KeyZoneFields
{
    std::uint8_t noRelease = 0;
    std::uint8_t holdTime = 0;    // 0..127
    std::uint8_t releaseTime = 0; // 0..127
    std::uint8_t keyTrack = 0;
    std::uint8_t reverse = 0;
    std::uint8_t sample = 120; // 0..127; 120 = silent zone
    std::int8_t coarsePitch = 0;
    std::uint8_t velocityLevelSense = 0; // 0..15
    std::uint8_t finePitch = 0;          // 0..15
    std::uint8_t lowKey = 1;
    std::uint8_t highKey = 0;
    std::uint8_t cutoff = 15;        // 0..15
    std::uint8_t cutoffVelocity = 0; // 0..15
    std::uint8_t levelBoost = 0;
    std::uint8_t level = 127;       // 0..127
    std::uint8_t velocityCurve = 0; // 0..3
    std::uint8_t outputBus = 3;     // 0..3
    std::int8_t pan = 0;            // -8..7
};

// A whole sound. With any voice enabled the record holds the three voice blocks (voice layout),
// otherwise the 17 key zones (zone layout; bytes 170..176 stay 0).
struct SoundDescription
{
    std::string name = "                "; // at most 16 characters of 0..127, padded with spaces
    std::array<std::uint8_t, 3> voiceEnabled{0, 0, 0};
    std::array<VoiceBlockFields, 3> voice{};
    std::array<KeyZoneFields, kKeyZoneCount> zone{};
    std::uint8_t glideTime = 0;   // byte 191
    std::uint8_t dampingRate = 0; // byte 192
    std::array<std::uint8_t, 10> effectParams{};
    std::uint8_t effectType = 0; // 0..31

    bool voiceLayout() const { return voiceEnabled[0] || voiceEnabled[1] || voiceEnabled[2]; }
};

// Throw std::invalid_argument when a field does not fit its bits.
std::array<std::uint8_t, kVoiceBlockSize> encodeVoiceBlock(const VoiceBlockFields& block);
std::array<std::uint8_t, kKeyZoneSize> encodeKeyZone(const KeyZoneFields& zone);
// 16 characters of 7 bits, most significant bit first, character 0 at the top of the first byte.
std::array<std::uint8_t, 14> encodeSoundName(std::string_view name);
std::uint8_t encodeTypeByte(const std::array<std::uint8_t, 3>& voiceEnabled, std::uint8_t effectType);
SoundRecordBytes encodeSound(const SoundDescription& sound);

} // namespace vek::testrom
