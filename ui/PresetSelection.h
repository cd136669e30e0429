#pragma once
// Making a stored preset the playing one, and the selection the preset's list gives.
#include "ui/Ui.h"

namespace vek::ui {

// With the last main mode SelectSound or EditTrack only the current track plays; otherwise the
// preset's selected tracks play.
bool presetStyleSelection(const Ui& ui) noexcept;

// Makes stored preset n (0..79; anything else is ignored) the playing preset and sends the
// tracks' set-ups. presetModified is left to the caller.
void selectPreset(Ui& ui, int n);

// The selection := the edit preset's selected tracks, with the tracks' flags that follow from it.
void refreshTrackFlags(Ui& ui);

} // namespace vek::ui

namespace vek::ui {

// The current track joins or leaves the preset (in PresetMode), or in MIDI modes 2 and 4 switches
// between playing and not playing; the preset counts as edited in every case.
void toggleTrackInPreset(Ui& ui);

} // namespace vek::ui
