#pragma once
// The engine's effects object: the effect programs (type, ten parameter bytes and level, built
// into a parameter block from the firmware's effect definitions), the block in force, the
// program waiting to be installed, the timed writes and the modulation state, and the
// processor core that consumes the block.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/FirmwareImage.h"
#include "engine/EffectsUnit.h"

namespace vek {

class SynthEngine;

inline constexpr int kEffectParamCount = 10;
inline constexpr int kMaxEffectType = 12;

// Firmware data of the effects (68000 addresses).
inline constexpr std::uint32_t kEffectProgramTable = 0xC1D8E1;    // + 16 type: program byte
inline constexpr std::uint32_t kEffectDefinitionTable = 0xC1D9AC; // + 4 program byte: definition address
inline constexpr std::uint32_t kEffectIndexTable02 = 0xC1B6CE;    // types 0 and 2
inline constexpr std::uint32_t kEffectIndexTable1 = 0xC1B6EE;
inline constexpr std::uint32_t kEffectIndexTableOther = 0xC1B70E;
inline constexpr std::uint32_t kEffectIndexTable3 = 0xC1B72E;
inline constexpr std::uint32_t kEffectIndexTable12 = 0xC1B74E;
inline constexpr std::uint32_t kEffectLevelTable = 0xC09F96;     // + 2 level
inline constexpr std::uint32_t kEffectPanTable = 0xC0A096;       // + 2 i; the pair of v is (v, 127 - v)
inline constexpr std::uint32_t kEffectPanTableMirror = 0xC0A194; // - 2 v
inline constexpr std::uint32_t kEffectRateTable = 0xC08506;      // + 2 n
inline constexpr std::uint32_t kEffectType4RateList = 0xC1BB94;
inline constexpr std::uint32_t kModulationSourceTable = 0xC0A95A;
inline constexpr std::uint32_t kWaveTableA = 0xC1D9E6;
inline constexpr std::uint32_t kWaveTableB = 0xC1DA6A;
inline constexpr int kWaveTableLength = 65;

// Modulation descriptors.
inline constexpr std::uint32_t kModDescriptor0to3 = 0xC1BAF4;
inline constexpr std::uint32_t kModDescriptor6 = 0xC1BB08;
inline constexpr std::uint32_t kModDescriptor7 = 0xC1BB24;
inline constexpr std::uint32_t kModDescriptor5and11 = 0xC1BB40;
inline constexpr std::uint32_t kModDescriptor8 = 0xC1BB5C;
inline constexpr std::uint32_t kModDescriptor9 = 0xC1BB74;
inline constexpr std::uint32_t kModDescriptor4 = 0xC1BB8C;
inline constexpr std::uint32_t kModDescriptor12 = 0xC1BBC8;

// Program byte -> algorithm; a program byte above 10 selects none (silence).
inline constexpr std::array<std::uint8_t, 11> kAlgorithmTable{1, 2, 2, 3, 4, 5, 9, 6, 7, 8, 10};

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

using EffectParams = std::array<std::uint8_t, kEffectParamCount>;

// One effect program.
struct EffectSetup
{
    std::int32_t type = 0;
    EffectParams params{};
    std::int32_t level = 0;
    EffectBlock block{};
};

// Parameter-block indices of the effect family (T11 is an offset, T18 and T19 limits).
using EffectIndexTable = std::array<std::int32_t, 20>;

// A timed write into the block in force; index -1 installs the waiting program.
struct EffectEvent
{
    std::int64_t time = 0;
    std::int32_t index = 0;
    std::int32_t value = 0;
};

inline constexpr std::size_t kEffectEventCapacity = 1024;

class EffectsHolder
{
public:
    // Builds the holder and installs the initial program {type, params, level 127} at once.
    EffectsHolder(const FirmwareImage* image, int type, std::span<const std::uint8_t, kEffectParamCount> params);
    EffectsHolder(const EffectsHolder&) = delete;
    EffectsHolder& operator=(const EffectsHolder&) = delete;

    const FirmwareImage* image;
    std::int32_t modAmount = 0;
    std::int32_t modAccumulator = 0;
    std::int32_t panIndex = 0;
    std::int32_t rampValue = 0;
    std::int32_t rampStep = 0;
    std::int32_t rampLastAmount = 0;
    std::int32_t rampDirection = 1;
    EffectIndexTable indexTable{};
    std::uint32_t modDescriptor = kModDescriptor0to3;
    EffectBlock currentBlock{};
    EffectSetup nextSetup{};
    std::vector<EffectEvent> events; // capacity reserved at construction, never grown on the audio thread
    std::uint64_t eventIndex = 0;
    std::int64_t eventClock = 0;
    std::int32_t currentType = 1;
    EffectParams currentParams{};
    std::int32_t currentLevel = 127;
    std::int32_t targetLevel = 127;
    std::array<std::int16_t, kWaveTableLength> waveTableA{};
    std::array<std::int16_t, kWaveTableLength> waveTableB{};
    EffectsUnit unit;
    EffectParams scheduledParams{}; // the bytes the pending change's timed writes were built from
    EffectSetup scratchSetup{};     // the same-type rebuild's block, kept here to stay off the audio thread's stack
    std::uint8_t programByte = 0;   // the program byte of the type in force (its algorithm selector)

    bool eventsPending() const noexcept { return eventIndex < events.size(); }
};

// The program byte of an effect type (0 outside the image) and the algorithm it selects (0: none).
std::uint8_t effectProgramByte(const FirmwareImage& image, int type) noexcept;
int algorithmForProgramByte(std::uint8_t programByte) noexcept;

// Fills setup.block from the firmware's definition of `type` and the family values; changes the
// holder's indexTable, modDescriptor, panIndex and, for type 10, the ramp members.
void buildEffectParameters(EffectSetup& setup, EffectsHolder& fx, int type,
                           std::span<const std::uint8_t, kEffectParamCount> params, int level, int runningType);
const EffectIndexTable& readEffectIndexTable(EffectsHolder& fx, int type);

// Once per internal sample, before runEffect.
void advanceEffectEvents(EffectsHolder& fx);
// The eight bus values (bus 0 left, bus 0 right, bus 1 left, ...) to a stereo pair.
void runEffect(EffectsHolder& fx, const std::int16_t in[8], std::int16_t out[2]);
// The switch step: the waiting program becomes the one in force.
void installSetup(EffectsHolder& fx);
// Appends a timed write; refused (false) when the reserved capacity is used up.
bool scheduleEffectWrite(EffectsHolder& fx, std::int64_t time, int index, int value);
// From the control tick: every 4th tick, and every 12th tick (after the level step).
void levelStep(EffectsHolder& fx);
void modulationTick(SynthEngine& engine);
// A settings record's effect (type at most 12).
void changeEffect(SynthEngine& engine, int type, std::span<const std::uint8_t, kEffectParamCount> params);

} // namespace vek
