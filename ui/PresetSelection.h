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

namespace vek::ui {

// The compare copy (the compare preset and track entries 9..16) := the playing preset.
void stashPresetEdits(Ui& ui);
// The playing preset := the compare copy; sends no set-ups.
void revertPresetEdits(Ui& ui);
// Keeps unsaved edits in the compare copy, then plays stored preset n.
void changePreset(Ui& ui, int n);
// Switches between the edited and the stored version of the current preset.
void togglePresetCompare(Ui& ui);
// The PresetMode screen: title, preset number, the eight tracks, the name (or the edited mark).
void drawPresetMode(Ui& ui);

} // namespace vek::ui
