#pragma once
// What the Ui's constructor builds and connects: the six base modes and the hooks and listeners
// of the screens and the MIDI side. Each is defined by the screen or service it belongs to.
#include <cstdint>
#include <memory>

#include "ui/Ui.h"

namespace vek::ui {

std::unique_ptr<Mode> makeSelectSound();
std::unique_ptr<Mode> makeEditSound();
std::unique_ptr<Mode> makeEditTrack();
std::unique_ptr<Mode> makePresetMode();
std::unique_ptr<Mode> makeSystemMode();
std::unique_ptr<Mode> makeEffectsMode();

// Registers the processor-value shortcut and the effects' load listener.
void connectEffects(Ui& ui);
// The load callback: the power-on sequence (cold = the load reset the memory).
void powerOn(Ui& ui, bool cold);
// Registers the System shortcuts and wraps the load callback already set.
void connectSystem(Ui& ui);
// Assigns the store screens' hook (StoreScreens.cpp).
void connectSysex(Ui& ui);
// Starts storing a preset (the Ui's startSaveHook).
void startSave(Ui& ui, bool ask);
// Starts storing the edit buffer as a sound (ask: with the question first).
void startSaveSound(Ui& ui, bool ask);

// Where a sound is kept: the internal sounds (the only ones that can be written) or the factory's.
enum class SoundGroup : std::uint8_t
{
    Internal = 0,
    Factory = 1,
};
// Keeps the playing preset in the compare copy and opens the preset name screen.
void openPresetName(Ui& ui, int quickStoreWindow);
// Replaces the preset name screen by the preset location screen (stash: keep the edits first).
void openPresetLocation(Ui& ui, bool stash);
// Stores the edited preset at the current preset's location.
void storePresetHere(Ui& ui);
// Stores the edit buffer at a sound location; anything but internal 0..79 is refused.
void saveAt(Ui& ui, SoundGroup group, int number);

// The sound editor's Write key with its selected item (none = null): storing the sound, or one of
// the sound actions on their label-only items. voiceRefresh is the editor's voice-row redraw flag.
struct Item;
void soundEditorWrite(Ui& ui, const Item* current, std::uint8_t& voiceRefresh);
// The current track's entry, and the sound it plays as the sound editors write it: the edit buffer
// or a stored sound. A factory sound is firmware, which no edit changes: while the edit buffer holds
// another track's edits, what is written to one goes to a copy that is thrown away.
TrackEntry& currentEntry(Ui& ui);
SoundRecord& editableCurrentSound(Ui& ui);
// The edit buffer becomes the sound the current track plays, copied from that sound, unless it
// holds edits already (editBufferModified): then it stays as it is, whichever track plays it, and
// the sound editors change the sound the current track plays.
void makeEditBufferCurrent(Ui& ui);
// Ends a sound action: the effect follows the sound, the solo mark is cleared, the sound editor's
// page returns to its first sub-page and the confirmation is shown.
void resetAfterSoundChange(Ui& ui);

// The MIDI listeners, in the order they are registered.
void countTrackNotes(Ui& ui, const unsigned char* message, int size);
void forwardToTracks(Ui& ui, const unsigned char* message, int size);
void receive(Ui& ui, const unsigned char* message, int size);
void receiveProgramChange(Ui& ui, const unsigned char* message, int size);

} // namespace vek::ui
