#pragma once
// The model's MIDI side apart from SysEx: composing Ui::midiOut with running status, the tracks'
// set-ups, and releasing the notes held on the forwarding channel. The input listeners themselves
// (countTrackNotes, forwardToTracks, receiveProgramChange) are declared in UiWiring.h with the rest
// of what the Ui's constructor connects.
#include <cstddef>
#include <cstdint>

#include "ui/SystemArea.h"
#include "ui/Ui.h"

namespace vek::ui {

// Ui::midiOut never grows past this; a message that would not fit whole is dropped whole, so the
// output stays a valid stream even when nobody drains it.
inline constexpr std::size_t kMidiOutLimit = std::size_t{1} << 20;

// The model's SysEx and MIDI state, created on first use.
SystemArea& systemArea(Ui& ui);

// The data byte a value goes out as. Stored track bytes and set-up values can pass 127 (a state
// or a dump may hold any byte, and the release is sent offset by 64); such a value goes out as
// 127, the nearest data byte, on every path that sends it, so that one stored value is one MIDI
// value and a larger setting never sends a smaller one.
constexpr std::uint8_t midiDataByte(int value) noexcept
{
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 127 ? 127 : value);
}

// Appends the status byte unless it is the running status.
void sendRunningStatus(Ui& ui, std::uint8_t status);
// A two-byte channel message (data bytes through midiDataByte, as in the two below); a program
// change is remembered per channel.
void sendShortMessage(Ui& ui, std::uint8_t status, std::uint8_t data);
// A three-byte channel message.
void sendMessage(Ui& ui, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
// Appends the bytes as they are; the next channel message repeats its status byte.
void sendSysexBytes(Ui& ui, const std::uint8_t* begin, const std::uint8_t* end);
// Sends a controller only when the receiver does not have that value already.
void sendController(Ui& ui, int channel, int controller, int value);

// Bank, program and controllers of track entry 1..8, when the track sends MIDI.
void sendTrackSetup(Ui& ui, int track);
// The set-ups of the selected tracks, 1..8 ascending.
void sendActiveTrackSetups(Ui& ui);

// Note-offs for every held note, last first, on track entry 0's channel; each is also fed back
// to the Ui's listeners so that the activity counters follow.
void releaseHeldNotes(Ui& ui);

} // namespace vek::ui
