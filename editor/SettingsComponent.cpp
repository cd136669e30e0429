/*
 * Builds a panel-sized settings page with a close button, an audio device button and a voice count
 * slider, all placed once in the constructor. Clicks and slider moves come back through the
 * listener methods, which compare pointers and then call a hook or open the standalone
 * application's audio dialog. An unset hook is skipped.
 */
#include "editor/SettingsComponent.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
// After the modules it needs: the standalone application's window and holder.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editor/PanelArt.h"

using vek::panelart::Picture;

namespace {
// The standalone application's holder, or null in any other host (and in tests).
juce::StandalonePluginHolder* standaloneHolder() { return juce::StandalonePluginHolder::getInstance(); }
} // namespace

SettingsComponent::SettingsComponent()
{
    const auto none = juce::Colours::transparentBlack;

    closeButton = std::make_unique<juce::ImageButton>(juce::String());
    closeButton->addListener(this);
    closeButton->setImages(false, true, true, vek::panelart::get(Picture::closeNormal), 1.0f, none,
                           vek::panelart::get(Picture::closeOver), 1.0f, none, vek::panelart::get(Picture::closeDown),
                           1.0f, none, 0.0f);
    addAndMakeVisible(*closeButton);
    // These are the bounds of the panel's settings button, so with the page laid exactly over the
    // panel, opening and closing happen at the same spot.
    closeButton->setBounds(88, 28, 32, 32);

    audioDeviceButton = std::make_unique<juce::TextButton>("Audio Device Manager");
    // Marking all four edges as connected gives the button square corners.
    audioDeviceButton->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                         | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    audioDeviceButton->addListener(this);
    audioDeviceButton->setColour(juce::TextButton::buttonColourId, juce::Colour(0xff343434));
    audioDeviceButton->setColour(juce::TextButton::textColourOffId, juce::Colour(0xa0ffffff));
    addAndMakeVisible(*audioDeviceButton);
    audioDeviceButton->setBounds(160, 16, 152, 24);

    voicesSlider = std::make_unique<juce::Slider>(juce::String());
    // Steps of 4 from 32 give 25 possible values. The text box is editable, and typed numbers are
    // fitted to the range: 51 becomes 52 and 200 becomes 128.
    voicesSlider->setRange(32.0, 128.0, 4.0);
    voicesSlider->setSliderStyle(juce::Slider::LinearHorizontal);
    voicesSlider->setTextBoxStyle(juce::Slider::TextBoxRight, false, 40, 20);
    voicesSlider->setColour(juce::Slider::thumbColourId, juce::Colour(0xffcbcbcb));
    voicesSlider->setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xa0ffffff));
    voicesSlider->addListener(this);
    addAndMakeVisible(*voicesSlider);
    voicesSlider->setBounds(408, 16, 126, 24);

    voicesLabel = std::make_unique<juce::Label>(juce::String(), "Voices");
    // JUCE 7 has no FontOptions: the same plain 15-unit font with its style.
    voicesLabel->setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    voicesLabel->setJustificationType(juce::Justification::centredLeft);
    voicesLabel->setEditable(false, false, false);
    voicesLabel->setColour(juce::Label::textColourId, juce::Colour(0xa0ffffff));
    voicesLabel->setColour(juce::TextEditor::textColourId, juce::Colour(0xff000000));
    voicesLabel->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    addAndMakeVisible(*voicesLabel);
    voicesLabel->setBounds(344, 16, 56, 24);

    // This is decided once, at construction: a holder that appeared later would not enable the
    // button.
    audioDeviceButton->setEnabled(standaloneHolder() != nullptr);

    setSize(1024, 92);
}

SettingsComponent::~SettingsComponent() = default;

// The colour is fully opaque, so nothing behind the page shows through.
void SettingsComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff191919)); }

void SettingsComponent::resized() {}

void SettingsComponent::buttonClicked(juce::Button* button)
{
    if (button == closeButton.get())
    {
        if (onClose)
            onClose();
    }
    else if (button == audioDeviceButton.get())
    {
        // The holder is looked up again for each click instead of being stored, and a null result
        // does nothing.
        if (auto* holder = standaloneHolder())
            holder->showAudioSettingsDialog();
    }
}

// Runs for each new value while the slider is dragged, not just on release. The values are whole
// multiples of 4, so the cast to int loses nothing.
void SettingsComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == voicesSlider.get() && onVoicesChanged)
        onVoicesChanged(static_cast<int>(slider->getValue()));
}
