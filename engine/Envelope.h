#pragma once
// The piecewise-linear envelope generator: three per voice (pitch, free, amplitude), stepped once
// per voice update, with segment durations from the firmware's rate table.
#include <cstdint>

#include "common/FirmwareImage.h"

namespace vek {

struct EnvelopeParams;
class VoiceManager;

inline constexpr std::uint32_t kRateTableOffset = 0x843E;
inline constexpr std::uint32_t kVelocityCurveOffset = 0x86CE;
inline constexpr int kFastDampIndex = 10;

enum EnvelopeStage : std::uint8_t
{
    stageAttack = 0,
    stageSplitAttack = 1,
    stageDecay1 = 2,
    stageDecay2 = 3,
    stageSustain = 4,
    stageRelease = 5,
    stageFinished = 6,
    stageZoneHold = 7,
};

struct Envelope
{
    std::uint8_t stage = stageFinished;
    std::uint32_t value = 0;  // level in the upper 16 bits
    std::uint32_t target = 0; // level at which the segment ends (upper 16 bits)
    std::int32_t rate = 0;    // added to value at every voice update
    std::uint8_t falling = 1; // rate <= 0
    std::int16_t levelScale = 0;
    std::int16_t timeOffset = 0;
    std::int16_t splitTime = 0;

    std::uint16_t level() const { return static_cast<std::uint16_t>(value >> 16); }
};

// R(i): the rate-table word for time index i, i clamped to 0..99.
std::int32_t rateAt(const FirmwareImage& image, int index);

// Starts a segment towards the 16-bit level L with time index i (already clamped by callers).
void setSegment(const FirmwareImage& image, Envelope& env, std::int32_t level, int index);

// value += rate; true when the segment has ended.
bool advanceEnvelope(Envelope& env);

// The velocity scaling of the levels (2..256 for curve bytes 0..0x80).
std::int16_t envelopeLevelScale(const FirmwareImage& image, std::uint8_t curve, std::uint8_t sense, int velocity);

// The attack shared by the voice start and the repeat.
void startAmplitudeAttack(const FirmwareImage& image, int velocity, Envelope& env, std::uint8_t time,
                          std::uint8_t sense, std::int32_t level, bool isAmplitude);

// The three envelopes of a block voice at its set-up.
void startEnvelopes(VoiceManager& vm, int voice);

// The segment that ended for envelope k; true when the envelope has finished.
bool stepEnvelope(VoiceManager& vm, int voice, int k);

// Step 4 of a voice update: advances the envelopes and steps those whose segment ended. Frees
// the voice and returns true when the amplitude envelope finished.
bool stepVoiceEnvelopes(VoiceManager& vm, int voice);

// The release segment of one envelope of a block voice.
void startReleaseSegment(VoiceManager& vm, int voice, int k);

// The amplitude envelope of a zone voice: the level hold that starts it.
void startZoneEnvelope(VoiceManager& vm, int voice);

void releaseVoice(VoiceManager& vm, int voice);
void releaseSingleModeVoice(VoiceManager& vm, int voice);

// Fast release of the amplitude envelope at time index i (stealing, re-struck keys, panic).
void damp(VoiceManager& vm, int voice, int index);

} // namespace vek
