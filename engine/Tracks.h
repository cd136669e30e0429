#pragma once
// Tracks and note routing: the settings record, the MIDI entry of every channel message and the
// note, controller, program, pressure and bend operations on the 17 track states.
#include <cstdint>

#include "common/Records.h"

namespace vek {

class SynthEngine;
class VoiceManager;

// Applies the newest settings record: MIDI globals and the settings of the 17 tracks (controller
// values, held notes and sounds stay), then the effect when its type is 12 or less.
void applyGlobals(SynthEngine& engine, const GlobalsUpdate& record);

// One channel message (status 0x80..0xEF with its data bytes); anything else, or a message
// shorter than its status needs, is ignored. Data bytes are taken as 7 bits.
void handleMidiEvent(SynthEngine& engine, const std::uint8_t* bytes, int count);

void noteOn(VoiceManager& vm, int track, int key, int velocity);
void noteOnLayered(VoiceManager& vm, int track, int key, int velocity);
void noteOff(VoiceManager& vm, int track, int key);
void controlChange(VoiceManager& vm, int track, bool allTracks, int controller, int value);
void programChange(SynthEngine& engine, int track, int program);

} // namespace vek
