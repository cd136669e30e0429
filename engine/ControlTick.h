#pragma once
// The engine's per-sample loop and its 1 ms control tick: voice updates spread over twelve tick
// phases, the interpolation of gains and filter coefficients between updates, delayed starts and
// the effect timing.
#include <cstdint>

namespace vek {

class SynthEngine;
class VoiceManager;

// Renders `frames` internal samples into the two buffers.
void renderInternalFrames(SynthEngine& engine, float* left, float* right, int frames);

// Like renderInternalFrames, but also hands out the eight saturated bus values of every sample
// (bus 0 left, bus 0 right, bus 1 left, ...) before the effects; `buses` holds 8 * frames values.
void renderInternalFramesWithBuses(SynthEngine& engine, float* left, float* right, std::int16_t* buses, int frames);

// One control tick (normally run by the render loop).
void runControlTick(SynthEngine& engine);

// Advances every sounding voice's gain (every call) and filter (every 4th call) accumulators
// into its oscillator.
void interpolateVoiceOutputs(VoiceManager& vm);

} // namespace vek
