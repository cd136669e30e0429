#include "zkjuce/ZkLed.h"

#include <cmath>

namespace zkjuce {

ZkLed::ZkLed(juce::Image stripImage, int frames) : strip(std::move(stripImage)), numFrames(frames) {}

ZkLed::~ZkLed() = default;

void ZkLed::setLevel(float newLevel)
{
    // A NaN never compares equal; without this check it would repaint on every call.
    if (newLevel == level || (std::isnan(newLevel) && std::isnan(level)))
        return;
    level = newLevel;
    ++repaintRequests;
    repaint();
}

int ZkLed::currentFrame() const noexcept
{
    if (numFrames < 1 || !strip.isValid() || strip.getHeight() / numFrames <= 0)
        return -1;
    // Clamp in float before converting: a NaN or huge level must not reach the int conversion.
    const float product = static_cast<float>(numFrames) * level;
    if (!(product >= 0.0f))
        return 0;
    const float last = static_cast<float>(numFrames - 1);
    return static_cast<int>(product < last ? product : last);
}

void ZkLed::mouseDown(const juce::MouseEvent& e)
{
    if (onMouseDown)
        onMouseDown(e);
}

void ZkLed::mouseUp(const juce::MouseEvent& e)
{
    if (onMouseUp)
        onMouseUp(e);
}

void ZkLed::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::transparentBlack);
    const int frame = currentFrame();
    if (frame < 0)
        return;
    const int frameHeight = strip.getHeight() / numFrames;
    g.drawImage(strip, 0, 0, getWidth(), getHeight(), 0, frame * frameHeight, strip.getWidth(), frameHeight, false);
}

void ZkLed::resized() {}

} // namespace zkjuce
