#pragma once
// One voice record: what a voice plays (track, block or zone, key, velocity), its state in the
// voice lists, its three envelopes and the per-voice modulation, pitch, filter and gain state.
#include <cstdint>

#include "engine/Envelope.h"

namespace vek {

struct VoiceBlock;
struct KeyZone;

enum VoiceStateValue : std::uint8_t
{
    voiceFree = 0,
    voicePlaying = 1,
    voiceSustained = 2, // key released, held by the sustain pedal
    voiceReleased = 3,
    voiceDamped = 4,    // fast release before reuse (or panic)
    voiceSostenuto = 5, // held by the sostenuto pedal
};

enum PressureModeValue : std::uint8_t
{
    pressureNone = 0,
    pressureFollows = 1,
    pressureFrozen = 2
};

struct Voice
{
    std::int32_t oscillator = 0; // equals the voice's number
    std::uint8_t state = voiceFree;
    std::uint8_t restartPending = 0;
    std::int32_t soundTrack = 0;  // the track whose sound plays
    std::int32_t block = -1;      // 0..2; -1 for a zone voice or none
    std::int32_t key = 0;         // received key & 0x7F
    std::int32_t clampedKey = 0;  // key with transpose, limited to 21..108
    std::int32_t sourceTrack = 0; // the track whose channel received the note
    std::int32_t noteSerial = -1;
    const VoiceBlock* voiceBlock = nullptr;
    const KeyZone* zone = nullptr; // null for block voices
    std::int32_t velocity = 0;     // as received
    std::int32_t modVelocity = 0;  // as used by the velocity modulation source
    std::uint8_t pressureMode = pressureNone;
    std::uint8_t pressure = 0;
    std::uint8_t heldPressure = 0;
    std::uint8_t stealPriority = 0;
    std::uint8_t playMode = 0;
    Envelope env[3]; // 0 pitch, 1 free, 2 amplitude

    // LFO
    std::uint16_t lfoFadeStep = 0;
    std::uint16_t lfoDepthNow = 0;
    std::uint16_t lfoDepthTarget = 0;
    std::uint16_t lfoPhase = 0;
    std::int16_t lfoOutput = 0;
    // random source
    std::int16_t randomValue = 0;
    std::int16_t randomWalk = 0;
    std::uint16_t randomCountdown = 0;
    // pitch, in 1/256 semitone (key 60 = 0x3C00)
    std::int16_t bendValue = 0;
    std::int16_t rootOffset = 0;
    std::int16_t currentPitch = 0;
    std::int16_t targetPitch = 0;
    std::int16_t glideStep = 0;
    // wave
    std::uint32_t descriptorAddress = 0; // 68000 address of the 14-byte wave descriptor
    std::uint8_t noSample = 0;
    // filters and gains
    std::int16_t filterAKeyTerm = 0;
    std::int16_t filterBKeyTerm = 0;
    std::int16_t filterBOffset = 0;
    std::uint16_t filterATarget = 0;
    std::uint16_t filterBTarget = 0;
    std::uint8_t filterBSource = 15;
    std::int32_t keyLevel = 0; // the level-table byte for the key level
    std::uint16_t gainLeftAcc = 0, gainRightAcc = 0;
    std::uint16_t filterAAcc = 0, filterBAcc = 0;
    std::uint16_t gainLeftStep = 0, gainRightStep = 0;
    std::uint16_t filterAStep = 0, filterBStep = 0;

    bool isZoneVoice() const { return zone != nullptr; }

    // The pressure stops following the key and holds what it has now.
    void freezePressure()
    {
        pressureMode = pressureFrozen;
        heldPressure = pressure;
    }
};

} // namespace vek
