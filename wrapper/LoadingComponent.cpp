/*
 * Draws the waiting screen: a black background with a spinner beside a centred line of text. The
 * spinner's timer asks for a repaint every 40 ms, and the look-and-feel draws the animation.
 */
#include "wrapper/LoadingComponent.h"

SpinnerComponent::SpinnerComponent() { startTimer(40); }

SpinnerComponent::~SpinnerComponent() { stopTimer(); }

void SpinnerComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0x00000000));
    juce::LookAndFeel::getDefaultLookAndFeel().drawSpinningWaitAnimation(g, juce::Colours::white, 0, 0, getWidth(),
                                                                         getHeight());
}

void SpinnerComponent::resized() {}

void SpinnerComponent::timerCallback()
{
    repaint();
    setBounds(getBounds());
}

LoadingComponent::LoadingComponent()
{
    // The unique_ptr members own both children; addAndMakeVisible only attaches them.
    spinner = std::make_unique<SpinnerComponent>();
    addAndMakeVisible(spinner.get());

    label = std::make_unique<juce::Label>(juce::String(), TRANS("Loading plugin..."));
    addAndMakeVisible(label.get());
    label->setFont(juce::Font(15.0f, juce::Font::plain));
    label->setJustificationType(juce::Justification::centred);
    label->setEditable(false);
    // Only used while a label is being edited; the shown text keeps the look-and-feel's colours.
    label->setColour(juce::TextEditor::textColourId, juce::Colour(0xff000000));
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
}

LoadingComponent::~LoadingComponent() = default;

void LoadingComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff000000)); }

void LoadingComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // Both children share the same vertical centre. At 400 x 300 the spinner covers x 84 to 116
    // and y 134 to 166, the label x 136 to 296 and y 138 to 162.
    spinner->setBounds(w / 2 - 116, h / 2 - 16, 32, 32);
    label->setBounds(w / 2 - 64, h / 2 - 12, 160, 24);
}
