#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "zkjuce/ZkCharacterLcd.h"
#include "zkjuce/ZkLed.h"

// The picture of the instrument's rack front panel at its design size of 1024 x 92: keys, gain
// knob, LCD, mode LEDs, CPU label, settings button and the memory-card hotspot. It knows nothing
// of the processor: user actions leave through the four hooks, and the editor's timer writes the
// LCD, the LEDs, the knob and the label from outside. Laid out once; the editor scales it.
// Message thread only.
class PanelComponent : public juce::Component, public juce::Slider::Listener, public juce::Button::Listener
{
public:
    // Draws a rotary slider as one frame of a filmstrip; without a usable strip, as LookAndFeel_V4.
    class FilmstripSliderLookAndFeel1 : public juce::LookAndFeel_V4
    {
    public:
        void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

        // The frame drawn for a slider position 0..1 (nearest frame, halves to even, clamped).
        int frameFor(float sliderPos) const noexcept;

        juce::Image filmstrip;
        int numFrames = 1;
        bool isVertical = true; // frames stacked top to bottom; false: left to right
    };

    struct KeyPlace
    {
        int code;
        int x;
        int y;
        bool cursorKey; // drawn with the cursor-key pictures
    };
    // The 14 keys in the order of keyButtons.
    static const std::array<KeyPlace, 14> keyTable;

    PanelComponent();
    ~PanelComponent() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;

    std::function<void(int code, bool pressed)> onPanelButton;
    std::function<void(float gain)> onGainChanged;
    std::function<void()> onSettingsClicked;
    std::function<void()> onCardClicked;

    std::map<juce::Button*, bool> buttonDown;
    std::unique_ptr<juce::Slider> gainKnob;
    FilmstripSliderLookAndFeel1 knobLookAndFeel;
    std::unique_ptr<zkjuce::ZkCharacterLcd> lcd;
    std::unique_ptr<juce::Label> cpuLabel;
    std::array<std::unique_ptr<juce::ImageButton>, 14> keyButtons;
    std::array<std::unique_ptr<zkjuce::ZkLed>, 4> modeLeds;
    std::unique_ptr<juce::ImageButton> settingsButton;
    std::unique_ptr<juce::ImageComponent> cardHotspot;
    juce::Image background;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelComponent)
};
