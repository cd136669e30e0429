#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

class NUVWrapperAudioProcessor;

// The plug-in window's content. For now it opens at the saved size and paints the plain
// background and the failure text; showing the hosted editor is still to come.
class NUVWrapperAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit NUVWrapperAudioProcessorEditor(NUVWrapperAudioProcessor&);
    ~NUVWrapperAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;

private:
    NUVWrapperAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NUVWrapperAudioProcessorEditor)
};
