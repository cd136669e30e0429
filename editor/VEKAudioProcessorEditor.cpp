#include "editor/VEKAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "processor/VEKAudioProcessor.h"

namespace {

// The arrow keys stand for the cursor and value keys of the panel; modifiers do not matter.
int panelKeyForArrow(int keyCode)
{
    if (keyCode == juce::KeyPress::leftKey)
        return 1;
    if (keyCode == juce::KeyPress::rightKey)
        return 17;
    if (keyCode == juce::KeyPress::upKey)
        return 3;
    if (keyCode == juce::KeyPress::downKey)
        return 0;
    return -1;
}

// After the switch to the native title bar the window manager puts its frame where the window
// was, so the content lands lower and further right by the frame, and again at every start (the
// shell saves the content's place). Once the frame is known and the window has been placed, the
// content goes back to where it was, with the whole frame kept on the screen. Without a window
// manager no frame appears and nothing moves; the wait is bounded.
class FramePlacement final : public juce::Timer
{
public:
    FramePlacement(juce::Component& topLevel, juce::Point<int> contentPlace) : window(&topLevel), target(contentPlace)
    {
        startTimer(20);
    }

private:
    void timerCallback() override
    {
        if (window == nullptr || --ticksLeft < 0)
            return stopTimer();
        auto* peer = window->getPeer();
        const auto known = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
        if (!known || (*known).getTopAndBottom() + (*known).getLeftAndRight() == 0)
            return;
        const auto frame = *known;
        const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window->getScreenBounds());
        if (area == nullptr)
            return stopTimer();
        const auto user = area->userArea;
        const int lowX = user.getX() + frame.getLeft();
        const int lowY = user.getY() + frame.getTop();
        const int x =
            std::clamp(target.x, lowX, std::max(lowX, user.getRight() - frame.getRight() - window->getWidth()));
        const int y =
            std::clamp(target.y, lowY, std::max(lowY, user.getBottom() - frame.getBottom() - window->getHeight()));
        if (window->getPosition() == juce::Point<int>(x, y))
            return; // not placed by the window manager yet (or placed where it belongs)
        stopTimer();
        window->setTopLeftPosition(x, y);
    }

    juce::Component::SafePointer<juce::Component> window;
    juce::Point<int> target;
    int ticksLeft = 100;
};

// A saved size comes from state on disk: keep each side inside the editor's limits so a corrupt
// record cannot ask for a huge window, but leave the ratio as stored.
int clampSide(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

} // namespace

VEKAudioProcessorEditor::VEKAudioProcessorEditor(VEKAudioProcessor& p)
    : juce::AudioProcessorEditor(p), audioProcessor(p), romRequest(p), cardMenu(p, sysexChooser)
{
    // Every resize stores the size, so the saved one is read before the first setSize.
    const int savedWidth = audioProcessor.editorWidth.load();
    const int savedHeight = audioProcessor.editorHeight.load();

    panel = std::make_unique<PanelComponent>();
    addAndMakeVisible(*panel);
    panel->setBounds(0, 0, designWidth, designHeight);

    const bool ownCorner = audioProcessor.wrapperType != juce::AudioProcessor::wrapperType_AudioUnitv3
                           && audioProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone;
    setResizable(true, ownCorner);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio(aspectRatio);
    setResizeLimits(minWidth, minHeight, maxWidth, maxHeight);

    setSize(designWidth, designHeight);
    if (savedWidth > 0 && savedHeight > 0)
        setSize(clampSide(savedWidth, minWidth, maxWidth), clampSide(savedHeight, minHeight, maxHeight));

    addChildComponent(settings);
    settings.setBounds(0, 0, designWidth, designHeight);
    settings.voicesSlider->setValue(audioProcessor.voiceCount.load(), juce::dontSendNotification);

    settings.onVoicesChanged = [this](int v) { audioProcessor.voiceCount.store(v); };
    settings.onClose = [this] {
        settings.setVisible(false);
        grabKeyboardFocus();
    };
    panel->onSettingsClicked = [this] {
        settings.voicesSlider->setValue(audioProcessor.voiceCount.load(), juce::dontSendNotification);
        settings.setVisible(true);
    };
    panel->onCardClicked = [this] { showCardMenu(); };
    panel->onPanelButton = [this](int code, bool pressed) { audioProcessor.postPanelKey(code, pressed); };
    panel->onGainChanged = [this](float g) { audioProcessor.gain.store(g); };

    panel->gainKnob->setValue(audioProcessor.gain.load() * 100.0f, juce::dontSendNotification);

    lastChars.fill(0xFF);
    startTimerHz(30);

    // A click on a panel key must leave the focus here, so the arrow keys keep working.
    setWantsKeyboardFocus(true);
    for (auto* child : panel->getChildren())
        child->setWantsKeyboardFocus(false);

    juce::Component::SafePointer<VEKAudioProcessorEditor> self(this);
    juce::MessageManager::callAsync([self] {
        if (self != nullptr && self->isShowing())
            self->grabKeyboardFocus();
    });
    // Never from inside the constructor: the request opens once the message loop runs.
    romRequest.askForRomsIfMissing();
}

VEKAudioProcessorEditor::~VEKAudioProcessorEditor()
{
    stopTimer();
    panel.reset();
}

