#pragma once
// The per-sample oscillator work: wave read with linear interpolation, the four filter stages,
// the position step with loop, alternate loop, backward play and end, and the mix into four
// stereo buses. Also the 1 ms control-tick schedule.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/Oscillator.h"

namespace vek {

class SynthEngine;

inline constexpr double kInternalRate = 29761.904761904763;
inline constexpr std::uint32_t kPositionMask = 0x1FFFFFFFu;
inline constexpr std::size_t kWaveMemorySamples = 0x100000;

// Decrements the countdown; returns true when a control tick is due for this sample (the value
// before the decrement was 1 or less) and reloads the schedule: 1000 ticks per kInternalRate
// samples, 29 or 30 samples apart.
bool advanceTickSchedule(std::int32_t& countdown, double& remainder) noexcept;

// Plays one oscillator for one internal sample (reference form; the engine uses the batch form
// below, which gives identical results). Adds its contribution to `acc` (8 accumulators: bus 0
// left, bus 0 right, bus 1 left, ...). Skipped when ended or halted.
void renderOscillatorSample(Oscillator& osc, const std::int16_t* wave, std::size_t waveLength,
                            std::int32_t acc[8]) noexcept;

// Saturates the eight accumulators to 20 bits and divides by 16 toward zero.
inline void finishBusMix(const std::int32_t acc[8], std::int16_t out[8]) noexcept
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -0x80000, 0x7FFFF) / 16);
}

// Structure-of-arrays copy of the running oscillators for the batch kernel: the render loop loads
// it from the `Oscillator` records, plays any number of samples and stores it back before anything
// else (a control tick, a MIDI event) reads or changes the records. Only running oscillators take
// lanes, grouped by filter mode so that each group's loop makes no mode choice, and within a group
// by bus, so that most vectors add to one bus; every group is padded to whole vectors with silent
// lanes. The bus sums wrap, so the order in which the oscillators are added does not change them.
struct OscillatorBank
{
    static constexpr int kLanes = 8;      // one AVX2 vector of 32-bit values
    static constexpr int kModeGroups = 5; // filter modes 0, 1, 2, 3 and the copying modes 4..255
    static constexpr int kSize = kOscillatorCount + kModeGroups * kLanes;
    alignas(64) std::uint32_t position[kSize];
    alignas(64) std::int32_t signedStep[kSize]; // the step, negated while the lane plays backward
    alignas(64) std::uint32_t loopStart[kSize];
    alignas(64) std::uint32_t loopEnd[kSize];
    // The bound the lane's direction can cross, limited to 2^31 - 1, which compares with positions
    // (below 2^29) as the bound does but as a signed value, which the vector units compare in one
    // step: a position is past the loop when below lowBound or above highBound. The other one is
    // out of reach (-1 or 2^31 - 1).
    alignas(64) std::int32_t lowBound[kSize];
    alignas(64) std::int32_t highBound[kSize];
    alignas(64) std::int32_t loopOn[kSize]; // this and the next three as masks (all ones or zero)
    alignas(64) std::int32_t alternate[kSize];
    alignas(64) std::int32_t backward[kSize];
    alignas(64) std::int32_t ended[kSize];
    alignas(64) std::int32_t cutoffA[kSize];
    alignas(64) std::int32_t cutoffB[kSize];
    alignas(64) std::int32_t busMask[4][kSize]; // all ones for the lane's bus, zero otherwise
    alignas(64) std::int32_t stage1[kSize];
    alignas(64) std::int32_t stage2[kSize];
    alignas(64) std::int32_t stage2Previous[kSize];
    alignas(64) std::int32_t stage3[kSize];
    alignas(64) std::int32_t stage3Previous[kSize];
    alignas(64) std::int32_t stage4[kSize];
    alignas(64) std::int32_t gainLeft[kSize]; // gain table values, not indices
    alignas(64) std::int32_t gainRight[kSize];
    // The bus sums lane by lane (bus 0 left, bus 0 right, bus 1 left, ...), run on from sample to
    // sample, and their totals across lanes after the last sample.
    alignas(64) std::int32_t busSums[8][kLanes] = {};
    std::int32_t busTotals[8] = {};
    alignas(64) std::int16_t source[kSize]; // the oscillator each lane plays, -1 for padding
    std::int8_t laneBus[kSize];             // the bus of each lane, -1 for padding
    // The bus every lane of a vector of 8 or 4 plays on, kMixedBuses when they differ.
    static constexpr std::uint8_t kMixedBuses = 4;
    std::uint8_t vectorBus8[kSize / 8];
    std::uint8_t vectorBus4[kSize / 4];
    std::int16_t laneOf[kOscillatorCount]; // the lane of each oscillator, -1 when it has none
    int groupEnd[kModeGroups] = {};        // group g holds lanes groupEnd[g - 1] .. groupEnd[g] - 1
    int lanes = 0;                         // groupEnd[kModeGroups - 1]
    int renderCount = 0;                   // the active count
    Oscillator* records = nullptr;         // what load read; an ending oscillator reloads from it
    bool anyRunning = false;

    void load(Oscillator* osc, int activeCount) noexcept;
    void store(Oscillator* osc) const noexcept;
    // After a control tick (the bank stored before it): takes back what the tick changed in the
    // loaded records, as `changes` noted it, and clears the notes. Lays the lanes out again only
    // when an oscillator starts or stops running, changes its mode group or the active count
    // changes; the other lanes keep their state.
    void reload(OscillatorRecords& changes, int activeCount) noexcept;
    // One internal sample of every loaded oscillator into the eight accumulators.
    void renderSample(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept;
    // Builds of the same kernel (the wide one needs AVX2, the next SSE4.1); for tests and benchmarks.
    void renderSampleGeneric(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept;
    void renderSampleWide(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept;
    void renderSampleSse41(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept;
    static bool wideKernelAvailable() noexcept;
    static bool sse41KernelAvailable() noexcept;
    bool wide = false;
    bool sse41 = false;
    // Benchmarks switch the wider builds off to measure the others.
    static inline bool allowWide = true;
    static inline bool allowSse41 = true;

private:
    void fill() noexcept;
    void loadLane(int lane, const Oscillator& o) noexcept;
    void loadOutputs(int lane, const Oscillator& o) noexcept;
    void settleVectorBus(int lane) noexcept;
    int groupBegin(int g) const noexcept { return g == 0 ? 0 : groupEnd[g - 1]; }
    template <typename V>
    void gatherPairs(const std::int16_t* wave, std::size_t waveLength, std::uint32_t* pair) const noexcept;
    template <typename P>
    void renderSampleBody(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept;
    template <typename P, int Group>
    bool renderGroup(const std::uint32_t* pair) noexcept;
};

} // namespace vek
