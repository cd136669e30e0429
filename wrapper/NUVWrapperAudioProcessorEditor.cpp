#include "wrapper/NUVWrapperAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

#include "wrapper/NUVWrapperAudioProcessor.h"

NUVWrapperAudioProcessorEditor::NUVWrapperAudioProcessorEditor(NUVWrapperAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p)
{
    setResizable(true, false);
    const float k = 10.666667f;
    const int saved = processor.getSavedEditorWidth();
    const int width = saved >= 1 ? std::clamp(saved, 512, 4096) : 1024;
    setSize(width, static_cast<int>(std::nearbyint(static_cast<float>(width) / k)));
}

NUVWrapperAudioProcessorEditor::~NUVWrapperAudioProcessorEditor() = default;

void NUVWrapperAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    if (processor.getLoadState() == 0)
        return;
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(15.0f, juce::Font::plain));
    g.drawFittedText("Could not load plugin. Please make sure you have the Nuv app.", getLocalBounds(),
                     juce::Justification::centred, 1);
}

juce::AudioProcessorEditor* NUVWrapperAudioProcessor::createEditor()
{
    return new NUVWrapperAudioProcessorEditor(*this);
}