void VEKAudioProcessorEditor::askForRoms() { romRequest.askForRoms(); }

void VEKAudioProcessorEditor::parentHierarchyChanged()
{
    if (audioProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    juce::Component::SafePointer<VEKAudioProcessorEditor> self(this);
    juce::MessageManager::callAsync([self] {
        if (self == nullptr)
            return;
        auto* window = dynamic_cast<juce::DocumentWindow*>(self->getTopLevelComponent());
        if (window == nullptr || window->isUsingNativeTitleBar())
            return;
        // The window keeps its outer size through the switch, so the space of JUCE's own title
        // bar and border would go to the editor (and the fixed ratio would widen it further):
        // the editor keeps its size and the window shrinks around it. That happens while the
        // window has no native window: the new one is made at the editor's size, so a window
        // manager never sees the old outer size (under load it could apply that request last
        // and grow the editor again).
        const int width = self->getWidth();
        const int height = self->getHeight();
        const auto place = window->getPosition();
        const bool onDesktop = window->isOnDesktop();
        if (onDesktop)
            window->removeFromDesktop();
        window->setUsingNativeTitleBar(true);
        self->setSize(width, height);
        if (onDesktop)
        {
            window->addToDesktop();
            window->toFront(true);
        }
        self->framePlacement = std::make_unique<FramePlacement>(*window, place);
    });
}

void VEKAudioProcessorEditor::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff000000)); }

bool VEKAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
    const int panelKey = panelKeyForArrow(key.getKeyCode());
    if (panelKey < 0)
        return false;
    audioProcessor.postPanelKey(panelKey, true);
    audioProcessor.postPanelKey(panelKey, false);
    return true;
}

void VEKAudioProcessorEditor::resized()
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float s = std::min(h * (1.0f / 96.0f), w * (1.0f / 1024.0f));
    const float tx = (w - 1024.0f * s) * 0.5f;
    const float ty = (h - 96.0f * s) * 0.5f;
    const auto t = juce::AffineTransform::scale(s).translated(tx, ty);
    if (panel != nullptr)
        panel->setTransform(t);
    settings.setTransform(t);
    audioProcessor.editorWidth.store(getWidth());
    audioProcessor.editorHeight.store(getHeight());
}

void VEKAudioProcessorEditor::timerCallback()
{
    if (panel == nullptr)
        return;

    ++timerTicks;
    if (timerTicks % 8 == 0)
    {
        const double x = audioProcessor.getLoadProportion();
        // A load that is not a number shows as none; the measurer does not produce one.
        const double v = (std::isnan(x) || x < 0.0) ? 0.0 : std::min(x, 1.0) * 100.0;
        panel->cpuLabel->setText(juce::String(v, 1) + "% CPU", juce::dontSendNotification);
    }

    const float g = audioProcessor.gain.load();
    if (g != lastGain)
    {
        lastGain = g;
        panel->gainKnob->setValue(g * 100.0f, juce::dontSendNotification);
    }

    const vek::PanelSnapshot copy = audioProcessor.copySnapshot();
    auto& lcd = *panel->lcd;

    if (copy.glyphChangeCount != lastGlyphCount)
    {
        lastGlyphCount = copy.glyphChangeCount;
        for (int code = 0; code < 16; ++code)
        {
            const auto base = static_cast<std::size_t>(code % 8) * 8;
            lcd.setGlyph(code, std::span<const std::uint8_t, 8>(copy.glyphs.data() + base, 8));
        }
        lastChars.fill(0xFF);
    }

    lcd.setDisplayOn(copy.valid != 0);
    if (copy.valid == 0)
    {
        for (auto& led : panel->modeLeds)
            led->setLevel(0.0f);
        return;
    }

    const bool phaseOn = ((juce::Time::getMillisecondCounter() / 400u) % 2u) == 0u;

    // The LEDs left to right stand over the sound, preset, edit and track keys.
    constexpr std::array<int, 4> ledByte = {1, 3, 2, 0};
    for (std::size_t i = 0; i < panel->modeLeds.size(); ++i)
    {
        const std::uint8_t b = copy.leds[static_cast<std::size_t>(ledByte[i])];
        panel->modeLeds[i]->setLevel((b == 1 || (b == 2 && phaseOn)) ? 1.0f : 0.0f);
    }

    for (int i = 0; i < 32; ++i)
    {
        const auto at = static_cast<std::size_t>(i);
        // Cell codes are unsigned: the font covers 128-255 as well.
        std::uint8_t c = static_cast<std::uint8_t>(copy.text[at]);
        if (!phaseOn && copy.blink[at] != 0)
            c = 32;
        if (c != lastChars[at])
        {
            lastChars[at] = c;
            lcd.setCharacter(i % 16, i / 16, c);
        }
    }

    const int p = copy.cursor;
    if (p == lastCursor)
        return;
    lastCursor = p;
    // A cursor outside the 32 cells (a corrupt publish) is treated as hidden.
    const bool shown = p >= 0 && p < 32;
    const int q = shown ? p : 0;
    lcd.setCursor(q % 16, q / 16, shown ? zkjuce::ZkCharacterLcd::underline : zkjuce::ZkCharacterLcd::none,
                  zkjuce::ZkCharacterLcd::none, 1000);
}
