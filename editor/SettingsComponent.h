#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

// The settings page: an opaque overlay over the whole panel with a close button in the place of
// the panel's settings button, a button for the standalone application's audio and MIDI
// settings, and the "Voices" slider (32 to 128 in steps of 4). It knows nothing of the
// processor: the close button and the slider leave through the two hooks. Message thread only.
class SettingsComponent : public juce::Component, public juce::Button::Listener, public juce::Slider::Listener
{
public:
    SettingsComponent();
    ~SettingsComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;

    std::function<void()> onClose;
    std::function<void(int voices)> onVoicesChanged;

    std::unique_ptr<juce::ImageButton> closeButton;
    std::unique_ptr<juce::TextButton> audioDeviceButton;
    std::unique_ptr<juce::Slider> voicesSlider;
    std::unique_ptr<juce::Label> voicesLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsComponent)
};
