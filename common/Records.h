#pragma once
// The records the engine thread publishes for the audio thread: a track's changed sound and the
// settings record. They travel through lock-free queues as plain bytes, so their layout is fixed.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vek {

// The firmware's packed 204-byte sound.
using SoundRecord = std::array<std::uint8_t, 204>;

struct SoundUpdate
{
    std::int32_t track = 0;     // track entry 1..16 (the engine ignores anything outside 0..16)
    std::int32_t programId = 0; // 0: the edit buffer; else bank * 100 + sound number + 1
    SoundRecord sound{};
};
static_assert(offsetof(SoundUpdate, track) == 0);
static_assert(offsetof(SoundUpdate, programId) == 4);
static_assert(offsetof(SoundUpdate, sound) == 8);
static_assert(sizeof(SoundUpdate) == 212);

// Ten bytes of one track entry inside the settings record.
struct TrackSettings
{
    std::uint8_t channel;         // 0: MIDI channel
    std::uint8_t statusAndMode;   // 1: bits 4..5 MIDI status, bits 6..7 pressure mode (3 reads as 0)
    std::uint8_t sustainEnabled;  // 2: non-zero = 1
    std::uint8_t lowKey;          // 3
    std::uint8_t highKey;         // 4
    std::uint8_t transpose;       // 5: signed
    std::uint8_t trackVolume;     // 6
    std::uint8_t trackPan;        // 7: 0x80 = each block's own pan
    std::uint8_t busSetting;      // 8
    std::uint8_t playsInternally; // 9: non-zero = 1
};
static_assert(sizeof(TrackSettings) == 10);

inline constexpr int kRecordTrackCount = 17; // track entries in the settings record
inline constexpr int kLayerListSize = 16;

// The 209-byte settings record, byte for byte.
struct GlobalsUpdate
{
    std::uint8_t midiMode;                    // 0: 5 or more reads as 0
    std::uint8_t baseChannel;                 // 1
    std::uint8_t controllersEnabled;          // 2
    std::uint8_t programChangeEnabled;        // 3
    std::uint8_t layerFilter;                 // 4: layered notes only on tracks that play internally
    std::uint8_t masterTune;                  // 5: signed
    std::uint8_t bendRange;                   // 6: at most 24
    std::uint8_t firstSelectedTrack;          // 7: 17 or more reads as 1
    std::uint8_t currentTrack;                // 8: 17 or more reads as 1
    std::uint8_t layerBase;                   // 9
    std::uint8_t trackBank;                   // 10: non-zero = tracks 9..16
    std::uint8_t layerCount;                  // 11
    std::uint8_t layerTracks[kLayerListSize]; // 12..27
    TrackSettings tracks[kRecordTrackCount];  // 28..197
    std::uint8_t effectType;                  // 198
    std::uint8_t effectParams[10];            // 199..208
};
static_assert(sizeof(GlobalsUpdate) == 209);
static_assert(offsetof(GlobalsUpdate, layerTracks) == 12);
static_assert(offsetof(GlobalsUpdate, tracks) == 28);
static_assert(offsetof(GlobalsUpdate, effectType) == 198);
static_assert(offsetof(GlobalsUpdate, effectParams) == 199);

// The panel as the editor shows it: the LCD's characters, blink flags, cursor and custom
// characters, and the four LEDs. Copied whole under the processor's snapshot lock.
struct PanelSnapshot
{
    std::array<char, 32> text{};           // row 0 in 0..15, row 1 in 16..31
    std::array<std::uint8_t, 32> blink{};  // 1 where the cell blinks, else 0
    std::int32_t cursor = -1;              // row * 16 + column while visible, else -1
    std::array<std::uint8_t, 64> glyphs{}; // eight custom characters, 8 rows each (low 5 bits)
    std::int32_t glyphChangeCount = 0;     // grows whenever the glyphs change
    std::array<std::uint8_t, 4> leds{};    // 0 off, 1 on, 2 blinking
    std::uint8_t valid = 0;                // 1 in every published snapshot
};
static_assert(offsetof(PanelSnapshot, blink) == 32);
static_assert(offsetof(PanelSnapshot, cursor) == 64);
static_assert(offsetof(PanelSnapshot, glyphs) == 68);
static_assert(offsetof(PanelSnapshot, glyphChangeCount) == 132);
static_assert(offsetof(PanelSnapshot, leds) == 136);
static_assert(offsetof(PanelSnapshot, valid) == 140);

} // namespace vek
