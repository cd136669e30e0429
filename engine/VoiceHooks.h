#pragma once
// Where voice allocation hands over to the voice update: the rest of a voice's set-up, the start
// of its oscillator and the periodic update.
#include <cstdint>

namespace vek {

class VoiceManager;
struct VoiceBlock;

// The set-up of a block voice after its envelopes: key level, LFO, target pitch and glide, wave
// descriptor, key terms of the filters. Leaves the oscillator to the caller (it starts it, or
// pulls the filter down for a deferred restart). The note context (`vm.note`) holds the raw key,
// the raw key level (looked up in the level table here, once), the glide time and origin.
void setupBlockVoice(VoiceManager& vm, int voice);

// The set-up of a zone voice (its common fields and list are set already): amplitude envelope,
// pitch, descriptor, pan, filter and oscillator.
void setupZoneVoice(VoiceManager& vm, int voice);

// Sets up the voice's oscillator for its block and runs its first update.
void startVoiceOscillator(VoiceManager& vm, int voice);

// One voice update from the control tick.
void updateVoice(VoiceManager& vm, int voice);

// Target pitch of a block for a raw key (1/256 semitone, 0..0x7FFF).
std::int16_t blockTargetPitch(const VoiceBlock& block, int rawKey);

} // namespace vek
