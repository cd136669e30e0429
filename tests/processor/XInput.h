#pragma once

// Real pointer input for GUI tests through the X server's XTest extension: JUCE only sends
// buttonClicked for a click that the window system itself delivered.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zktest::xinput
{

// True when XTest was compiled in and the display has the extension.
bool available();

// Moves the pointer to a point in JUCE's global (screen) coordinates.
void moveTo(juce::Point<int> screen);
void pressButton();
void releaseButton();

// Moves the pointer to a point of a component, given in its own coordinates.
inline void moveTo(const juce::Component& c, juce::Point<int> local)
{
    moveTo(c.localPointToGlobal(local));
}

} // namespace zktest::xinput
