#pragma once
// The MIDI side of the tracks over plain inputs: reading one channel message safely, routing it
// by MIDI mode, the RPN state machine and the decoding of the settings record.
#include <cstdint>

#include "common/Records.h"

namespace vek {

// One channel message with its data bytes masked to 7 bits.
struct ChannelMessage
{
    std::uint8_t status = 0; // 0x80..0xEF
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t kind() const noexcept { return status & 0xF0; }
    std::uint8_t channel() const noexcept { return status & 0x0F; }
};

// Reads one channel message; false for anything else or for a message shorter than its status
// needs (never reads past `count`).
bool readChannelMessage(const std::uint8_t* bytes, int count, ChannelMessage& out) noexcept;

// Where a channel message goes.
struct MidiRoute
{
    bool accepted = false;
    int target = 0;       // target track
    bool layered = false; // note-on path: noteOnLayered, else noteOn
    bool global = false;  // the global channel (modes 2..4)
};

// `trackChannels` holds the `channel` of the 17 tracks.
MidiRoute routeMessage(std::uint8_t midiMode, std::uint8_t baseChannel, std::uint8_t trackBank,
                       const std::uint8_t* trackChannels, const ChannelMessage& m) noexcept;

// RPN state: registered parameter number selected by controllers 101 / 100 (127 = none).
struct RpnState
{
    std::uint8_t msb = 127;
    std::uint8_t lsb = 127;
};

// Controllers 101, 100, 6 and 38 on the base channel. Returns true when the controller was one
// of these.
bool applyRpnController(RpnState& rpn, std::uint8_t& bendRange, std::int16_t& masterTune, std::uint8_t controller,
                        std::uint8_t value) noexcept;

// MIDI globals with their values before the first settings record.
struct MidiGlobals
{
    std::int16_t masterTune = 0;
    std::uint8_t bendRange = 2;
    std::uint8_t midiMode = 0;
    std::uint8_t baseChannel = 0;
    std::uint8_t controllersEnabled = 1;
    std::uint8_t programChangeEnabled = 1;
    std::uint8_t layerFilter = 0;
    std::uint8_t firstSelectedTrack = 0;
    std::uint8_t currentTrack = 1;
    std::uint8_t layerTracks[kLayerListSize] = {1};
    std::uint8_t layerCount = 1;
    std::uint8_t layerBase = 1;
    std::uint8_t trackBank = 0;
};

// The settings of one track as the record gives them.
struct DecodedTrackSettings
{
    std::uint8_t channel = 0;
    std::uint8_t midiStatus = 1;
    std::uint8_t pressureMode = 1;
    std::uint8_t sustainEnabled = 1;
    std::uint8_t lowKey = 21;
    std::uint8_t highKey = 108;
    std::int8_t transpose = 0;
    std::uint8_t trackVolume = 127;
    std::uint8_t trackPan = 0x80;
    std::uint8_t busSetting = 4;
    std::uint8_t playsInternally = 1;
};

// Decodes the record's MIDI settings into `g` (RPN-set values are overwritten, as the record is
// the model's view). The layer list keeps at most 16 entries of 16 or less; `layerBase` is
// limited to 0..16.
void decodeGlobals(const GlobalsUpdate& record, MidiGlobals& g) noexcept;
DecodedTrackSettings decodeTrackSettings(const TrackSettings& t) noexcept;

} // namespace vek
