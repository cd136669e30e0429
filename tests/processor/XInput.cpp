/*
 * Sends pointer motion and presses of button 1 to the X server through XTest, so that JUCE
 * receives them as ordinary window-system input. The functions share one connection, opened on
 * first use, and do nothing when it could not be opened. Builds without XTest get stubs under the
 * same signatures, so callers can check available() and need no conditional code.
 */
#include "XInput.h"

#if VEK_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

namespace zktest::xinput {
#if VEK_HAVE_XTEST
namespace {
// A connection of the tests' own; events through it reach JUCE's connection like a user's.
Display* display()
{
    // The initialiser runs once: a failed open or a missing extension is kept as null and not
    // tried again.
    static Display* d = [] {
        Display* opened = XOpenDisplay(nullptr);
        if (opened != nullptr)
        {
            int eventBase = 0, errorBase = 0, major = 0, minor = 0;
            if (!XTestQueryExtension(opened, &eventBase, &errorBase, &major, &minor))
            {
                XCloseDisplay(opened);
                opened = nullptr;
            }
        }
        return opened;
    }();
    return d;
}

// The physical pixel of a global JUCE point.
juce::Point<int> physical(juce::Point<int> p)
{
    // A point on no display keeps scale 1; at scale 2, (600, 700) becomes (1200, 1400).
    const auto* shown = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(p);
    const double scale = shown != nullptr ? shown->scale : 1.0;
    return {juce::roundToInt(p.x * scale), juce::roundToInt(p.y * scale)};
}
} // namespace

bool available() { return display() != nullptr; }

void moveTo(juce::Point<int> screen)
{
    if (auto* d = display())
    {
        const auto p = physical(screen);
        XTestFakeMotionEvent(d, -1, p.x, p.y, CurrentTime);
        XSync(d, False);
    }
}

void pressButton()
{
    if (auto* d = display())
    {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
    }
}

void releaseButton()
{
    if (auto* d = display())
    {
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
    }
}
#else
bool available() { return false; }
void moveTo(juce::Point<int>) {}
void pressButton() {}
void releaseButton() {}
#endif
} // namespace zktest::xinput
