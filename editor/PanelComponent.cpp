/*
 * Builds the panel's controls at fixed design coordinates and turns what the user does to them
 * into hook calls. The constructor creates the controls, gives them pictures and bounds, and
 * registers the panel as listener where input matters. JUCE then calls back into buttonClicked,
 * buttonStateChanged, sliderValueChanged and mouseDown, which tell sources apart by pointer.
 * keyTable and keyButtons share one index, which ties a pressed button to its code. A hook that is
 * not set simply drops the event. The knob is painted through the nested look-and-feel, which cuts
 * one frame out of a strip.
 */
#include "editor/PanelComponent.h"

#include <cmath>

#include "editor/PanelArt.h"
#include "ui/Ui.h"

using vek::panelart::Picture;
using Key = vek::ui::Key;

namespace {
constexpr int code(Key k) { return static_cast<int>(k); }

void setButtonImages(juce::ImageButton& button, Picture normal, Picture over, Picture down)
{
    const auto none = juce::Colours::transparentBlack;
    // The leading false keeps the size given by setBounds, and the two trues scale the picture
    // into it in proportion, so 136 x 56 pixels fill a 34 x 14 key. The transparent overlay
    // colours add no tint, and the final alpha threshold of 0 makes the whole rectangle clickable,
    // clear pixels included.
    button.setImages(false, true, true, vek::panelart::get(normal), 1.0f, none, vek::panelart::get(over), 1.0f, none,
                     vek::panelart::get(down), 1.0f, none, 0.0f);
}
} // namespace

// Entry i describes keyButtons[i]: the constructor places the button from it and
// buttonStateChanged reports its code, so reordering entries is harmless but both arrays must keep
// the same length. Write and Page sit among the cursor keys yet use the function-key pictures.
const std::array<PanelComponent::KeyPlace, 14> PanelComponent::keyTable = {{
    {code(Key::Left), 425, 17, true},
    {code(Key::Right), 459, 17, true},
    {code(Key::Up), 493, 17, true},
    {code(Key::Write), 425, 58, false},
    {code(Key::Page), 459, 58, false},
    {code(Key::Down), 493, 58, true},
    {code(Key::System), 561, 17, false},
    {code(Key::Effects), 595, 17, false},
    {code(Key::TrackDown), 629, 17, false},
    {code(Key::TrackUp), 663, 17, false},
    {code(Key::Sound), 561, 58, false},
    {code(Key::Preset), 595, 58, false},
    {code(Key::Edit), 629, 58, false},
    {code(Key::Track), 663, 58, false},
}};

PanelComponent::PanelComponent()
{
    gainKnob = std::make_unique<juce::Slider>(juce::String());
    // Steps of 1 from 0 to 100 give 101 values, one for each frame of the strip: value 37 is
    // position 0.37 and shows frame 37.
    gainKnob->setRange(0.0, 100.0, 1.0);
    gainKnob->setSliderStyle(juce::Slider::Rotary);
    gainKnob->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    gainKnob->addListener(this);
    knobLookAndFeel.filmstrip = vek::panelart::get(Picture::knobStrip);
    knobLookAndFeel.numFrames = vek::panelart::kKnobFrames;
    knobLookAndFeel.isVertical = true;
    gainKnob->setLookAndFeel(&knobLookAndFeel);
    addAndMakeVisible(*gainKnob);
    gainKnob->setBounds(137, 28, 32, 32);

    lcd = std::make_unique<zkjuce::ZkCharacterLcd>();
    lcd->setName("new component");
    addAndMakeVisible(*lcd);
    lcd->setBounds(236, 27, 136, 36);

    cpuLabel = std::make_unique<juce::Label>(juce::String(), "CPU=0.0%");
    // JUCE 7 has no FontOptions: the same plain 12-unit font with its style and kerning.
    cpuLabel->setFont(juce::Font(12.0f, juce::Font::plain).withTypefaceStyle("Regular").withExtraKerningFactor(0.042f));
    cpuLabel->setJustificationType(juce::Justification::centredLeft);
    cpuLabel->setEditable(false, false, false);
    cpuLabel->setColour(juce::Label::textColourId, juce::Colour(0x80ffffff));
    cpuLabel->setColour(juce::TextEditor::textColourId, juce::Colour(0xff000000));
    cpuLabel->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    addAndMakeVisible(*cpuLabel);
    cpuLabel->setBounds(920, 0, 72, 16);

    for (size_t i = 0; i < keyTable.size(); ++i)
    {
        const auto& place = keyTable[i];
        auto& key = keyButtons[i];
        key = std::make_unique<juce::ImageButton>(juce::String());
        key->addListener(this);
        if (place.cursorKey)
            setButtonImages(*key, Picture::cursorKeyNormal, Picture::cursorKeyOver, Picture::cursorKeyDown);
        else
            setButtonImages(*key, Picture::functionKeyNormal, Picture::functionKeyOver, Picture::functionKeyDown);
        addAndMakeVisible(*key);
        key->setBounds(place.x, place.y, 34, 14);
    }

    const auto ledStrip = vek::panelart::get(Picture::ledStrip);
    // Each LED sits between the two rows of the right-hand key block, one unit left of its
    // column's x of 561, 595, 629 or 663.
    constexpr int ledX[4] = {560, 594, 628, 662};
    for (size_t i = 0; i < modeLeds.size(); ++i)
    {
        modeLeds[i] = std::make_unique<zkjuce::ZkLed>(ledStrip, vek::panelart::kLedFrames);
        addAndMakeVisible(*modeLeds[i]);
        modeLeds[i]->setBounds(ledX[i], 42, 10, 8);
    }

    settingsButton = std::make_unique<juce::ImageButton>(juce::String());
    setButtonImages(*settingsButton, Picture::settingsNormal, Picture::settingsOver, Picture::settingsDown);
    settingsButton->addListener(this);
    addAndMakeVisible(*settingsButton);
    settingsButton->setBounds(88, 28, 32, 32);

    // No image is set, so the component draws nothing and serves only as a clickable area with a
    // hand cursor.
    cardHotspot = std::make_unique<juce::ImageComponent>();
    addAndMakeVisible(*cardHotspot);
    cardHotspot->setBounds(780, 63, 112, 8);

    background = vek::panelart::get(Picture::background);

    lcd->loadBuiltInFont();
    lcd->setColours(juce::Colour(0xff5a8f05), juce::Colour(0x1f5a8f05), juce::Colour(0xff202020));
    lcd->setPixelSnapping(0);

    cardHotspot->addMouseListener(this, false);
    cardHotspot->setMouseCursor(juce::MouseCursor::PointingHandCursor);

    // Without notification the starting value of full gain does not reach sliderValueChanged.
    gainKnob->setValue(100.0, juce::dontSendNotification);
    setSize(1024, 92);
}

