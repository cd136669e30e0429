/*
 * Builds the engine's starting state from the firmware image and the two wave ROMs, and later
 * places received sounds in the pool. The constructor fills the wave memory and decodes the ROM
 * sounds before it creates the voice manager, which is given the addresses of these members.
 * installTrackSound has chooseSoundSlot pick a slot, decodes into it and points the track at it.
 * Slots carry no use count: whether one is busy is found by scanning the tracks and voices.
 */
#include "engine/SynthEngine.h"

#include <algorithm>

namespace vek {

namespace {

const FirmwareImage& emptyImage()
{
    static const FirmwareImage empty;
    return empty;
}

// Each ROM byte becomes the high byte of a 16-bit sample: 0x01 gives 256 and 0x80 gives -32768. A
// ROM that is too long is cut, and a short one leaves the rest of its half at zero.
void copyWaveRom(WaveMemory& memory, std::span<const std::uint8_t> rom, std::size_t first)
{
    const std::size_t n = std::min(rom.size(), kWaveRomSamples);
    for (std::size_t i = 0; i < n; ++i)
        memory[first + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(rom[i] << 8));
}

} // namespace

std::array<std::uint8_t, kSoundRecordSize> readRomSoundRecord(const FirmwareImage& image, int m)
{
    std::array<std::uint8_t, kSoundRecordSize> record{};
    // Two sets of 40 records are interleaved byte by byte, so a record spans 2 * 204 = 408 image
    // bytes: sound 0 starts at 308, sound 1 at 716 and sound 40 at 309. The caller must keep m in
    // 0..79.
    const std::uint32_t base =
        m < 40 ? 308u + 408u * static_cast<std::uint32_t>(m) : 309u + 408u * static_cast<std::uint32_t>(m - 40);
    for (std::uint32_t k = 0; k < kSoundRecordSize; ++k)
        record[k] = byteAtOffset(image, base + 2u * k);
    return record;
}

SynthEngine::SynthEngine(const FirmwareImage* img, std::span<const std::uint8_t> u25, std::span<const std::uint8_t> u26)
    : image(img != nullptr ? img : &emptyImage())
{
    waveMemory.assign(kWaveMemorySize, 0);
    copyWaveRom(waveMemory, u25, 0);
    copyWaveRom(waveMemory, u26, kWaveRomSamples);

    for (int m = 0; m < kRomSoundCount; ++m)
    {
        const auto record = readRomSoundRecord(*image, m);
        decodeSound(romSounds[static_cast<std::size_t>(m)], record);
    }

    for (auto& o : oscillators)
    {
        o.ended = 1;
        o.halted = 1;
    }
    activeOscillatorCount = kDefaultVoiceCount;

    // The manager keeps working on these members in place, which is why they are declared before
    // it and so outlive it.
    voices = std::make_unique<VoiceManager>(image, oscillators.data(), romSounds.data(), &activeOscillatorCount);
    voices->waveMemory = &waveMemory;
    voices->resetVoiceLists();
    voices->tracks[1].sound = &romSounds[0];

    for (auto& slot : soundPool)
        slot.programId = -1;

    const DecodedSound& first = romSounds[0];
    const std::span<const std::uint8_t, kEffectParamCount> params(first.extra + 2, kEffectParamCount);
    effects = std::make_unique<EffectsHolder>(image, first.effectType, params);
    lastEffectType = first.effectType;
    std::copy(params.begin(), params.end(), lastEffectParams.begin());

    tickCountdown = 0;
    tickRemainder = 0.0;
    tickCount = 0;
}

SynthEngine::~SynthEngine() = default;

// A slot that already has this program id is taken again even while it is playing, so one program
// never fills two slots. Next comes the first slot that is free or that nothing points into. If
// all are busy, the slot with the track's own number is taken.
int chooseSoundSlot(const SynthEngine& engine, int track, std::int32_t programId)
{
    for (int i = 0; i < kSoundPoolSize; ++i)
        if (engine.soundPool[static_cast<std::size_t>(i)].programId == programId)
            return i;

    // One pass over the tracks and voices marks the slots that something points into; pointers
    // are compared as integers, as they may point anywhere (ROM sounds, other slots).
    std::array<bool, kSoundPoolSize> used{};
    const auto base = reinterpret_cast<std::uintptr_t>(engine.soundPool.data());
    const std::uintptr_t span = sizeof(SoundPoolSlot) * kSoundPoolSize;
    auto mark = [&](const void* p) {
        // Dividing the byte distance by the slot size maps a pointer to anywhere inside a slot,
        // such as one voice block of its sound, to that slot's index.
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        if (p != nullptr && a >= base && a - base < span)
            used[(a - base) / sizeof(SoundPoolSlot)] = true;
    };
    const VoiceManager& vm = *engine.voices;
    for (const auto& t : vm.tracks)
        mark(t.sound);
    for (const auto& v : vm.voiceRecords)
    {
        // A free voice may still hold old pointers, which must not keep a slot busy.
        if (v.state == voiceFree)
            continue;
        mark(v.voiceBlock);
        mark(v.zone);
    }
    for (int i = 0; i < kSoundPoolSize; ++i)
        if (engine.soundPool[static_cast<std::size_t>(i)].programId < 0 || !used[static_cast<std::size_t>(i)])
            return i;
    return track;
}

// Tracks given the same program id share one slot, so a new record for it changes the sound of all
// of them.
void installTrackSound(SynthEngine& engine, std::int32_t track, std::int32_t programId,
                       std::span<const std::uint8_t, kSoundRecordSize> record)
{
    if (track < 0 || track >= kTrackCount)
        return;
    SoundPoolSlot& slot = engine.soundPool[static_cast<std::size_t>(chooseSoundSlot(engine, track, programId))];
    slot.programId = programId;
    decodeSound(slot.sound, record);
    engine.voices->tracks[static_cast<std::size_t>(track)].sound = &slot.sound;
}

} // namespace vek
