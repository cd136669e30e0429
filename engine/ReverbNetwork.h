#pragma once
// Where the reverb network and the algorithms built on it (1, 5, 6, 8, 9) keep their state
// registers in EffectAlgorithmState::reg, and the reset they need after selection.
#include <cstdint>

#include "engine/EffectsUnit.h"

namespace vek::net {

// Network registers (all five algorithms); the wet pair is EffectAlgorithmState::wetL/wetR.
inline constexpr int kIn = 0;     // input filter
inline constexpr int kDamp = 1;   // damping filter
inline constexpr int kLow = 2;    // low-pass of the damping
inline constexpr int kChorus = 3; // the network's modulated tap
inline constexpr int kS = 4;      // network oscillator
inline constexpr int kC = 5;

// Chorus front of algorithms 5, 6 and 9 (9 uses tap0/tap1 and the first sweep only).
inline constexpr int kU2 = 8; // the chorus mix that replaces in2 / in3
inline constexpr int kU3 = 9;
inline constexpr int kTap0 = 10; // ..kTap0 + 3
inline constexpr int kS1 = 14;
inline constexpr int kC1 = 15;
inline constexpr int kS2 = 16;
inline constexpr int kC2 = 17;
inline constexpr int kDist = 18; // algorithm 9
inline constexpr int kTone = 19;

// Phaser of algorithm 8.
inline constexpr int kPh = 20;
inline constexpr int kK2 = 21;
inline constexpr int kPhS = 22;
inline constexpr int kPhC = 23;
inline constexpr int kChain = 24; // z, y1..y12: 13 registers
inline constexpr int kChainEnd = kChain + 13;
static_assert(kChainEnd <= EffectAlgorithmState::kMaxRegisters);

// The non-zero initial values after setEffectAlgorithm (the registers are zeroed first);
// does nothing for the algorithms that do not run on the network.
void resetNetworkRegisters(EffectAlgorithmState& st, int algorithm) noexcept;

} // namespace vek::net