PanelComponent::~PanelComponent()
{
    // The look-and-feel is a member declared after the knob, so it goes first: detach it now.
    gainKnob->setLookAndFeel(nullptr);
    cardHotspot->removeMouseListener(this);
}

void PanelComponent::mouseDown(const juce::MouseEvent& e)
{
    // The panel's own clicks arrive here too, besides those forwarded by the hotspot's listener,
    // so the component has to be compared.
    if (e.eventComponent == cardHotspot.get() && onCardClicked)
        onCardClicked();
}

void PanelComponent::paint(juce::Graphics& g)
{
    // The black fill shows if the background picture is invalid.
    g.fillAll(juce::Colours::black);
    if (background.isValid())
        g.drawImage(background, 0, 0, 1024, 92, 0, 0, background.getWidth(), background.getHeight(), false);
}

void PanelComponent::resized() {}

void PanelComponent::buttonClicked(juce::Button* button)
{
    if (button == settingsButton.get() && onSettingsClicked)
        onSettingsClicked();
}

// Reduces JUCE's normal, over and down states to one press and one release per key. The last
// reported state is kept per button, starting as not pressed, and only a change goes on. Going
// from over to down sends true, and leaving down sends false, even when the pointer is dragged off
// the key while held. The settings button also lands here but matches no key, so it sends nothing.
void PanelComponent::buttonStateChanged(juce::Button* button)
{
    // Only a down state under a held mouse button counts: after a click too quick to have been
    // painted, JUCE flashes the button's down state for 100 ms, which is no second press.
    const bool down = button->getState() == juce::Button::buttonDown && button->isMouseButtonDown();
    auto [entry, inserted] = buttonDown.try_emplace(button, false);
    juce::ignoreUnused(inserted);
    if (entry->second == down)
        return; // hovering over or off a key that is not pressed sends nothing
    entry->second = down;
    for (size_t i = 0; i < keyButtons.size(); ++i)
    {
        if (keyButtons[i].get() == button)
        {
            if (onPanelButton)
                onPanelButton(keyTable[i].code, down);
            return;
        }
    }
}

void PanelComponent::sliderValueChanged(juce::Slider* slider)
{
    // The knob's percentage becomes a factor: 75 gives 0.75.
    if (slider == gainKnob.get() && onGainChanged)
        onGainChanged(static_cast<float>(slider->getValue()) * 0.01f);
}

int PanelComponent::FilmstripSliderLookAndFeel1::frameFor(float sliderPos) const noexcept
{
    // Positions span numFrames - 1 steps, not numFrames. With 11 frames, 0.25 gives 2.5 and rounds
    // to frame 2, while 0.75 gives 7.5 and rounds to frame 8.
    const float exact = sliderPos * static_cast<float>(numFrames - 1);
    if (!(exact > 0.0f)) // also a NaN position
        return 0;
    const float last = static_cast<float>(numFrames - 1);
    if (exact >= last)
        return numFrames - 1;
    return static_cast<int>(std::nearbyint(exact)); // the default rounding mode: halves to even
}

void PanelComponent::FilmstripSliderLookAndFeel1::drawRotarySlider(juce::Graphics& g, int x, int y, int width,
                                                                   int height, float sliderPos, float rotaryStartAngle,
                                                                   float rotaryEndAngle, juce::Slider& slider)
{
    if (!filmstrip.isValid() || numFrames < 2)
    {
        juce::LookAndFeel_V4::drawRotarySlider(g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle,
                                               slider);
        return;
    }
    const int frame = frameFor(sliderPos);
    if (isVertical)
    {
        // A strip 12928 high with 101 frames gives h = 128, so frame 50 is read from row 6400. A
        // strip with fewer rows than frames gives 0 and nothing is drawn.
        const int h = filmstrip.getHeight() / numFrames;
        if (h <= 0)
            return;
        g.drawImage(filmstrip, x, y, width, height, 0, frame * h, filmstrip.getWidth(), h, false);
    }
    else
    {
        const int w = filmstrip.getWidth() / numFrames;
        if (w <= 0)
            return;
        g.drawImage(filmstrip, x, y, width, height, frame * w, 0, w, filmstrip.getHeight(), false);
    }
}
