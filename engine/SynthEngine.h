#pragma once
// The whole sound engine: wave memory, the firmware's 80 ROM sounds, the 128 oscillators, the
// voice manager with the track states, the effects and the pool of decoded sounds the tracks play.
// Voices and tracks hold pointers into it, so it is neither copied nor moved.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/FirmwareImage.h"
#include "engine/Effects.h"
#include "engine/Oscillator.h"
#include "engine/Sound.h"
#include "engine/VoiceManager.h"

namespace vek {

using WaveMemory = std::vector<std::int16_t>;

inline constexpr std::size_t kWaveMemorySize = 0x100000;
inline constexpr std::size_t kWaveRomSamples = 0x80000;
inline constexpr int kRomSoundCount = 80;
inline constexpr int kSoundPoolSize = 146;

struct SoundPoolSlot
{
    std::int32_t programId = -1; // -1 = free
    DecodedSound sound = resetDecodedSound();
};

class SynthEngine
{
public:
    // `image` is the processor's firmware image, read through this pointer on every access; the
    // wave ROMs are copied into the wave memory. A null image reads as an empty one.
    SynthEngine(const FirmwareImage* image, std::span<const std::uint8_t> u25, std::span<const std::uint8_t> u26);
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;
    SynthEngine(SynthEngine&&) = delete;
    SynthEngine& operator=(SynthEngine&&) = delete;

    const FirmwareImage* image;
    WaveMemory waveMemory;
    std::array<DecodedSound, kRomSoundCount> romSounds{};
    std::array<Oscillator, kOscillatorCount> oscillators{};
    std::int32_t activeOscillatorCount = kDefaultVoiceCount;
    std::unique_ptr<VoiceManager> voices;
    std::unique_ptr<EffectsHolder> effects;
    std::array<SoundPoolSlot, kSoundPoolSize> soundPool{};
    std::uint8_t lastEffectType = 0;
    std::array<std::uint8_t, kEffectParamCount> lastEffectParams{};
    EffectCapture effectCapture{};
    std::int32_t tickCountdown = 0;
    double tickRemainder = 0.0;
    std::int64_t tickCount = 0;
};

// Record byte k of ROM sound m (0..79): the first 40 lie in the image's even bytes, the other 40
// in its odd bytes.
std::array<std::uint8_t, kSoundRecordSize> readRomSoundRecord(const FirmwareImage& image, int m);

// The pool slot a sound for this track and program id goes to.
int chooseSoundSlot(const SynthEngine& engine, int track, std::int32_t programId);

// Puts a sound sent by the front-panel model into the pool and onto the track (0..16; any other
// track number is ignored).
void installTrackSound(SynthEngine& engine, std::int32_t track, std::int32_t programId,
                       std::span<const std::uint8_t, kSoundRecordSize> record);

// The same for a sound message taken from the sound queue ({track, programId, 204-byte sound}).
template <typename Update>
requires requires(const Update& u)
{
    u.track;
    u.programId;
    std::span<const std::uint8_t, kSoundRecordSize>(u.sound);
}
void installTrackSound(SynthEngine& engine, const Update& update)
{
    installTrackSound(engine, update.track, update.programId,
                      std::span<const std::uint8_t, kSoundRecordSize>(update.sound));
}

} // namespace vek
