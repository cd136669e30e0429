#pragma once
// One of the engine's 17 track states (index for index with the model's track entries): the
// track's sound, MIDI settings, controller values and held keys. Data only.
#include <cstdint>

namespace vek {

struct DecodedSound;

inline constexpr int kTrackCount = 17;
inline constexpr int kMaxHeldNotes = 128;

struct HeldNote
{
    std::uint8_t key = 0;
    std::int32_t serial = 0;
};

struct TrackState
{
    const DecodedSound* sound = nullptr; // a pool slot or a ROM sound; null = silent track
    std::uint8_t channel = 0;
    std::uint8_t midiStatus = 1; // 2 and 3: the track does not play the engine
    std::uint8_t lowKey = 21, highKey = 108;
    std::uint8_t playsInternally = 1;
    std::uint8_t bend = 64;
    std::uint8_t modWheel = 0;
    std::uint8_t foot = 0;
    std::uint8_t volume = 127;
    std::uint8_t sustain = 0;
    std::uint8_t sostenuto = 0;
    std::uint8_t timbre = 0;
    std::int8_t releaseOffset = 0; // controller 72 - 64, added to every release time
    std::uint8_t trackVolume = 127;
    std::uint8_t trackPan = 0x80; // 0x80: each voice uses its block's pan
    std::uint8_t busSetting = 4;
    std::uint8_t pressureMode = 1;
    std::uint8_t sustainEnabled = 1;
    std::int8_t transpose = 0;
    std::uint8_t lastKey = 0;
    std::uint8_t keyPressure[128] = {};
    HeldNote heldNotes[kMaxHeldNotes] = {}; // newest first
    std::int32_t heldCount = 0;
};

} // namespace vek
