#pragma once
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

class ResizerOverlay;

// The corner grip on X11: a component in its own native child window of the editor's window,
// so that it stays above the hosted editor, which is itself a native child window there.
class NUVWrapperResizerGrip : public juce::Component
{
public:
    static constexpr int size = 16;

    explicit NUVWrapperResizerGrip(ResizerOverlay* o) : overlay(o) {}

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;

    // Cleared when the overlay goes; events then do nothing.
    ResizerOverlay* overlay = nullptr;
    juce::Point<float> dragStart;

private:
    JUCE_DECLARE_NON_COPYABLE(NUVWrapperResizerGrip)
};

// Keeps the grip over the bottom-right corner of the editor and on top of every other child
// window of the editor's window; a drag of the grip resizes the editor through its constrainer.
class ResizerOverlay
{
public:
    explicit ResizerOverlay(juce::AudioProcessorEditor& e) : editor(e) {}
    ~ResizerOverlay();

    // Called whenever the editor's size or window may have changed.
    void update();

    // The new bounds for a drag by (dx, dy) from the bounds at mouse-down, top-left fixed.
    static juce::Rectangle<int> draggedBounds(juce::Rectangle<int> start, double dx, double dy);
    void dragTo(double dx, double dy);

    NUVWrapperResizerGrip* getGrip() const noexcept { return view.get(); }
    // Whether the grip's window is the topmost child of the editor's window.
    bool isGripTopmost() const;
    // Whether a point of the grip, in its own coordinates, belongs to its window's shape.
    bool gripShapeContains(int x, int y) const;
    // Where the X server has the grip's window, in its parent window; empty when unknown.
    juce::Rectangle<int> gripWindowArea() const;

    juce::AudioProcessorEditor& editor;
    juce::Rectangle<int> dragStartBounds;

private:
    void detach();

    std::unique_ptr<NUVWrapperResizerGrip> view;
    // The native window the grip is a child of; 0 while it is not on the desktop.
    void* parentHandle = nullptr;
    // Our own connection to the X server, for the stacking order; opened on first use.
    void* display = nullptr;
    bool displayTried = false;
    bool shaped = false;

    JUCE_DECLARE_NON_COPYABLE(ResizerOverlay)
};
