#pragma once
// The ten effect algorithms, one function each: the output stage, the algorithm's network and the
// step of its delay base, once per internal sample.
#include <cstdint>

#include "engine/EffectsUnit.h"

namespace vek {

using EffectAlgorithmFn = void (*)(EffectAlgorithmState&, const std::int16_t in[8], std::int16_t out[2]) noexcept;

// Algorithms 2 and 3: the two reverbs (engine/Reverb23.cpp).
void runAlgorithm2(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;
void runAlgorithm3(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;
// Their registers after selection (the chorus oscillator starts at its peak).
void resetReverb23Registers(EffectAlgorithmState& st, int algorithm) noexcept;
// Algorithms 1, 5, 6, 8 and 9 on the shared reverb network (engine/ReverbNetwork.cpp).
void runAlgorithm1(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;
void runAlgorithm5(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;
void runAlgorithm6(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;
void runAlgorithm8(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;
void runAlgorithm9(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;
// Algorithms 4 and 7: ensemble and cross-coupled phaser (engine/EnsemblePhaser.cpp).
void runAlgorithm4(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;
void runAlgorithm7(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;
// Their state registers' values after selection (oscillator amplitudes, feedback sign, chain state).
void resetAlgorithm4(EffectAlgorithmState& st) noexcept;
void resetAlgorithm7(EffectAlgorithmState& st) noexcept;
// Algorithm 10: gate, drive and waveshaper (engine/GateDriveShaper.cpp).
void runAlgorithm10(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept;

// The output stage's dry path alone, for an algorithm whose network is not in place.
inline void runDryPath(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    outputStage(st, in, fx::fromWord(in[2]), fx::fromWord(in[3]), out);
    st.stepBase();
}

} // namespace vek
