#pragma once
// The per-sample oscillator work: wave read with linear interpolation, the four filter stages,
// the position step with loop, alternate loop, backward play and end, and the mix into four
// stereo buses. Also the 1 ms control-tick schedule.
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
void finishBusMix(const std::int32_t acc[8], std::int16_t out[8]) noexcept;

// Structure-of-arrays copy of the oscillators for the batch kernel: the render loop loads it from
// the `Oscillator` records, plays any number of samples and stores it back before anything else
// (a control tick, a MIDI event) reads or changes the records.
struct OscillatorBank
{
    static constexpr int kSize = kOscillatorCount;
    alignas(64) std::uint32_t position[kSize];
    alignas(64) std::int32_t step[kSize];
    alignas(64) std::uint32_t loopStart[kSize];
    alignas(64) std::uint32_t loopEnd[kSize];
    alignas(64) std::int32_t loopOn[kSize];
    alignas(64) std::int32_t alternate[kSize];
    alignas(64) std::int32_t backward[kSize];
    alignas(64) std::int32_t running[kSize]; // neither ended nor halted
    alignas(64) std::int32_t ended[kSize];
    alignas(64) std::int32_t cutoffA[kSize];
    alignas(64) std::int32_t cutoffB[kSize];
    // Filter mode and bus as masks (all ones / zero) and the third stage's coefficient, worked
    // out at load: they change only at control ticks.
    alignas(64) std::int32_t cutoff3[kSize];
    alignas(64) std::int32_t highPass3[kSize];
    alignas(64) std::int32_t copy3[kSize];
    alignas(64) std::int32_t highPass4[kSize];
    alignas(64) std::int32_t busMask[4][kSize];
    alignas(64) std::int32_t stage1[kSize];
    alignas(64) std::int32_t stage2[kSize];
    alignas(64) std::int32_t stage2Previous[kSize];
    alignas(64) std::int32_t stage3[kSize];
    alignas(64) std::int32_t stage3Previous[kSize];
    alignas(64) std::int32_t stage4[kSize];
    alignas(64) std::int32_t gainLeft[kSize]; // gain table values, not indices
    alignas(64) std::int32_t gainRight[kSize];
    int count = 0;       // oscillators loaded (the active count, rounded up to whole lanes)
    int renderCount = 0; // the active count
    bool anyRunning = false;

    void load(const Oscillator* osc, int activeCount) noexcept;
    void store(Oscillator* osc) const noexcept;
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
    void renderSampleBody(const std::int16_t* wave, std::size_t waveLength, std::int32_t acc[8]) noexcept;
};

} // namespace vek
