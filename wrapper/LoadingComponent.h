#pragma once
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

// The default look-and-feel's spinning-wait animation in white, redrawn every 40 ms while it
// exists.
class SpinnerComponent : public juce::Component, public juce::Timer
{
public:
    SpinnerComponent();
    ~SpinnerComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpinnerComponent)
};

// The black screen shown while the hosted instance is being created: the spinner and
// "Loading plugin...".
class LoadingComponent : public juce::Component
{
public:
    LoadingComponent();
    ~LoadingComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    SpinnerComponent* getSpinner() const noexcept { return spinner.get(); }
    juce::Label* getLabel() const noexcept { return label.get(); }

private:
    std::unique_ptr<SpinnerComponent> spinner;
    std::unique_ptr<juce::Label> label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoadingComponent)
};
