#pragma once
// The engine's two unpacked forms of the firmware's 204-byte sound record: three voice blocks,
// or 17 key zones. Every voice reads its parameters from one of these.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace vek {

inline constexpr int kSoundRecordSize = 204;
inline constexpr int kVoiceBlockBytes = 59;
inline constexpr int kKeyZoneBytes = 10;
inline constexpr int kZoneCount = 17;
inline constexpr std::uint8_t kModSourceNone = 15;

// The 16-character name, kept in place: a std::string of 16 characters would allocate on the
// audio thread with libstdc++ (its short-string buffer holds 15).
struct SoundName
{
    static constexpr int kLength = 16;
    std::array<char, kLength> chars{};
    std::string_view view() const { return {chars.data(), chars.size()}; }
    bool operator==(std::string_view s) const { return view() == s; }
};

// One envelope group of a voice block (13 one-byte fields).
struct EnvelopeParams
{
    std::uint8_t level[4];      // 0..127
    std::uint8_t time[4];       // segment times; time[3] is the release
    std::uint8_t envFlags;      // bit 0: release at level 3; bit 1: repeat from level 1
    std::uint8_t velocityCurve; // 0..3
    std::int8_t keyRateScale;   // -8..7
    std::uint8_t velocityLevelSense;
    std::uint8_t velocityTimeSense;
};
static_assert(sizeof(EnvelopeParams) == 13);

// One voice block: 82 one-byte fields in the firmware's order.
struct VoiceBlock
{
    EnvelopeParams env[3];          // 0: pitch, 1: free, 2: amplitude
    std::int8_t coarsePitch;        // 39 (semitones; signed so the pitch sum can go down)
    std::int8_t finePitch;          // 40
    std::int8_t pitchEnvDepth;      // 41
    std::int8_t lfoPitchDepth;      // 42
    std::uint8_t pitchModSource;    // 43
    std::int8_t pitchModDepth;      // 44
    std::uint8_t keyTrack;          // 45
    std::uint8_t filterMode;        // 46
    std::uint8_t filterACutoff;     // 47
    std::int8_t filterAKeyFollow;   // 48
    std::int8_t filterAEnvDepth;    // 49
    std::uint8_t filterModSource;   // 50
    std::int8_t filterModDepth;     // 51
    std::uint8_t filterBUsesSource; // 52
    std::uint8_t filterBCutoff;     // 53
    std::int8_t filterBKeyFollow;   // 54
    std::int8_t filterBEnvDepth;    // 55
    std::int8_t pan;                // 56 (-8..7)
    std::int8_t keyLevelDepth;      // 57 (-128 = hard key range)
    std::uint8_t keyLow;            // 58
    std::uint8_t keyHigh;           // 59
    std::uint8_t levelBoost;        // 60
    std::uint8_t level;             // 61
    std::uint8_t levelModSource;    // 62
    std::int8_t levelModDepth;      // 63
    std::uint8_t stealPriority;     // 64
    std::uint8_t outputBus;         // 65
    std::uint8_t randomPeriod;      // 66
    std::uint8_t lfoDepthSource;    // 67
    std::uint8_t unused68;          // 68 (always 0)
    std::uint8_t lfoKeySync;        // 69
    std::uint8_t lfoDepth;          // 70
    std::uint8_t lfoRate;           // 71
    std::uint8_t lfoDelay;          // 72
    std::uint8_t lfoWave;           // 73
    std::uint8_t reverseStart;      // 74
    std::uint8_t wave;              // 75
    std::int8_t velocityThreshold;  // 76 (-8..7)
    std::uint8_t startModSource;    // 77
    std::int8_t startModDepth;      // 78
    std::uint8_t startOffset;       // 79
    std::uint8_t delay;             // 80 (ms; 251 = start on key release)
    std::uint8_t playMode;          // 81 (0 poly, 1..3 single-voice modes)
};
static_assert(sizeof(VoiceBlock) == 82);

inline constexpr std::uint8_t kDelayOnRelease = 251;

// One key zone of a zone-layout sound: 18 one-byte fields.
struct KeyZone
{
    std::uint8_t noRelease;          // 0
    std::uint8_t holdTime;           // 1
    std::uint8_t releaseTime;        // 2
    std::uint8_t keyTrack;           // 3
    std::uint8_t reverse;            // 4
    std::uint8_t sample;             // 5 (120 = silent zone)
    std::int8_t coarsePitch;         // 6
    std::uint8_t velocityLevelSense; // 7
    std::uint8_t finePitch;          // 8
    std::uint8_t lowKey;             // 9
    std::uint8_t highKey;            // 10
    std::uint8_t cutoff;             // 11
    std::uint8_t cutoffVelocity;     // 12
    std::uint8_t levelBoost;         // 13
    std::uint8_t level;              // 14
    std::uint8_t velocityCurve;      // 15
    std::uint8_t outputBus;          // 16
    std::int8_t pan;                 // 17 (-8..7)
};
static_assert(sizeof(KeyZone) == 18);

inline constexpr std::uint8_t kSilentZoneSample = 120;

struct DecodedSound
{
    SoundName name;
    std::uint8_t voiceEnabled[3];
    VoiceBlock voice[3];
    KeyZone zone[kZoneCount];
    std::uint8_t extra[12]; // [0] glide time, [1] damping rate, [2..11] effect parameters
    std::uint8_t effectType;

    // Voice layout when any voice enable is set (record byte 203 > 31).
    bool usesVoiceBlocks() const { return voiceEnabled[0] | voiceEnabled[1] | voiceEnabled[2]; }
    std::uint8_t glideTime() const { return extra[0]; }
    std::uint8_t dampingRate() const { return extra[1]; }
};
// A decoded sound owns no heap memory: decoding or copying one on the audio thread cannot allocate.
static_assert(std::is_trivially_copyable_v<DecodedSound> && std::is_trivially_destructible_v<DecodedSound>);
static_assert(sizeof(SoundName) == SoundName::kLength);

// A freshly reset sound: all zero except the four modulation sources of each block (none).
DecodedSound resetDecodedSound();

void decodeOscillatorBlock(VoiceBlock& out, std::span<const std::uint8_t, kVoiceBlockBytes> in);
void decodeKeyZone(KeyZone& out, std::span<const std::uint8_t, kKeyZoneBytes> in);
void decodeSound(DecodedSound& out, std::span<const std::uint8_t, kSoundRecordSize> in);

// The 16 characters of record bytes 177..190 (7 bits each, most significant bit first).
SoundName decodeSoundName(std::span<const std::uint8_t, kSoundRecordSize> in);

} // namespace vek
