#pragma once
// The engine's effects object. For now a narrow holder: it keeps the program in force (built at
// construction from ROM sound 0's effect) and passes bus 0 through, as the output stage does at
// level 127 with no sends; the effect algorithms fill it in later.
#include <array>
#include <cstdint>
#include <span>

#include "common/FirmwareImage.h"

namespace vek {

class SynthEngine;

inline constexpr int kEffectParamCount = 10;
inline constexpr std::uint32_t kEffectProgramTable = 0xC1D8E1; // + 16 x type

// Controller values captured on every channel message for the effect modulation.
struct EffectCapture
{
    std::uint8_t bend = 64;
    std::uint8_t cc1 = 0;
    std::uint8_t zero = 0;
    std::uint8_t cc4 = 0;
    std::uint8_t cc64 = 0;
    std::uint8_t cc71 = 0;
    std::uint8_t pressure = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::uint8_t trigger = 0; // copy of the voices' effects flag, written by the modulation tick
};

class EffectsHolder
{
public:
    // Installs the initial program {type, params, level 127}.
    EffectsHolder(const FirmwareImage* image, int type, std::span<const std::uint8_t, kEffectParamCount> params);
    EffectsHolder(const EffectsHolder&) = delete;
    EffectsHolder& operator=(const EffectsHolder&) = delete;

    const FirmwareImage* image;
    std::int32_t currentType = 1;
    std::array<std::uint8_t, kEffectParamCount> currentParams{};
    std::int32_t currentLevel = 127;
    std::int32_t targetLevel = 127;
    std::uint8_t programByte = 0; // the algorithm selector of the type in force
};

// Once per internal sample, before runEffect.
void advanceEffectEvents(EffectsHolder& fx);
// The eight bus values (bus 0 left, bus 0 right, bus 1 left, ...) to a stereo pair.
void runEffect(EffectsHolder& fx, const std::int16_t in[8], std::int16_t out[2]);
// From the control tick: every 4th tick, and every 12th tick (after the level step).
void levelStep(EffectsHolder& fx);
void modulationTick(SynthEngine& engine);
// A settings record's effect (type at most 12).
void changeEffect(SynthEngine& engine, int type, std::span<const std::uint8_t, kEffectParamCount> params);

} // namespace vek
