// Temporary stand-ins for the voice update until it lands; deleted with its arrival.
#include "engine/Sound.h"
#include "engine/VoiceHooks.h"
#include "engine/VoiceManager.h"

namespace vek {

// Puts the voice straight on its target pitch with a zero step, so the glide time and origin in
// the note context have no effect here.
void setupBlockVoice(VoiceManager& vm, int voice)
{
    Voice& v = vm.voiceRecords[static_cast<std::size_t>(voice)];
    v.targetPitch = blockTargetPitch(*v.voiceBlock, vm.note.rawKey);
    v.currentPitch = v.targetPitch;
    v.glideStep = 0;
}

// The envelope starts first, then the oscillator is marked ended and halted; finishNoteEvent
// clears both marks at the end of the event.
void setupZoneVoice(VoiceManager& vm, int voice)
{
    startZoneEnvelope(vm, voice);
    Oscillator& o = vm.oscillators[vm.voiceRecords[static_cast<std::size_t>(voice)].oscillator];
    o.ended = 1;
    o.halted = 1;
}

void startVoiceOscillator(VoiceManager& vm, int voice)
{
    Oscillator& o = vm.oscillators[vm.voiceRecords[static_cast<std::size_t>(voice)].oscillator];
    o.ended = 1;
    o.halted = 1;
}

void updateVoice(VoiceManager& vm, int voice) { stepVoiceEnvelopes(vm, voice); }

std::int16_t blockTargetPitch(const VoiceBlock& block, int rawKey)
{
    // A tracking block at raw key 60 with coarse pitch 12 gives 72 * 256 = 0x4800.
    const std::int32_t base = block.keyTrack ? rawKey * 256 : 0x3C00;
    const std::int32_t sum = base + block.coarsePitch * 256 + block.finePitch * 2;
    // Overflow lands on key 127 exactly, without a fraction.
    if (sum > 0x7FFF)
        return 0x7F00;
    return static_cast<std::int16_t>(sum < 0 ? 0 : sum);
}

} // namespace vek
