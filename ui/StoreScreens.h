#pragma once
// The store screens the system pages open to send the memory over MIDI (first the storage, then
// the operation, for sounds or for presets) and the sending screen, timed by the transfer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/Ui.h"

namespace vek::ui {

// The label-only system item whose Write sends sounds; every other one sends presets.
inline constexpr std::int32_t kSendSoundsItem = 0xC07444;
// Screen 0 edits the storage; screen 1 the operation, with the item at kOperationItems + 2 for
// sounds or + 18 for presets, 8 further on when the storage is MIDI.
inline constexpr std::int32_t kStorageItem = 0xC06EFA;
inline constexpr std::int32_t kOperationItems = 0xC06F00;
inline constexpr std::uint8_t kStorageMidi = 1;
inline constexpr std::int32_t kSendingText = 0xC056CA;
// Shown instead of sending when the storage is not MIDI.
inline constexpr std::int32_t kNotMidiAllSoundsText = 0xC05747;
inline constexpr std::int32_t kNotMidiText = 0xC05750;
inline constexpr std::int32_t kNotMidiAllPresetsText = 0xC0575A;

// The one byte a named setting holds (saved with the memory): created as 0 when missing or empty,
// and a longer value is cut to its first byte.
std::uint8_t& namedSetting(Ui& ui, const std::string& key);

// How long a message of this many bytes takes at MIDI's 31,250 baud (ten bits a byte), in ms.
std::int32_t sendingTime(std::size_t messageSize) noexcept;

} // namespace vek::ui
