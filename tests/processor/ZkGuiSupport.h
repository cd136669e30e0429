#pragma once

// Helpers for the GUI tests of the zkjuce controls: a display check, a message pump, component
// snapshots and PNG artifacts under build/test-artifacts/.

#include <cstdlib>
#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace zktest {

// True when an X display is there; tests that need a window skip without one.
inline bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

inline void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Pumps in small slices until pred holds or timeoutMs passes; returns pred's last value.
inline bool pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!pred())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return pred();
        pump(5);
    }
    return true;
}

// Pumps until `paints` has stopped changing for a while (at most about 3 s): window exposure and a
// repaint on a loaded machine can arrive late, and must not be counted as the next step's paints.
inline void settlePaints(const int& paints)
{
    for (int quiet = 0, rounds = 0, last = paints; quiet < 3 && rounds < 50; ++rounds)
    {
        pump(60);
        quiet = (paints == last) ? quiet + 1 : 0;
        last = paints;
    }
}

inline juce::Image snap(juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, scale);
}

inline juce::File saveArtifact(const juce::Image& image, const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                   .getParentDirectory()
                   .getChildFile("test-artifacts");
    dir.createDirectory();
    auto file = dir.getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}

// Puts a component in its own desktop window for the life of the helper.
struct OnDesktop
{
    explicit OnDesktop(juce::Component& c) : component(c)
    {
        component.setOpaque(true);
        component.addToDesktop(0);
        component.setVisible(true);
        pump(30);
    }
    ~OnDesktop() { component.removeFromDesktop(); }
    juce::Component& component;
};

} // namespace zktest
