#pragma once
// What the engine thread publishes from the front-panel model, built as plain records: a track's
// sound and its id, the settings record and the panel snapshot. The processor's publishers
// compare these with what they sent last and queue them.
#include <array>
#include <cstdint>

#include "common/Records.h"
#include "ui/PanelDisplay.h"
#include "ui/UiMemory.h"

namespace vek {

// The sound track entry t (1..16) plays: the edit buffer, else by its block B's bank and number.
const SoundRecord& publishedTrackSound(const ui::UiMemory& memory, int t);

// 0 for an entry on the edit buffer, else bank * 100 + sound number + 1. The engine keeps one
// pool slot per id, so a number of 100 or more (only from a damaged state) is first taken to the
// further factory sound it plays, 80 + (number - 80) mod 20: otherwise bank 0 sound 150 and bank 1
// sound 50 would share a slot while playing different sounds.
std::int32_t trackProgramId(const ui::TrackEntry& entry);

TrackSettings makeTrackSettings(const ui::TrackEntry& entry);

// The settings record of the model's memory; every byte it does not name is 0.
GlobalsUpdate makeGlobalsUpdate(const ui::UiMemory& memory);

// The snapshot of a refreshed LCD view and the display's LEDs 0..3, marked valid; the caller fills
// in the glyph change count.
PanelSnapshot makePanelSnapshot(const ui::LcdView& view, const std::array<std::uint8_t, 16>& leds);

} // namespace vek
