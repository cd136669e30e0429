#pragma once
// Algorithm 10's state registers, held in its state's `reg` array, and its reset values.
#include <cstdint>

#include "engine/EffectsUnit.h"

namespace vek::gds {

// Register slots in EffectAlgorithmState::reg (the wet pair is the state's wetL/wetR).
enum Reg : int
{
    rShaped = 0, // filtered waveshaper output; replaces bus 1 in the output stage
    rXPrev,      // mono input of the previous sample
    rX,          // mono input of this sample
    rHp,         // high-passed mono input
    rPeak,       // decaying peak of the envelope
    rEnv,        // envelope
    rGain,       // smoothed gain
    rMask,       // 0xFFFFFF00 once a sample has run
    rTarget,     // gain target
    rThr,        // gate threshold
    rSum,        // modulated tap + mono input
    rFb,         // mono wet fed back
    rLoopIn,     // sum + feedback
    rLoopHp,     // high-passed loopIn
    rDrive,      // clipped drive signal (shaper table index)
    rS,          // modulation oscillator
    rC,
    rMod,   // interpolated modulated tap
    rM,     // modulated tap offset
    rPosHi, // positions of the two words of the modulated tap (1/256 words)
    rPosLo,
    rK1, // filter coefficients derived from P145 and P146
    rK2,
    rK3,
    rF1, // filter stage states
    rF2,
    rF3,
    rF4,
    rDamp, // tank damping state
    kRegCount
};
static_assert(kRegCount <= EffectAlgorithmState::kMaxRegisters);

// Coefficient register slots, in the order the coefficient list loads them.
enum Coef : int
{
    cP125 = 0,
    cP124,
    cP123,
    cP122,
    cP127,
    cP110,
    cP0,
    cP3,
    cP4,
    cP1,
    cP2,
    cP133,
    cP134,
    cP137,
    cP143,
    cP153,
    cP145,
    cP146,
    cP41
};

// Words 0..8061 are the circle; the gain table G and the shaper table H follow it.
inline constexpr std::size_t kGainTable = 8062;
inline constexpr std::size_t kShaperTable = 8127;
inline constexpr int kTableWords = 65;

// The registers after selection (the memory is cleared by the caller).
void resetRegisters(EffectAlgorithmState& st) noexcept;

} // namespace vek::gds
