#include "wrapper/NUVWrapperAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

#include <juce_gui_extra/juce_gui_extra.h>

#include "wrapper/LoadingComponent.h"
#include "wrapper/NUVWrapperAudioProcessor.h"
#include "wrapper/WrapperState.h"

namespace {

constexpr float k = NUVWrapperAudioProcessorEditor::aspect;

// Nearest integer, halves to even (the default rounding mode), kept inside int's range so that
// an absurd size cannot make the conversion undefined.
int roundEven(float v)
{
    const float r = std::nearbyint(v);
    if (!(r > -2147483520.0f))
        return r != r ? 0 : -2147483520;
    if (r > 2147483520.0f)
        return 2147483520;
    return static_cast<int>(r);
}

int floorToInt(float v) { return roundEven(std::floor(v)); }

// JUCE's VST3 host on Linux moves the hosted editor's native window only when the component that
// embeds it moves within its parent, so a hosted editor that moves without changing its size
// (a trim from 600 x 48 to 512 x 48) would leave the instrument's panel at its old place.
void placeNativeWindowsOf(juce::Component& hosted)
{
#if JUCE_LINUX || JUCE_BSD
    for (auto* child : hosted.getChildren())
        if (auto* embedded = dynamic_cast<juce::XEmbedComponent*>(child))
            embedded->updateEmbeddedBounds();
#else
    juce::ignoreUnused(hosted);
#endif
}

} // namespace

juce::Point<int> NUVWrapperAudioProcessorEditor::openingSize(int savedWidth)
{
    const int w = savedWidth >= 1 ? std::clamp(savedWidth, nuvw::minEditorWidth, nuvw::maxEditorWidth) : 1024;
    return {w, roundEven(static_cast<float>(w) / k)};
}

juce::Rectangle<int> NUVWrapperAudioProcessorEditor::letterbox(int width, int height)
{
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    float w, h;
    if (W / H > k)
    {
        h = H;
        w = H * k;
    }
    else
    {
        w = W;
        h = W / k;
    }
    const float x = W / 2.0f - w / 2.0f, y = H / 2.0f - h / 2.0f;
    return {roundEven(x), roundEven(y), roundEven(w), roundEven(h)};
}

juce::Point<int> NUVWrapperAudioProcessorEditor::trimmedSize(int width, int height)
{
    const int h = std::max(std::min(floorToInt(static_cast<float>(width) / k), height), 1);
    const int w = floorToInt(static_cast<float>(h) * k);
    return {std::min(w, width), h};
}

NUVWrapperAudioProcessorEditor::NUVWrapperAudioProcessorEditor(NUVWrapperAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p)
{
    constrainer.setSizeLimits(nuvw::minEditorWidth, nuvw::minEditorHeight, nuvw::maxEditorWidth, nuvw::maxEditorHeight);
    constrainer.setFixedAspectRatio(static_cast<double>(k));
    constrainer.setMinimumOnscreenAmounts(0, 0, 0, 0);
    setConstrainer(&constrainer);
    setResizable(true, false);

    // The first size change arms the settle timer, so an opened editor trims once.
    const auto size = openingSize(processor.getSavedEditorWidth());
    setSize(size.x, size.y);

    int interval = settlePollMs;
    switch (processor.getLoadState())
    {
    case 1:
        if (processor.getHostedInstance() == nullptr)
            return;
        showHostedEditor();
        break;
    case -1: return; // paints the failure text
    default:
        loadingComponent = std::make_unique<LoadingComponent>();
        loadingComponent->setBounds(getLocalBounds());
        addAndMakeVisible(loadingComponent.get());
        interval = loadPollMs;
        break;
    }
    startTimer(interval);
}

NUVWrapperAudioProcessorEditor::~NUVWrapperAudioProcessorEditor()
{
    stopTimer();
    if (hostedEditor != nullptr)
    {
        // The instance must not keep a pointer to an editor that is about to go.
        if (auto* instance = processor.getHostedInstance())
            instance->editorBeingDeleted(hostedEditor.get());
        removeChildComponent(hostedEditor.get());
        hostedEditor.reset();
    }
    loadingComponent.reset();
}

void NUVWrapperAudioProcessorEditor::showHostedEditor()
{
    auto* instance = processor.getHostedInstance();
    if (instance == nullptr)
        return;
    // The instance owns no editor of its own: one that is already active belongs to someone
    // else, and taking it would delete it twice.
    hostedEditor.reset();
    if (instance->getActiveEditor() == nullptr)
        hostedEditor.reset(instance->createEditorIfNeeded());
    if (hostedEditor != nullptr)
        addAndMakeVisible(hostedEditor.get());
    resized();
    lastResizeMs = juce::Time::getMillisecondCounter();
    resizePending = true;
}

void NUVWrapperAudioProcessorEditor::parentHierarchyChanged() { updateResizer(); }

void NUVWrapperAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    if (hostedEditor != nullptr)
        return;
    g.setColour(juce::Colour(0xffffffff));
    g.setFont(juce::Font(15.0f, juce::Font::plain));
    g.drawFittedText("Could not load plugin. Please make sure you have the Nuv app.", 0, 0, getWidth(), getHeight(),
                     juce::Justification::centred, 1, 0.0f);
}

void NUVWrapperAudioProcessorEditor::resized()
{
    if (loadingComponent != nullptr)
        loadingComponent->setBounds(0, 0, getWidth(), getHeight());
    if (hostedEditor != nullptr)
    {
        hostedEditor->setBounds(letterbox(getWidth(), getHeight()));
        placeNativeWindowsOf(*hostedEditor);
    }
    updateResizer();
    lastResizeMs = juce::Time::getMillisecondCounter();
    if (applyingSnap)
        return;
    armSettle();
}

void NUVWrapperAudioProcessorEditor::armSettle()
{
    lastResizeMs = juce::Time::getMillisecondCounter();
    resizePending = true;
    startTimer(settlePollMs);
}

void NUVWrapperAudioProcessorEditor::timerCallback()
{
    if (loadingComponent != nullptr)
    {
        const int state = processor.getLoadState();
        if (state == 1 && hostedEditor == nullptr)
        {
            stopTimer();
            removeChildComponent(loadingComponent.get());
            loadingComponent.reset();
            if (processor.getHostedInstance() != nullptr)
            {
                showHostedEditor();
                startTimer(settlePollMs);
            }
        }
        else if (state == -1)
        {
            stopTimer();
            removeChildComponent(loadingComponent.get());
            loadingComponent.reset();
            repaint();
        }
        return;
    }

    if (!resizePending)
        return;
    // Unsigned difference: right across the counter's wrap.
    if (juce::Time::getMillisecondCounter() - lastResizeMs < static_cast<juce::uint32>(settleMs))
        return;
    resizePending = false;
    stopTimer();

    const int W = getWidth(), H = getHeight();
    const auto trimmed = trimmedSize(W, H);
    if (!(trimmed.x >= W && trimmed.y == H))
    {
        applyingSnap = true;
        setSize(trimmed.x, trimmed.y);
        applyingSnap = false;
    }
    updateResizer();
    processor.setSavedEditorSize(getWidth(), getHeight());
}

void NUVWrapperAudioProcessorEditor::updateResizer() { resizerOverlay.update(); }

juce::AudioProcessorEditor* NUVWrapperAudioProcessor::createEditor()
{
    return new NUVWrapperAudioProcessorEditor(*this);
}
