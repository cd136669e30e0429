#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace zkjuce {

// A lamp drawn as one frame of a vertical image strip; the level 0..1 picks the frame.
class ZkLed : public juce::Component
{
public:
    ZkLed(juce::Image strip, int numFrames);
    ~ZkLed() override;

    // Repaints only when the level changes.
    void setLevel(float newLevel);
    float getLevel() const noexcept { return level; }

    // The frame that paint draws for the current level; -1 when the strip has no usable frame.
    int currentFrame() const noexcept;
    // How often a setter asked for a repaint (a change): exact, unlike counting paints.
    int getRepaintRequests() const noexcept { return repaintRequests; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void(const juce::MouseEvent&)> onMouseDown;
    std::function<void(const juce::MouseEvent&)> onMouseUp;

private:
    int repaintRequests = 0;
    juce::Image strip;
    int numFrames;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZkLed)
};

} // namespace zkjuce
