#pragma once

// Real pointer input for GUI tests through the X server's XTest extension: JUCE only sends
// buttonClicked for a click that the window system itself delivered.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zktest::xinput {

// True when XTest was compiled in and the display has the extension.
bool available();

// Moves the pointer to a point in JUCE's global (screen) coordinates.
void moveTo(juce::Point<int> screen);
void pressButton();
void releaseButton();

// Moves the pointer to a point of a component, given in its own coordinates.
inline void moveTo(const juce::Component& c, juce::Point<int> local) { moveTo(c.localPointToGlobal(local)); }

// The pointer is one per display while ctest runs tests in parallel processes: a test that moves
// it holds this lock (shared by every process on the same display) from set-up to tear-down.
class PointerLock
{
public:
    PointerLock()
        : lock("vek-pointer-"
               + juce::SystemStats::getEnvironmentVariable("DISPLAY", "none").retainCharacters("0123456789"))
    {
        held = lock.enter(300000);
    }
    bool isHeld() const noexcept { return held; }

private:
    juce::InterProcessLock lock;
    bool held = false;
};

// A screen place for test windows away from the corner where other GUI tests open theirs.
inline constexpr juce::Point<int> kWindowPlace{600, 700};
// Where the pointer rests between steps: over no test's window.
inline constexpr juce::Point<int> kParkPlace{1900, 1060};

} // namespace zktest::xinput
