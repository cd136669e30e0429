#pragma once
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ResizeGrip.h"

class NUVWrapperAudioProcessor;
class LoadingComponent;

// The plug-in window's content: the hosted instance's editor letterboxed at the panel's ratio,
// a loading screen while the instance is being created, and a failure text when there is no
// hosted editor. Once host resizes have been quiet for 150 ms it trims itself to the ratio and
// stores its size in the processor.
class NUVWrapperAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // The panel's width over height, as a float in every computation.
    static constexpr float aspect = 10.666667f;
    static constexpr int settleMs = 150;
    static constexpr int settlePollMs = 50;
    static constexpr int loadPollMs = 100;

    explicit NUVWrapperAudioProcessorEditor(NUVWrapperAudioProcessor&);
    ~NUVWrapperAudioProcessorEditor() override;

    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    LoadingComponent* getLoadingComponent() const noexcept { return loadingComponent.get(); }
    juce::AudioProcessorEditor* getHostedEditor() const noexcept { return hostedEditor.get(); }
    bool isResizePending() const noexcept { return resizePending; }
    ResizerOverlay& getResizerOverlay() noexcept { return resizerOverlay; }

    // The hosted editor's bounds inside a W x H editor: centred at the panel's ratio.
    static juce::Rectangle<int> letterbox(int width, int height);
    // The size the settled editor trims itself to.
    static juce::Point<int> trimmedSize(int width, int height);
    // The size an editor opens at for a saved width (below 1: none saved).
    static juce::Point<int> openingSize(int savedWidth);

private:
    // The native resize grip's placement; the grip itself comes with its own class.
    void updateResizer();
    void showHostedEditor();
    void armSettle();

    juce::ComponentBoundsConstrainer constrainer;
    ResizerOverlay resizerOverlay{*this};
    juce::uint32 lastResizeMs = 0;
    bool resizePending = false;
    bool applyingSnap = false;
    NUVWrapperAudioProcessor& processor;
    std::unique_ptr<LoadingComponent> loadingComponent;
    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NUVWrapperAudioProcessorEditor)
};
